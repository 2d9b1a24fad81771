// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/tx_text_box.h"

#include <QInputMethodEvent>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>

namespace vorka {

void TxTextBox::insertFromMimeData(const QMimeData* source) {
    // Nothing goes into the document here; without text or a callback the paste is dropped.
    if (source && source->hasText() && insertText) insertText(source->text(), true);
}

void TxTextBox::inputMethodEvent(QInputMethodEvent* event) {
    // The composition is drawn at the cursor, so it appears after the text already shown.
    moveCursor(QTextCursor::End);
    // The box draws the text being composed; the committed text is queued.
    QList<QInputMethodEvent::Attribute> attributes;
    for (const auto& a : event->attributes())
        if (a.type != QInputMethodEvent::Selection) attributes.append(a);
    // This copy carries no commit string, so the base class cannot insert the committed text
    // itself.
    QInputMethodEvent composing(event->preeditString(), attributes);
    QPlainTextEdit::inputMethodEvent(&composing);
    if (!event->commitString().isEmpty() && insertText) insertText(event->commitString(), false);
    event->accept();
}

void TxTextBox::mousePressEvent(QMouseEvent* event) {
    QTextCursor c = textCursor();
    // The base class starts a drag from a press on selected text, so the selection has to go
    // before it sees the press.
    if (c.hasSelection()) {
        c.clearSelection();
        setTextCursor(c);
    }
    QPlainTextEdit::mousePressEvent(event);
}

} // namespace vorka
