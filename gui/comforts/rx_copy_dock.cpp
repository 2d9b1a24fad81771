// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/comforts/rx_copy_dock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/widgets/rx_text_view.h"

namespace vorka {

// Shows received and sent characters as running text and lets the operator pick a call by
// double-clicking it. AddChar takes live characters one at a time and AddHistory a whole stretch
// of earlier text; both write at the end of the same document. They share lineOpen_, which tells
// whether the current line already has live text and so whether a time stamp is still due. A
// double-click goes from RxCopyText through LooksLikeCall to the text's callPicked, which passes
// it on to the dock's.
const QColor RxCopyDock::kHistoryColour(0, 70, 160);

// Takes 3 to 12 letters, digits and strokes, in either case, with at least one letter and one
// digit and no stroke at either end. DL1ABC/P passes; 599 has no letter, HELLO no digit, and CQ is
// too short.
bool LooksLikeCall(const QString& word) {
    static const QRegularExpression shape(QStringLiteral("^[A-Z0-9/]{3,12}$"));
    const QString w = word.toUpper();
    if (!shape.match(w).hasMatch() || w.startsWith(QLatin1Char('/')) ||
        w.endsWith(QLatin1Char('/')))
        return false;
    bool digit = false, letter = false;
    for (QChar c : w) {
        digit = digit || c.isDigit();
        letter = letter || c.isLetter();
    }
    return digit && letter;
}

RxCopyText::RxCopyText(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("RxCopyText"));
    setReadOnly(true);
    // Otherwise the document would keep an undo history of the text as it arrives.
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void RxCopyText::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event); // selects the word
    // The word under the pointer, strokes included (the editor's own word
    // selection stops at them).
    QTextCursor c = cursorForPosition(event->position().toPoint());
    const QString line = c.block().text();
    int start = c.positionInBlock();
    int end = start;
    auto part = [](QChar ch) { return ch.isLetterOrNumber() || ch == QLatin1Char('/'); };
    // Grows the word both ways from the pointer. In "DE DL1ABC/P K", a double-click on the B gives
    // start 3 and end 11, which is DL1ABC/P. Between two spaces the word stays empty and
    // LooksLikeCall turns it down.
    while (start > 0 && part(line.at(start - 1)))
        --start;
    while (end < line.size() && part(line.at(end)))
        ++end;
    const QString word = line.mid(start, end - start);
    if (LooksLikeCall(word) && callPicked) callPicked(word.toUpper());
}

RxCopyDock::RxCopyDock(QWidget* parent) : QDockWidget(QStringLiteral("Receive copy"), parent) {
    setObjectName(QStringLiteral("RxCopyDock"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    text_ = new RxCopyText(body);
    text_->callPicked = [this](const QString& call) {
        // The dock's callback is looked up at the moment of the pick, so it can be set after
        // construction.
        if (callPicked) callPicked(call);
    };
    auto* row = new QHBoxLayout;
    stamps_ = new QCheckBox(QStringLiteral("UTC time stamps"), body);
    stamps_->setObjectName(QStringLiteral("RxCopyStamps"));
    clear_ = new QPushButton(QStringLiteral("Clear"), body);
    clear_->setObjectName(QStringLiteral("RxCopyClear"));
    clear_->setAutoDefault(false);
    row->addWidget(stamps_);
    row->addStretch(1);
    row->addWidget(clear_);
    column->addWidget(text_);
    column->addLayout(row);
    setWidget(body);
    connect(clear_, &QPushButton::clicked, this, &RxCopyDock::Clear);
    SetLinesKept(kDefaultLines);
}

void RxCopyDock::AddChar(uint8_t c, bool own) {
    // CR alone ends a line, so a CR LF pair gives one line break and not two.
    if (c == '\n') return;
    // A cursor of its own: writing through the view's cursor would replace or drop what the
    // operator has selected.
    QTextCursor cur(text_->document());
    cur.movePosition(QTextCursor::End);
    if (c == '\r') {
        cur.insertBlock();
        lineOpen_ = false;
    } else if (c == 8) {
        // A backspace at the start of a line does nothing; it never joins the line to the one
        // above.
        if (cur.positionInBlock() > 0) cur.deletePreviousChar();
    } else if (c >= 32) {
        QTextCharFormat plain;
        // The stamp waits for the line's first printable character, so it gives the time the text
        // began, and an empty line gets none.
        if (!lineOpen_ && stamps_->isChecked()) {
            const std::time_t now = clock();
            std::tm utc{};
            gmtime_r(&now, &utc);
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", utc.tm_hour, utc.tm_min,
                          utc.tm_sec);
            QTextCharFormat grey;
            grey.setForeground(Qt::darkGray);
            cur.insertText(QString::fromLatin1(stamp), grey);
        }
        lineOpen_ = true;
        QTextCharFormat f;
        f.setForeground(own ? QColor(200, 0, 0) : QColor(Qt::black));
        cur.insertText(AnsiText(std::string(1, static_cast<char>(c))), f);
    }
    // Follows the newest text unless the operator is selecting.
    if (!text_->textCursor().hasSelection()) text_->moveCursor(QTextCursor::End);
}

void RxCopyDock::AddHistory(const QString& mark, std::string_view text) {
    QTextCursor cur(text_->document());
    cur.movePosition(QTextCursor::End);
    // The mark starts on a line of its own, but no blank line is added when the last line is
    // already empty.
    if (cur.positionInBlock() > 0) cur.insertBlock();
    QTextCharFormat f;
    f.setForeground(kHistoryColour);
    cur.insertText(mark, f);
    cur.insertBlock();
    for (const char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        // The same rules as in AddChar: CR breaks the line, 8 deletes within it, and LF and other
        // control characters match no branch and are dropped. No stamps are added, as the time now
        // is not when this text came.
        if (c == '\r') {
            cur.insertBlock();
        } else if (c == 8) {
            if (cur.positionInBlock() > 0) cur.deletePreviousChar();
        } else if (c >= 32) {
            cur.insertText(AnsiText(std::string_view(&ch, 1)), f);
        }
    }
    if (cur.positionInBlock() > 0) cur.insertBlock();
    // The history ends on a fresh line, so the next live character counts as a line's first and
    // gets its stamp.
    lineOpen_ = false;
    if (!text_->textCursor().hasSelection()) text_->moveCursor(QTextCursor::End);
}

void RxCopyDock::Clear() {
    text_->clear();
    // The emptied text begins a new line, which may need a stamp again.
    lineOpen_ = false;
}

void RxCopyDock::SetTimeStamps(bool on) {
    stamps_->setChecked(on);
}

bool RxCopyDock::TimeStamps() const {
    return stamps_->isChecked();
}

void RxCopyDock::SetLinesKept(int lines) {
    // At least 1, because Qt takes a maximum of 0 or less as no limit. Lowering the number removes
    // the oldest lines at once.
    linesKept_ = std::clamp(lines, 1, kMaxLines);
    text_->setMaximumBlockCount(linesKept_);
}

} // namespace vorka
