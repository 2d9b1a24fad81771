// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/signal_browser.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "gui/widgets/rx_text_view.h"

namespace vorka::bandview {

// Lists signals in a table that can be filtered, picks out watched words and the station's own
// transmission, and reports the signal the user chooses. Show, SetDial, SetTransmitting and edits
// to the filter or watch list store their part of the state and then call Refill. Refill builds
// shown_ from all_ and brings the cells up to date, so an index in shown_ is also a table row.
// Text is cut twice: TextCell limits it to what the column could hold, and the delegate elides
// that to the exact pixel width. A double-click or Return goes through Choose, which looks the row
// up in shown_ and emits Chosen.
const QColor SignalBrowser::kWatchColour(255, 236, 140);
const QColor SignalBrowser::kOwnColour(255, 190, 120);

namespace {

// Paints a text cell as the style does, its text elided on the left to the
// cell's width, but laying out only the part shown: the style's own painting
// lays the whole line out three or four times, at every paint of a cell
// whose text changes twice a second. Where to cut is found from each
// character's advance (kerning left aside, so a pixel or two of slack).
class TailDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Walks back from the end while characters fit, then gives up leading ones until the ellipsis
    // fits too. With room 52, characters 8 wide and an ellipsis of 10, the slack leaves 50: six
    // characters fit (48), one is dropped (40 + 10 = 50), and the result is the ellipsis and five
    // characters.
    QString Elided(const QString& text, const QFont& font, double room) const {
        // The cached advances hold for one font only, so another font empties them. They are
        // mutable because paint is const.
        if (font != font_) {
            font_ = font;
            advance_.clear();
            const QFontMetricsF fm(font);
            ellipsis_ = fm.horizontalAdvance(QChar(0x2026));
        }
        const QFontMetricsF fm(font);
        auto advance = [&](QChar c) {
            auto it = advance_.find(c.unicode());
            if (it == advance_.end())
                it = advance_.emplace(c.unicode(), fm.horizontalAdvance(c)).first;
            return it->second;
        };
        room -= 2.0;
        double width = 0.0;
        qsizetype start = text.size();
        while (start > 0 && width + advance(text[start - 1]) <= room)
            width += advance(text[--start]);
        // Text that fits whole is returned as it is, without reserving room for an ellipsis.
        if (start == 0) return text;
        while (start < text.size() && width + ellipsis_ > room)
            width -= advance(text[start++]);
        return QChar(0x2026) + text.mid(start);
    }

    // The style draws the cell without its text, then the text is drawn over it by hand. The text
    // must be taken out of opt before it is cleared, and the clearing must come before
    // drawControl, or the line would be laid out and painted twice.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear(); // the ground, the selection and the focus
        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (text.isEmpty()) return;
        // The style's margins and colours for an item's text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect rect = opt.rect.adjusted(margin, 0, -margin, 0);
        // Picks the colour group from the item's state, so that text in a disabled or inactive
        // window gets the palette's colours for it.
        QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        // The view paints its cells with the same painter, so the pen and font set here must not
        // carry over to the next one.
        painter->save();
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected
                                                     ? QPalette::HighlightedText
                                                     : QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(rect, static_cast<int>(opt.displayAlignment),
                          Elided(text, opt.font, rect.width()));
        painter->restore();
    }

  private:
    mutable QFont font_;
    mutable double ellipsis_ = 0.0;
    mutable std::unordered_map<char16_t, double> advance_;
};

} // namespace

// Keeps the last tail bytes and turns line ends into spaces, so that the cell stays on one line.
// With tail 3, the five bytes A, B, newline, C, D give a space and CD.
QString CellText(std::string_view text, int tail) {
    std::string line(text.size() > static_cast<std::size_t>(tail)
                         ? text.substr(text.size() - static_cast<std::size_t>(tail))
                         : text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return AnsiText(line);
}

SignalBrowser::SignalBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignalBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    // The filter and the watch list on two rows, so the dock can be narrow.
    auto* bar = new QGridLayout;
    bar->addWidget(new QLabel(QStringLiteral("Filter"), this), 0, 0);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("BrowserFilter"));
    filter_->setPlaceholderText(QStringLiteral("text or call"));
    filter_->setClearButtonEnabled(true);
    bar->addWidget(filter_, 0, 1);
    regex_ = new QCheckBox(QStringLiteral("Regex"), this);
    regex_->setObjectName(QStringLiteral("BrowserRegex"));
    bar->addWidget(regex_, 0, 2);
    bar->addWidget(new QLabel(QStringLiteral("Watch"), this), 1, 0);
    watch_ = new QLineEdit(this);
    watch_->setObjectName(QStringLiteral("BrowserWatch"));
    watch_->setPlaceholderText(QStringLiteral("calls, words (CQ)"));
    watch_->setClearButtonEnabled(true);
    bar->addWidget(watch_, 1, 1, 1, 2);
    layout->addLayout(bar);

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName(QStringLiteral("BrowserTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Hz"), QStringLiteral("kHz"),
                                       QStringLiteral("SNR"), QStringLiteral("Call"),
                                       QStringLiteral("Text")});
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(ColFrequency, 64);
    table_->setColumnWidth(ColRf, 76);
    // Stays hidden until SetDial has a dial to work radio frequencies out from.
    table_->setColumnHidden(ColRf, true);
    table_->setColumnWidth(ColSnr, 40);
    table_->setColumnWidth(ColCall, 80);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideLeft); // the newest text stays in view
    table_->setWordWrap(false);
    // A view does not own its delegate; the table as parent deletes it.
    table_->setItemDelegateForColumn(ColText, new TailDelegate(table_));
    // Keys arrive at the table but mouse events at its viewport, so eventFilter is installed on
    // both.
    table_->installEventFilter(this);
    layout->addWidget(table_);

    connect(filter_, &QLineEdit::textChanged, this, &SignalBrowser::FilterEdited);
    connect(regex_, &QCheckBox::toggled, this, &SignalBrowser::FilterEdited);
    connect(watch_, &QLineEdit::textChanged, this, &SignalBrowser::WatchEdited);
    // A wider text column shows more of each text.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // Told before the header holds the new width.
                if (section != ColText) return;
                textWidth_ = size;
                Refill();
            });
    table_->viewport()->installEventFilter(this);
    FitFrequencyColumns();
}

// Only ever widens the columns, so a width the user has dragged larger stays. A dial at 14074000
// Hz gives 14078.000, measured as 88888.888, so that tuning within the band does not call for a
// new width.
void SignalBrowser::FitFrequencyColumns() {
    const QFontMetrics fm(table_->font());
    const int margins =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 4;
    auto fit = [&](int column, QString widest) {
        // Digits of the font's widest, whatever its digits' widths.
        for (QChar& c : widest)
            if (c.isDigit()) c = QLatin1Char('8');
        const int width = fm.horizontalAdvance(widest) + margins;
        if (table_->columnWidth(column) < width) table_->setColumnWidth(column, width);
    };
    fit(ColFrequency, QStringLiteral("TX 8888.8"));
    // The highest radio frequency of the band: the dial and the top of the passband.
    if (dial_) fit(ColRf, QString::number((dial_->frequencyHz + 4000.0) / 1000.0, 'f', 3));
}

void SignalBrowser::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitFrequencyColumns();
}

// Setting the same dial again costs nothing. dial_ is stored first because both the column fit and
// Refill read it.
void SignalBrowser::SetDial(const std::optional<RigDial>& dial) {
    const std::optional<RigDial> known = WithKnownSideband(dial);
    if (known == dial_) return;
    dial_ = known;
    table_->setColumnHidden(ColRf, !dial_);
    FitFrequencyColumns();
    Refill();
}

void SignalBrowser::SetFilter(const QString& text, bool regex) {
    // With both widgets' signals blocked, the two changes lead to one FilterEdited, and so to one
    // Refill and one SettingsChanged, instead of a pass with the new text and the old regex
    // setting.
    const QSignalBlocker a(filter_), b(regex_);
    filter_->setText(text);
    regex_->setChecked(regex);
    FilterEdited();
}

QString SignalBrowser::FilterText() const {
    return filter_->text();
}
bool SignalBrowser::FilterIsRegex() const {
    return regex_->isChecked();
}

void SignalBrowser::SetWatchList(const QString& words) {
    const QSignalBlocker a(watch_);
    watch_->setText(words);
    WatchEdited();
}

QString SignalBrowser::WatchList() const {
    return watch_->text();
}

void SignalBrowser::FilterEdited() {
    const QString text = filter_->text();
    // Plain text is escaped, so a typed question mark or dot matches only itself. Both kinds of
    // filter ignore case.
    filterRe_ = QRegularExpression(regex_->isChecked() ? text : QRegularExpression::escape(text),
                                   QRegularExpression::CaseInsensitiveOption);
    filterValid_ = filterRe_.isValid();
    // A pattern that does not parse filters nothing, and says so.
    filter_->setStyleSheet(filterValid_ ? QString() : QStringLiteral("background: #ffb0b0"));
    filter_->setToolTip(filterValid_ ? QString() : filterRe_.errorString());
    Refill();
    emit SettingsChanged();
}

// Makes one pattern per word, the words being split at blanks, commas and semicolons. A word must
// stand between line ends or characters other than letters, digits and the slash: CQ is found in
// "CQ DX" but not in "CQD". An ordinary word boundary would not do, since it would also split at
// the slash of a portable call.
void SignalBrowser::WatchEdited() {
    watchRe_.clear();
    const QStringList words =
        watch_->text().split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    for (const QString& w : words)
        watchRe_.emplace_back(QStringLiteral("(^|[^A-Za-z0-9/])") + QRegularExpression::escape(w) +
                                  QStringLiteral("($|[^A-Za-z0-9/])"),
                              QRegularExpression::CaseInsensitiveOption);
    Refill();
    emit SettingsChanged();
}

// The text is searched in full, not just the tail on show, so a row may pass on a match that its
// cell does not display.
bool SignalBrowser::Matches(const SignalEntry& e) const {
    if (filter_->text().isEmpty() || !filterValid_) return true;
    return filterRe_.match(QString::fromStdString(e.call)).hasMatch() ||
           filterRe_.match(CellText(e.text, static_cast<int>(e.text.size()))).hasMatch();
}

bool SignalBrowser::Watched(const SignalEntry& e) const {
    if (watchRe_.empty()) return false;
    const QString call = QString::fromStdString(e.call);
    const QString text = CellText(e.text, static_cast<int>(e.text.size()));
    for (const QRegularExpression& re : watchRe_)
        if ((!call.isEmpty() && re.match(call).hasMatch()) || re.match(text).hasMatch())
            return true;
    return false;
}

// all_ keeps the entries unfiltered, so a changed filter can bring rows back without another Show.
// The entries must come in ascending frequency: Refill keeps their order and does a binary search
// in it.
void SignalBrowser::Show(const std::vector<SignalEntry>& entries) {
    all_ = entries;
    Refill();
}

void SignalBrowser::SetTransmitting(bool on, double txHz, const QString& ownCall) {
    // While transmission stays off, a new frequency or call is neither stored nor drawn; the call
    // that turns it on brings both.
    if (on == transmitting_ && (!on || (txHz == txHz_ && ownCall == ownCall_))) return;
    transmitting_ = on;
    txHz_ = txHz;
    ownCall_ = ownCall;
    Refill();
}

// Gives null for no row (-1), a row past the end, and the row made up for the own transmission,
// which has no signal behind it. The pointer leads into shown_ and holds only until the next
// Refill.
const SignalEntry* SignalBrowser::EntryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(shown_.size()) || row == ownRow_) return nullptr;
    return &shown_[static_cast<std::size_t>(row)];
}

void SignalBrowser::Refill() {
    // The selection follows its signal, not its row number.
    std::optional<double> selected;
    // Has to be read before shown_ is cleared, as EntryAt looks there. The frequency is copied
    // because the entry itself goes away.
    if (const SignalEntry* e = EntryAt(table_->currentRow())) selected = e->frequencyHz;

    shown_.clear();
    ownRow_ = -1;
    for (const SignalEntry& e : all_)
        if (Matches(e)) shown_.push_back(e);
    std::vector<bool> own(shown_.size(), false);
    if (transmitting_) {
        std::optional<std::size_t> at;
        // Finds the shown entry nearest the transmit frequency, if one lies within kSameHz. That
        // row is then marked as the own one but keeps its SNR, call and text, and can still be
        // chosen.
        for (std::size_t i = 0; i < shown_.size(); ++i)
            if (std::fabs(shown_[i].frequencyHz - txHz_) < SignalList::kSameHz &&
                (!at || std::fabs(shown_[i].frequencyHz - txHz_) <
                            std::fabs(shown_[*at].frequencyHz - txHz_)))
                at = i;
        // No shown entry is at the transmit frequency, perhaps because the filter took it out, so
        // a row is made up at its place in the frequency order. The filter does not apply to it.
        if (!at) {
            SignalEntry mine;
            mine.frequencyHz = txHz_;
            auto pos = std::lower_bound(
                shown_.begin(), shown_.end(), txHz_,
                [](const SignalEntry& a, double hz) { return a.frequencyHz < hz; });
            at = static_cast<std::size_t>(pos - shown_.begin());
            shown_.insert(pos, mine);
            ownRow_ = static_cast<int>(*at);
            // The flags run parallel to shown_, so they must shift by one along with it.
            own.insert(own.begin() + static_cast<std::ptrdiff_t>(*at), false);
        }
        own[*at] = true;
    }

    // Silences the table's own signals while it is filled. Its model is a separate object and
    // still tells the view what to repaint.
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(shown_.size()));
    int reselect = -1;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const SignalEntry& e = shown_[i];
        const int row = static_cast<int>(i);
        const bool mineOnly = row == ownRow_;
        // Reuses the items from the last fill and sets only text that differs, so unchanged cells
        // are not repainted. A new item belongs to the table once set.
        auto cell = [&](int column, const QString& text) {
            QTableWidgetItem* item = table_->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(row, column, item);
            }
            if (item->text() != text) item->setText(text);
            return item;
        };
        QString hz = QString::number(e.frequencyHz, 'f', 1);
        if (own[i]) hz = QStringLiteral("TX ") + hz;
        cell(ColFrequency, hz)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const std::optional<double> rf = dial_ ? RfFrequency(*dial_, e.frequencyHz) : std::nullopt;
        cell(ColRf, rf ? QString::number(*rf / 1000.0, 'f', 3) : QString())
            ->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell(ColSnr, mineOnly ? QString() : QString::number(e.snrDb, 'f', 0))
            ->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell(ColCall, mineOnly ? ownCall_ : QString::fromStdString(e.call));
        cell(ColText, mineOnly ? QStringLiteral("(transmitting)") : TextCell(e.text));
        // The own colour goes before the watch colour. An empty brush takes away a colour left
        // over from the row's previous signal.
        const QBrush background = own[i]                      ? QBrush(kOwnColour)
                                  : (!mineOnly && Watched(e)) ? QBrush(kWatchColour)
                                                              : QBrush();
        const QBrush foreground = e.ended ? QBrush(Qt::gray) : QBrush();
        for (int c = 0; c < ColumnCount; ++c) {
            QTableWidgetItem* item = table_->item(row, c);
            if (item->background() != background) item->setBackground(background);
            if (item->foreground() != foreground) item->setForeground(foreground);
        }
        // Matches by nearness, as a signal's measured frequency may drift a little between fills.
        // The made-up row is never taken for the selected signal.
        if (selected && !mineOnly && std::fabs(e.frequencyHz - *selected) < SignalList::kSameHz)
            reselect = row;
    }
    // Keeps the current column, or takes the first when there is none. If the selected signal is
    // no longer shown, the selection is cleared rather than left to whichever signal now has that
    // row.
    if (reselect >= 0)
        table_->setCurrentCell(reselect, table_->currentColumn() < 0 ? 0 : table_->currentColumn());
    else if (selected)
        table_->setCurrentItem(nullptr);
}

QString SignalBrowser::TextCell(const std::string& text) {
    // The end of the text, no more characters than could stand side by side
    // in the column were each as narrow as the narrowest (those that take no
    // room not counted; a quarter more, for kerning). The cell reads and
    // elides as it would with the whole tail, and the table lays out a line
    // of that length at every paint rather than one of kTextTail characters.
    const QFont font = table_->font();
    if (font != narrowestFont_ || !(narrowest_ > 0.0)) {
        // Advances with their fractions: a line adds them up unrounded.
        const QFontMetricsF fm(font);
        narrowest_ = 0.0;
        // Measures all 256 byte values once per font. Line ends count as the spaces CellText makes
        // of them, and other control codes as taking no room.
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b == '\r' || b == '\n' ? ' ' : b);
            const double w = b < 0x20 && b != '\r' && b != '\n'
                                 ? 0.0
                                 : fm.horizontalAdvance(AnsiText(std::string_view(&byte, 1)));
            takesRoom_[static_cast<std::size_t>(b)] = w > 0.0;
            if (w > 0.0 && (narrowest_ == 0.0 || w < narrowest_)) narrowest_ = w;
        }
        // The floor keeps the division below from dividing by zero and limits the count when the
        // font reports tiny advances.
        narrowest_ = std::max(0.5, narrowest_);
        narrowestFont_ = font;
    }
    // For a column 400 wide and a narrowest character of 4, this is 1.25 * 400 / 4 + 4 = 129
    // characters. The larger of the two widths is used because the header may still report the old
    // one during a resize.
    const int room = static_cast<int>(std::ceil(
                         1.25 * std::max(textWidth_, table_->columnWidth(ColText)) / narrowest_)) +
                     4;
    std::size_t start = text.size();
    int counted = 0;
    // Steps back over bytes that take no room without counting them, so control codes cannot use
    // up the visible text. kTextTail still bounds the total.
    while (start > 0 && text.size() - start < static_cast<std::size_t>(kTextTail) && counted < room)
        counted += takesRoom_[static_cast<uint8_t>(text[--start])] ? 1 : 0;
    return CellText(std::string_view(text).substr(start), kTextTail);
}

void SignalBrowser::Choose(int row) {
    const SignalEntry* e = EntryAt(row);
    if (!e) return;
    // Sends the signal's whole text, not the shortened form in the cell.
    emit Chosen(e->frequencyHz, QByteArray::fromStdString(e->text));
}

bool SignalBrowser::eventFilter(QObject* watched, QEvent* event) {
    // A double-click chooses the row under it, whatever the press before it selected.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Below the last row rowAt gives -1, which Choose ignores. The event is consumed all
            // the same.
            Choose(table_->rowAt(mouse->position().toPoint().y()));
            return true;
        }
    }
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Choose(table_->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorka::bandview
