// SPDX-License-Identifier: GPL-3.0-or-later
// The station's host: the frequency boxes' texts, the scope and the
// waterfall, the messages, and the controls the station enables and disables.
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/scope_view.h"
#include "gui/widgets/waterfall_strip.h"

namespace vorka {

void ShowMessageBox(const FormHooks& hooks, QWidget* parent, MessageKind kind,
                    const QString& text) {
    if (hooks.message) {
        hooks.message(kind, text);
        return;
    }
    const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

std::string TForm1::FrequencyText(FrequencyBox box) const {
    const QLineEdit* e = box == FrequencyBox::Receive ? rxFrEditBox_ : txFrEditBox_;
    return e->text().toStdString();
}

void TForm1::SetFrequencyText(FrequencyBox box, const std::string& text) {
    QLineEdit* e = box == FrequencyBox::Receive ? rxFrEditBox_ : txFrEditBox_;
    const QString t = QString::fromStdString(text);
    if (e->text() != t) e->setText(t);
    if (box == FrequencyBox::Receive) ShowDial();
}

void TForm1::DrawPhaseVector(uint8_t angle, uint16_t length, Colour colour) {
    const auto change = phaseScope_.DrawPhaseVector(
        station_.tables, angle, static_cast<uint8_t>(std::min<uint16_t>(length, 255)));
    scope_->DrawPhaseVector(change, QColor(colour.red, colour.green, colour.blue));
}

void TForm1::DrawWaterfallRow(const WaterfallRow& row) {
    waterfall_->AddRow(row);
}

// A box opened inside a station handler would run the device handlers in its
// own event loop, inside the one that raised it, and would stop the pump
// while it waits: the message is shown once the handler has returned.
void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
    pendingMessages_.emplace_back(kind, QString::fromLocal8Bit(text.c_str()));
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    QMetaObject::invokeMethod(this, &TForm1::DeliverMessages, Qt::QueuedConnection);
}

void TForm1::DeliverMessages() {
    deliveryPosted_ = false;
    if (delivering_) return; // the next one follows when the open box closes
    delivering_ = true;
    while (!pendingMessages_.empty() && !closing_) {
        auto [kind, text] = pendingMessages_.front();
        pendingMessages_.pop_front();
        if (station_.PttKeyed()) // keyed since: held again until un-keyed
            station_.Tell(kind, text.toLocal8Bit().toStdString());
        else
            Message(kind, text);
    }
    delivering_ = false;
}

void TForm1::ControlEnabledChanged(Control control, bool on) {
    // A control that loses its focus first, then is enabled or disabled.
    auto enable = [this, on](QWidget* w) {
        if (!on) KeepFocusOff(w);
        w->setEnabled(on);
    };
    switch (control) {
    case Control::SetupMenu:
        setupMenu_->setEnabled(on);
        break;
    case Control::TxWindow:
        enable(txWindow_);
        break;
    case Control::CqBtn:
        enable(cqBtn_);
        break;
    case Control::CwIdBtn:
        enable(cwIdBtn_);
        break;
    case Control::TuneBtn:
        enable(tuneBtn_);
        break;
    case Control::FileSendMenu:
        fileSendMenu_->setEnabled(on);
        break;
    case Control::FileSendGpBox:
        if (!on) KeepFocusOff(fileSendGpBox_);
        fileSendGpBox_->setVisible(on);
        break;
    }
}

// A control that is disabled or hidden with the focus would hand it to the
// next one in the tab order, whose enter actions (clearing the squelch,
// stopping AFC) the operator did not ask for. The focus goes to the window.
void TForm1::KeepFocusOff(QWidget* w) {
    if (Inside(focusWidget(), w)) client_->setFocus(Qt::OtherFocusReason);
}

void TForm1::FocusTxWindow() {
    if (txWindow_->isEnabled()) txWindow_->setFocus(Qt::OtherFocusReason);
}

void TForm1::ShowSendFileName(const std::string& name) {
    fileSendLabel_->setText(QString::fromLocal8Bit(name.c_str()));
}

void TForm1::Message(MessageKind kind, const QString& text) {
    if (closing_) return;
    ShowMessageBox(options_.hooks, this, kind, text);
}

void TForm1::Beep() {
    if (options_.hooks.beep)
        options_.hooks.beep();
    else
        QApplication::beep();
}

} // namespace vorka
