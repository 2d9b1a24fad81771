// SPDX-License-Identifier: GPL-3.0-or-later
// The QSO dock: the other station's call, name and report beside the
// operator's own call, the twelve stored-message buttons, Log contact and
// Clear. The contact starts when a call is first entered.
#pragma once

#include <QDialog>
#include <QDockWidget>
#include <QKeySequence>

#include <array>
#include <ctime>
#include <functional>

#include "core/tx/stored_messages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vorka {

class ElidedButton;

// The key that sends stored message INDEX (0..11).
QKeySequence StoredMessageKey(int index);

// Edits the stored messages: pick one, change its caption, text and ending.
class StoredMessagesDialog : public QDialog {
  public:
    StoredMessagesDialog(const StoredMessages& messages, QWidget* parent = nullptr);
    const StoredMessages& Messages() const { return messages_; }
    void Select(int index);
    QComboBox* Choice() const { return choice_; }
    QLineEdit* Label() const { return label_; }
    QPlainTextEdit* Text() const { return text_; }
    QCheckBox* TxOff() const { return txOff_; }

  private:
    void Keep(); // the shown message back into messages_
    StoredMessages messages_;
    int shown_ = 0;
    QComboBox* choice_;
    QLineEdit* label_;
    QPlainTextEdit* text_;
    QCheckBox* txOff_;
};

class QsoDock : public QDockWidget {
  public:
    explicit QsoDock(QWidget* parent = nullptr);

    void SetMyCall(const QString& call);
    QsoFields Fields() const;
    // The call taken from elsewhere (a double-click in the receive text).
    void SetCall(const QString& call);
    void Clear();
    // When the contact began (the first call entered); 0: none yet.
    std::time_t Started() const { return started_; }
    QString RstReceived() const;

    const StoredMessages& Messages() const { return messages_; }
    void SetMessages(const StoredMessages& messages);
    QPushButton* MessageButton(int index) const;
    QPushButton* LogButton() const { return logBtn_; }
    QPushButton* EditButton() const { return editBtn_; }

    // Set by the window.
    std::function<void(int index)> sendMessage;
    std::function<void()> logContact;
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

  private:
    void ShowButtons();
    QLabel* myCall_;
    QLineEdit* call_;
    QLineEdit* name_;
    QLineEdit* rstSent_;
    QLineEdit* rstReceived_;
    std::array<ElidedButton*, kStoredMessageCount> buttons_{};
    QPushButton* logBtn_;
    QPushButton* clearBtn_;
    QPushButton* editBtn_;
    StoredMessages messages_;
    std::time_t started_ = 0;
};

} // namespace vorka
