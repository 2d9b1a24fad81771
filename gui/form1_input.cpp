// SPDX-License-Identifier: GPL-3.0-or-later
// Input: the function keys, the transmit box's keys and typed or pasted
// text, the frequency boxes and spin buttons, the squelch, AFC and NET
// controls, clicks on the waterfall, and the focus moving between controls.
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

#include <optional>

#include "core/station/frequency_entry.h"
#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"

namespace vorka {

namespace {

QString RoundedText(double value) {
    return QString::fromStdString(WholeNumberText(value));
}

} // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_) {
        if (event->type() == QEvent::Resize) ApplyLayout();
        return false;
    }
    if (watched == menuBar() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QAction* a = menuBar()->actionAt(help->pos());
        if (a && a == modeMenu_->menuAction())
            QToolTip::showText(help->globalPos(), a->toolTip(), menuBar(),
                               menuBar()->actionGeometry(a));
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == txWindow_) {
        if (TxWindowKeyDown(key->key())) return true;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
        if (key->matches(QKeySequence::Paste)) {
            TxWindowType(QGuiApplication::clipboard()->text(), true);
            return true;
        }
        if (key->matches(QKeySequence::Copy)) return false; // leaves the box as it is
        // Ctrl and Alt combinations type nothing; no other key edits the box
        // by itself (Ctrl+Backspace, undo, cut): it shows what was queued.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return true;
        TxWindowType(key->text(), false);
        return true;
    }
    if (watched == rxFrEditBox_) return FrEditBoxKey(SideReceive, key->key());
    if (watched == txFrEditBox_) return FrEditBoxKey(SideTransmit, key->key());
    return false;
}

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key < Qt::Key_F1 || key > Qt::Key_F8) return false;
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
    Controls& c = station_.controls;
    switch (key - kFirstFunctionKey + 1) {
    case 1:
        SelectMode(station_.OperatingMode == ModeBpsk ? ModeQpsk : ModeBpsk);
        break;
    case 2:
        if (c.SqGpBoxIndex == 0 || c.SqGpBoxIndex == 1) SetSquelchIndex(1 - c.SqGpBoxIndex);
        break;
    case 3:
        afcCkBox_->setChecked(!afcCkBox_->isChecked());
        AfcCkBoxClick();
        break;
    case 4:
        netCkBox_->setChecked(!netCkBox_->isChecked());
        NetCkBoxClick();
        break;
    case 5:
        TxOffBtnClick();
        break;
    case 6:
        station_.CwIdBtnClick();
        break;
    case 7:
        station_.SendCq();
        break;
    case 8:
        if (station_.Enabled(Control::TuneBtn)) {
            station_.QueueTx(TxTune);
            station_.NextTxItem();
        }
        break;
    }
    return true;
}

// The caret keys (End, Home, the arrows, Select, Print, Execute, Print
// Screen, Insert, Delete) never reach the box; the arrows nudge the
// frequencies instead.
bool TForm1::TxWindowKeyDown(int key) {
    switch (key) {
    case Qt::Key_Left:
        RxFrSpinBtnDownClick();
        return true;
    case Qt::Key_Right:
        RxFrSpinBtnUpClick();
        return true;
    case Qt::Key_Up:
        if (txFrEditBox_->isEnabled()) TxFrSpinBtnUpClick();
        return true;
    case Qt::Key_Down:
        if (txFrEditBox_->isEnabled()) TxFrSpinBtnDownClick();
        return true;
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Select:
    case Qt::Key_Printer:
    case Qt::Key_Execute:
    case Qt::Key_Print:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

QString TForm1::LastTxLine() const {
    return txWindow_->document()->lastBlock().text();
}

// The finished line stays above, a fresh one-space line starts below it.
void TForm1::RollTxWindow() {
    QTextCursor c(txWindow_->document());
    c.beginEditBlock();
    if (txWindow_->document()->blockCount() > 1) {
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n "));
    c.endEditBlock();
    txWindow_->setTextCursor(c);
    txWindow_->ensureCursorVisible();
}

// Queues the typed key; returns the key the box then applies (0: none).
int TForm1::TxWindowKeyPress(int key) {
    if (key <= 4) return key;
    if (station_.TxQueueFree() < TxMinFree) return 0;
    // A character the alphabet has no code for is refused: nothing keys for it.
    if (station_.OperatingMode != ModeCw && !station_.varicode.Codable(static_cast<uint8_t>(key))) {
        Beep();
        return 0;
    }
    if (key == kKeyBackspace && LastTxLine().size() == 1) return 0;
    if (LastTxLine().size() == TxLineMax && key != kKeyReturn) {
        station_.QueueTx(kKeyReturn);
        RollTxWindow();
    }
    if (LastTxLine().size() > TxWrapColumn && key == ' ') key = kKeyReturn;
    station_.QueueTx(static_cast<uint8_t>(key));
    station_.NextTxItem();
    if (key == kKeyReturn) {
        RollTxWindow();
        return 0;
    }
    if (key == '0' && station_.settings.SlashedZero) key = kSlashedZeroGlyph;
    return key;
}

// Typed, pasted or committed text, a character at a time, by the rules of a
// typed key. A character without a Windows-1252 code is refused with a beep.
// Pasted line ends are Enter, a pasted tab a space, other pasted control codes
// are left out; a paste the queue cannot take whole is cut short with a beep.
void TForm1::TxWindowType(const QString& text, bool pasted) {
    bool refused = false;
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        char32_t u = chars[i];
        if (pasted) {
            if (u == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') continue;
            if (u == '\n') u = '\r';
            if (u == '\t') u = ' ';
            if ((u < 32 && u != '\r') || u == 127) continue;
            if (station_.TxQueueFree() < TxMinFree) {
                refused = true;
                break;
            }
        }
        const std::optional<uint8_t> code = AnsiCode(u);
        if (!code) {
            refused = true;
            continue;
        }
        if (*code <= 4) continue; // the queue's own codes, never typed
        TxWindowApply(TxWindowKeyPress(*code));
    }
    if (refused) Beep();
}

// What the box does with the key left over, at the end of its text: what is
// sent goes out in order, wherever a click has put the caret.
void TForm1::TxWindowApply(int key) {
    if (key == 0) return;
    QTextCursor c = txWindow_->textCursor();
    c.clearSelection();
    c.movePosition(QTextCursor::End);
    if (key == kKeyBackspace)
        c.deletePreviousChar();
    else if (key >= 32) // other control codes are sent but show nothing
        c.insertText(AnsiText(std::string(1, static_cast<char>(key))));
    txWindow_->setTextCursor(c);
    txWindow_->ensureCursorVisible();
}

bool TForm1::FrEditBoxKey(FrequencySide side, int key) {
    const double f = side == SideReceive ? station_.RxFreq() : station_.freq.TxFreq;
    switch (key) {
    case Qt::Key_Up:
        if (f < 3000.0) station_.SetFrequency(f + 1.0, side);
        return true;
    case Qt::Key_Down:
        if (f > 31.0) station_.SetFrequency(f - 1.0, side);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FocusTxWindow();
        return true;
    default:
        return false;
    }
}

// The spin buttons and the arrow keys step the frequency by 1 Hz.
void TForm1::SpinFrequency(FrequencySide side, int step) {
    const double f = side == SideReceive ? station_.RxFreq() : station_.freq.TxFreq;
    if (step > 0 ? f <= 3000.0 : f >= 31.0) station_.SetFrequency(f + step, side);
}

void TForm1::RxFrSpinBtnUpClick() {
    SpinFrequency(SideReceive, 1);
}
void TForm1::RxFrSpinBtnDownClick() {
    SpinFrequency(SideReceive, -1);
}
void TForm1::TxFrSpinBtnUpClick() {
    SpinFrequency(SideTransmit, 1);
}
void TForm1::TxFrSpinBtnDownClick() {
    SpinFrequency(SideTransmit, -1);
}

void TForm1::FrEditBoxExit(FrequencySide side) {
    QLineEdit* box = side == SideReceive ? rxFrEditBox_ : txFrEditBox_;
    const std::optional<long> v = ParseBoxNumber(box->text().toStdString());
    if (v && *v >= kBoxMinHz && *v <= kBoxMaxHz) {
        station_.SetFrequency(static_cast<double>(*v), side);
    } else {
        box->setText(RoundedText(side == SideReceive ? station_.RxFreq() : station_.freq.TxFreq));
        Beep();
    }
    if (side == SideReceive) {
        station_.controls.AfcEnabled = true;
        afcCkBox_->setEnabled(true);
    }
}

// AFC keeps its hands off the receive frequency while the operator edits it.
void TForm1::RxFrEditBoxEnter() {
    station_.controls.AfcEnabled = false;
    afcCkBox_->setEnabled(false);
}

void TForm1::AfcCkBoxClick() {
    FocusTxWindow();
}

void TForm1::NetCkBoxClick() {
    if (netCkBox_->isChecked()) station_.SetFrequency(station_.RxFreq(), SideTransmit);
    FocusTxWindow();
}

void TForm1::SyncSquelchIndex() {
    station_.controls.SqGpBoxIndex = sqAuto_->isChecked() ? 0 : sqOff_->isChecked() ? 1 : -1;
}

// -1 selects nothing. Selecting an item raises the group's click event.
void TForm1::SetSquelchIndex(int index) {
    if (index < 0) {
        sqGroup_->setExclusive(false);
        sqAuto_->setChecked(false);
        sqOff_->setChecked(false);
        sqGroup_->setExclusive(true);
        SyncSquelchIndex();
        return;
    }
    (index == 0 ? sqAuto_ : sqOff_)->setChecked(true);
}

// With nothing selected, choosing either item, even the one selected before,
// is a change and raises the click event.
void TForm1::SqGpBoxEnter() {
    SetSquelchIndex(-1);
}

void TForm1::SqGpBoxClick() {
    if (station_.controls.SqGpBoxIndex == 0) {
        station_.receiver.sym.DcdOpen = false;
        station_.SetDcd(true);
    }
    FocusTxWindow();
}

void TForm1::WaterfallMouseDown(int x) {
    if (const auto f = WaterfallClickFrequency(station_.RxFreq(), x))
        station_.SetFrequency(*f, SideReceive);
}

// The enter and exit events of the controls follow the window's own focus:
// a message box or another application taking the keyboard for a while is
// neither.
void TForm1::FocusChanged(QWidget*, QWidget* now) {
    if (!now || now->window() != this || now == activeControl_) return;
    QWidget* old = activeControl_;
    activeControl_ = now;
    if (old == rxFrEditBox_) FrEditBoxExit(SideReceive);
    if (old == txFrEditBox_) FrEditBoxExit(SideTransmit);
    if (now == rxFrEditBox_) RxFrEditBoxEnter();
    if (Inside(now, sqGpBox_) && !Inside(old, sqGpBox_)) SqGpBoxEnter();
}

} // namespace vorka
