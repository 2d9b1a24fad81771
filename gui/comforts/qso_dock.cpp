// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/comforts/qso_dock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/widgets/elided_button.h"

namespace vorka {

// Ctrl+1 ... Ctrl+0, Ctrl+-, Ctrl+=: the function keys with Shift, Ctrl or
// Alt are left alone on purpose, so a slip of the hand near F1..F8 sends
// nothing.
QKeySequence StoredMessageKey(int index) {
    // The order is that of the keyboard's top row, so index 9 is Ctrl+0, 10 is Ctrl+- and 11 is
    // Ctrl+=. The remainder below keeps the lookup inside the array: 12 would give Ctrl+1 again.
    static constexpr Qt::Key keys[kStoredMessageCount] = {
        Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,     Qt::Key_6,
        Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0, Qt::Key_Minus, Qt::Key_Equal};
    return QKeySequence(Qt::CTRL | keys[static_cast<std::size_t>(index) % kStoredMessageCount]);
}

namespace {

QString Key(int index) {
    // NativeText is the platform's own way of writing the key, meant for display.
    return StoredMessageKey(index).toString(QKeySequence::NativeText);
}

QString Caption(const StoredMessages& m, int index) {
    // The two-argument arg fills both places in one pass, so a label that itself contains %1 is
    // shown as typed.
    return QStringLiteral("%1  %2").arg(
        Key(index), QString::fromStdString(m[static_cast<std::size_t>(index)].label));
}

} // namespace

// Works on its own copy of the messages. The fields hold the message at shown_; Keep moves them
// into the copy and Select loads another message. The caller takes Messages() after OK, and on
// Cancel the changes go with the dialog.
StoredMessagesDialog::StoredMessagesDialog(const StoredMessages& messages, QWidget* parent)
    : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("StoredMessagesDialog"));
    setWindowTitle(QStringLiteral("Stored messages"));
    auto* column = new QVBoxLayout(this);
    choice_ = new QComboBox(this);
    for (int i = 0; i < static_cast<int>(kStoredMessageCount); ++i)
        choice_->addItem(Caption(messages_, i));
    column->addWidget(choice_);
    auto* form = new QFormLayout;
    label_ = new QLineEdit(this);
    label_->setMaxLength(24);
    text_ = new QPlainTextEdit(this);
    // Tab moves on to the next field instead of being typed into the message.
    text_->setTabChangesFocus(true);
    txOff_ = new QCheckBox(QStringLiteral("Tx Off once sent"), this);
    form->addRow(QStringLiteral("Caption"), label_);
    form->addRow(QStringLiteral("Text"), text_);
    form->addRow(QString(), txOff_);
    column->addLayout(form);
    column->addWidget(
        new QLabel(QStringLiteral("Fields: {MYCALL} {CALL} {NAME} {RST} {UTC} {DATE}"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The latest edits to the shown message are still just in the fields, so they are stored
        // before the dialog closes.
        Keep();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the box is filled: the first addItem moves the index from -1 to 0, and Keep
    // would then run before label_ exists. In the handler Keep comes first, while shown_ still
    // names the message being left.
    connect(choice_, &QComboBox::currentIndexChanged, this, [this](int i) {
        Keep();
        Select(i);
    });
    // Called directly because the box already stands at 0 and would signal no change. Without it
    // the fields would be empty, and the next Keep would blank message 0.
    Select(0);
}

void StoredMessagesDialog::Keep() {
    StoredMessage& m = messages_[static_cast<std::size_t>(shown_)];
    m.label = label_->text().toStdString();
    m.text = text_->toPlainText().toStdString();
    m.txOff = txOff_->isChecked();
    // The box lists captions, so an edited label must be copied there too. Changing an item's text
    // leaves the current index alone and does not set off the handler.
    choice_->setItemText(shown_, Caption(messages_, shown_));
}

void StoredMessagesDialog::Select(int index) {
    // Also covers -1, the index a combo box reports when nothing is chosen.
    if (index < 0 || index >= static_cast<int>(kStoredMessageCount)) return;
    shown_ = index;
    const StoredMessage& m = messages_[static_cast<std::size_t>(index)];
    // Without the block, setCurrentIndex would run Keep with shown_ already changed but the fields
    // still old. Going from message 0 to 3 by a call to Select would then write message 0's fields
    // over message 3.
    const QSignalBlocker block(choice_);
    choice_->setCurrentIndex(index);
    label_->setText(QString::fromStdString(m.label));
    text_->setPlainText(QString::fromStdString(m.text));
    txOff_->setChecked(m.txOff);
}

QsoDock::QsoDock(QWidget* parent) : QDockWidget(QStringLiteral("QSO"), parent) {
    setObjectName(QStringLiteral("QsoDock"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    auto* form = new QFormLayout;
    myCall_ = new QLabel(body);
    myCall_->setObjectName(QStringLiteral("QsoMyCall"));
    auto edit = [body](const char* name, int length) {
        auto* e = new QLineEdit(body);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(length);
        return e;
    };
    call_ = edit("QsoCall", 16);
    // A call is letters, digits and strokes, shown in capitals.
    call_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9/]*")), call_));
    name_ = edit("QsoName", 32);
    rstSent_ = edit("QsoRstSent", 3);
    rstReceived_ = edit("QsoRstReceived", 3);
    rstSent_->setText(QStringLiteral("599"));
    form->addRow(QStringLiteral("My call"), myCall_);
    form->addRow(QStringLiteral("Call"), call_);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("RST sent"), rstSent_);
    form->addRow(QStringLiteral("RST received"), rstReceived_);
    column->addLayout(form);
    // textEdited reports the operator's typing and not setText, so putting the capitals back does
    // not call this again. setText moves the cursor to the end, hence the saved position: a letter
    // typed in the middle of a call leaves the cursor where it was.
    connect(call_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = call_->cursorPosition();
            call_->setText(upper);
            call_->setCursorPosition(pos);
        }
        // 0 means not started. The first character sets the time, and later edits, even emptying
        // the field, leave it until Clear.
        if (!upper.isEmpty() && started_ == 0) started_ = clock();
    });

    auto* grid = new QGridLayout;
    for (int i = 0; i < static_cast<int>(kStoredMessageCount); ++i) {
        // A long caption is cut to the button: the dock keeps its width.
        auto* b = new ElidedButton(body);
        // Object names count from 1 while the index counts from 0: StoredMessage1 sends message 0.
        b->setObjectName(QStringLiteral("StoredMessage%1").arg(i + 1));
        b->setFocusPolicy(Qt::NoFocus); // the focus stays where the operator types
        b->setAutoDefault(false);
        // Three to a row: index 7 goes to row 2, column 1.
        grid->addWidget(b, i / 3, i % 3);
        buttons_[static_cast<std::size_t>(i)] = b;
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Looked up at the click, so the window may set it after construction; calling an
            // empty std::function would throw.
            if (sendMessage) sendMessage(i);
        });
    }
    column->addLayout(grid);
    // Two rows, so the dock can be narrow.
    auto* row = new QGridLayout;
    logBtn_ = new QPushButton(QStringLiteral("Log contact"), body);
    logBtn_->setObjectName(QStringLiteral("LogContactBtn"));
    logBtn_->setToolTip(QStringLiteral("Shortcut Ctrl+L"));
    clearBtn_ = new QPushButton(QStringLiteral("Clear"), body);
    clearBtn_->setObjectName(QStringLiteral("QsoClearBtn"));
    editBtn_ = new QPushButton(QStringLiteral("Messages..."), body);
    editBtn_->setObjectName(QStringLiteral("EditMessagesBtn"));
    for (QPushButton* b : {logBtn_, clearBtn_, editBtn_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
    }
    row->addWidget(logBtn_, 0, 0);
    row->addWidget(clearBtn_, 0, 1);
    row->addWidget(editBtn_, 1, 0, 1, 2);
    column->addLayout(row);
    column->addStretch(1);
    setWidget(body);
    connect(logBtn_, &QPushButton::clicked, this, [this] {
        if (logContact) logContact();
    });
    connect(clearBtn_, &QPushButton::clicked, this, &QsoDock::Clear);
    connect(editBtn_, &QPushButton::clicked, this, [this] {
        StoredMessagesDialog dlg(messages_, this);
        // messages_ is replaced on OK alone, and through SetMessages, so that the buttons follow.
        if (dlg.exec() == QDialog::Accepted) SetMessages(dlg.Messages());
    });
    // Must come after the button loop, because ShowButtons uses the pointers stored in buttons_.
    SetMessages(DefaultStoredMessages());
}

QPushButton* QsoDock::MessageButton(int index) const {
    // The index is not checked here: it must be 0 to 11.
    return buttons_[static_cast<std::size_t>(index)];
}

void QsoDock::SetMyCall(const QString& call) {
    myCall_->setText(call);
}

QsoFields QsoDock::Fields() const {
    // Filled by position: own call, call, name, RST sent. All four are strings, so a changed order
    // in QsoFields would still compile and mix them up. The received report is fetched separately
    // with RstReceived.
    return {myCall_->text().toStdString(), call_->text().toStdString(), name_->text().toStdString(),
            rstSent_->text().toStdString()};
}

QString QsoDock::RstReceived() const {
    return rstReceived_->text();
}

void QsoDock::SetCall(const QString& call) {
    // setText does not emit textEdited, so the capitals and the start time are handled here as
    // well. A contact already begun keeps its time when the call is replaced.
    call_->setText(call.toUpper());
    if (!call.isEmpty() && started_ == 0) started_ = clock();
}

void QsoDock::Clear() {
    call_->clear();
    name_->clear();
    rstSent_->setText(QStringLiteral("599"));
    rstReceived_->clear();
    // The next call entered starts a new contact with its own time; the operator's own call stays.
    started_ = 0;
}

void QsoDock::SetMessages(const StoredMessages& messages) {
    messages_ = messages;
    ShowButtons();
}

void QsoDock::ShowButtons() {
    for (int i = 0; i < static_cast<int>(kStoredMessageCount); ++i) {
        const StoredMessage& m = messages_[static_cast<std::size_t>(i)];
        ElidedButton* b = buttons_[static_cast<std::size_t>(i)];
        b->setText(QString::fromStdString(m.label));
        b->SetHint(Key(i) + (m.txOff ? QStringLiteral(", then Tx Off") : QString()));
        // What counts is the text: a message with a caption but no text has nothing to send, so
        // its button is disabled.
        b->setEnabled(!m.text.empty());
    }
}

} // namespace vorka
