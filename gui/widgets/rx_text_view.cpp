// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/rx_text_view.h"

#include <QFile>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/rx/windows1252.h"

namespace vorka {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kSlashedZero = 0xD8;

} // namespace

QString AnsiText(std::string_view bytes) {
    QString s;
    s.reserve(static_cast<qsizetype>(bytes.size()));
    for (char ch : bytes)
        s.append(QChar(static_cast<char16_t>(Windows1252Char(static_cast<uint8_t>(ch)))));
    return s;
}

std::optional<uint8_t> AnsiCode(char32_t c) {
    return Windows1252Code(c);
}

RxTextView::RxTextView(QWidget* form, QScrollBar* scroll) : QWidget(form), scroll_(scroll) {
    // Every pixel is painted from the model.
    setAttribute(Qt::WA_OpaquePaintEvent);
    lower();
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { RedrawRxText(); });
}

RxTextView::~RxTextView() {
    CloseLog();
}

void RxTextView::InitRxText() {
    rowHeight_ = std::max(1, parentWidget()->logicalDpiY() * 16 / 96);
    // "System" bold; H is the whole cell height (ascent + descent), so take the
    // largest pixel size whose line height fits the row pitch.
    QFont f(QStringLiteral("System"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    int px = rowHeight_;
    for (;;) {
        f.setPixelSize(px);
        if (px <= 1 || QFontMetrics(f, parentWidget()).height() <= rowHeight_) break;
        --px;
    }
    setFont(f);

    panelTop_ = std::max(0, scroll_->y() + scroll_->height());
    visibleRows_ = panelTop_ / rowHeight_;
    lines_.assign(1, std::string());
    scroll_->setMinimum(0);
    scroll_->setMaximum(ScrollMax());
    scroll_->setSingleStep(1);
    scroll_->setPageStep(20);
    scroll_->setValue(0);
    setGeometry(0, 0, scroll_->x(), panelTop_);
    RedrawRxText();
}

void RxTextView::LayoutRxText(int panelTop, int clientWidth) {
    panelTop_ = std::max(0, panelTop);
    scroll_->setGeometry(clientWidth - scroll_->width(), scroll_->y(), scroll_->width(), panelTop_);
    setGeometry(0, 0, std::max(0, scroll_->x()), panelTop_);
    visibleRows_ = panelTop_ / rowHeight_;
    scroll_->setMaximum(ScrollMax()); // clamps the position
    const int count = static_cast<int>(lines_.size());
    if (count > visibleRows_) scroll_->setValue(count - visibleRows_);
    RedrawRxText();
}

int RxTextView::Position() const {
    return scroll_->value();
}

// More than 119 rows would give a negative maximum, and a scroll bar whose
// minimum follows it below 0; keep the range at 0 then.
int RxTextView::ScrollMax() const {
    return std::max(0, RxLineLimit - visibleRows_ - 1);
}

void RxTextView::ShowRxChar(uint8_t c) {
    if (Logging()) WriteLog(c);
    if (c == kBackspace) {
        RxBackspace();
        return;
    }
    if (c == kReturn) {
        NewRxLine();
        return;
    }
    if (c < 32) return;

    std::string wider = lines_.back();
    wider.push_back(static_cast<char>(c));
    const int w = fontMetrics().horizontalAdvance(AnsiText(wider));
    const int limit = scroll_->x();
    if (w > limit) NewRxLine();
    // A space near the end of the line ends it instead of being shown.
    if (w > limit - RxWrapSlack && c == ' ')
        NewRxLine();
    else
        AppendRxChar(c);
}

void RxTextView::WriteLog(uint8_t c) {
    std::array<char, 2> bytes{};
    std::size_t n = 0;
    if (c != kLineFeed) bytes[n++] = static_cast<char>(c);
    if (c == kReturn) bytes[n++] = static_cast<char>(kLineFeed);
    // Written straight through, so a full disk shows up at the character that
    // hit it and nothing is left to flush.
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(logFd_, bytes.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            CloseLog();
            return;
        }
        done += static_cast<std::size_t>(w);
    }
}

bool RxTextView::LogToFile(const QString& path) {
    CloseLog();
    logFd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                    0666);
    return logFd_ >= 0;
}

void RxTextView::CloseLog() {
    if (logFd_ < 0) return;
    ::close(logFd_);
    logFd_ = -1;
}

void RxTextView::AppendRxChar(uint8_t c) {
    if (c == '0' && slashedZero_) c = kSlashedZero; // display only; the log has the "0"
    lines_.back().push_back(static_cast<char>(c));
    DrawRxLine(static_cast<int>(lines_.size()) - 1);
}

void RxTextView::RxBackspace() {
    // Never joins the previous line.
    if (!lines_.back().empty()) lines_.back().pop_back();
    DrawRxLine(static_cast<int>(lines_.size()) - 1);
}

void RxTextView::NewRxLine() {
    lines_.emplace_back();
    // The second test keeps the list bounded in windows taller than the limit.
    const int count = static_cast<int>(lines_.size());
    if (count > visibleRows_ || count >= RxLineLimit) ScrollRxText();
}

void RxTextView::ScrollRxText() {
    if (static_cast<int>(lines_.size()) >= RxLineLimit) {
        // Position stays: whoever scrolled back keeps the same distance from
        // the newest line, and the text moves up one row.
        lines_.erase(lines_.begin());
        RedrawRxText();
    } else {
        // Clamped at the maximum; valueChanged redraws only on a real change.
        scroll_->setValue(scroll_->value() + 1);
    }
}

QRect RxTextView::RowRect(int r) const {
    return QRect(0, panelTop_ - rowHeight_ * r, width(), rowHeight_);
}

void RxTextView::DrawRxLine(int i) {
    const int r = Position() + visibleRows_ - i;
    if (r < 1) return; // below the window
    update(RowRect(r));
}

void RxTextView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int position = Position();
    // Bottom row first, the partial strip above the top whole row last.
    for (int k = visibleRows_ - 1; k >= -1; --k) {
        const QRect row = RowRect(visibleRows_ - k);
        if (!event->region().intersects(row)) continue;
        p.fillRect(row, Qt::white);
        const int i = position + k;
        // Read the list afresh: the service below may run arbitrary code.
        if (i >= 0 && i < static_cast<int>(lines_.size())) {
            p.save();
            p.setClipRect(row);
            p.setPen(Qt::black);
            p.drawText(0, row.top() + fm.ascent(), AnsiText("  " + lines_[i]));
            p.restore();
        }
        if (service_) service_();
    }
}

} // namespace vorka
