// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit box: it shows only what was queued. Text it is asked to
// insert (a paste by keys or by mouse, an input method's commit) is handed to
// the window to go through the queue, drops are refused, and a selection
// cannot be dragged away (a move out of the box would cut it).
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>

class QInputMethodEvent;
class QMimeData;
class QMouseEvent;

namespace vorka {

class TxTextBox : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

    std::function<void(const QString& text, bool pasted)> insertText;

  protected:
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace vorka
