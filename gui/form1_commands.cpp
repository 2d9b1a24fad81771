// SPDX-License-Identifier: GPL-3.0-or-later
// The menus' and buttons' commands: Log to File, Send File, Mode, Help,
// About and Tx Off.
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>

#include "core/files/data_paths.h"
#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"

namespace vorka {

// Carries out the commands behind the menus and buttons: changing the mode, logging, sending a
// file, showing the guide and ending a transmission. Commands that need a file get it from
// ChooseFile, where an empty path means none was chosen and the command stops. SelectMode also
// serves the F1 key and the restore at start-up, so the station's mode, the menu checks and the
// title change together.
void TForm1::SelectMode(int mode) {
    // Queued characters were checked for the mode they were typed in, and CW skips the alphabet
    // test, so the mode holds until the queue is empty.
    if (!station_.txq.QueueEmpty()) return;
    const char* caption = nullptr;
    switch (mode) {
    case ModeBpsk:
        caption = "Vorka SB [BPSK]";
        break;
    case ModeQpsk:
        caption = "Vorka SB [QPSK]";
        break;
    case ModeCw:
        caption = "Vorka SB [Send CW]";
        break;
    default:
        break;
    }
    // An unknown mode changes neither mode, checks nor title.
    if (caption) {
        station_.OperatingMode = mode;
        ShowModeChecks();
        setWindowTitle(QString::fromLatin1(caption));
    }
    DrawScopeBackground();
}

void TForm1::ShowModeChecks() {
    const int mode = station_.OperatingMode;
    modeBpsk_->setChecked(mode == ModeBpsk);
    modeQpsk_->setChecked(mode == ModeQpsk);
    modeMorse_->setChecked(mode == ModeCw);
}

// Does nothing outside a transmission, so F5 and stored messages can call it without asking first.
void TForm1::TxOffBtnClick() {
    if (station_.Transmitting()) station_.TxOff();
}

void TForm1::LgFileMenuClick() {
    if (rxText_->Logging()) {
        rxText_->CloseLog();
        lgFileMenu_->setChecked(false);
        return;
    }
    lgFileMenu_->setChecked(false);
    // Offered in the data directory, beside the contact log.
    const QString path = ChooseFile(FileChoice::Log, dataDirectory_ + QStringLiteral("/VORKA.LOG"));
    if (path.isEmpty()) return;
    if (!rxText_->LogToFile(path)) {
        Message(MessageKind::Error, QStringLiteral("Unable to open LOG file"));
        return;
    }
    lgFileMenu_->setChecked(true);
}

void TForm1::FileSendMenuClick() {
    const QString path = ChooseFile(FileChoice::Send, QStringLiteral("*.txt"));
    if (path.isEmpty()) return;
    station_.StartFileSend(QFile::encodeName(path).toStdString());
}

// The guide in a window of its own, beside the main one.
void TForm1::HelpMenuClick() {
    QString path = options_.helpFile;
    if (path.isEmpty())
        if (const auto help = FindDataFile("help/index.html"))
            path = QFile::decodeName(help->c_str());
    QFile guide(path);
    if (path.isEmpty() || !guide.open(QIODevice::ReadOnly)) {
        Message(MessageKind::Error, QStringLiteral("Unable to load HELP file"));
        return;
    }
    guide.close();
    if (!helpWindow_) {
        helpWindow_ = new QTextBrowser(this);
        helpWindow_->setObjectName(QStringLiteral("HelpWindow"));
        helpWindow_->setWindowFlag(Qt::Window);
        helpWindow_->setAttribute(Qt::WA_QuitOnClose, false); // ends with the main window
        helpWindow_->setOpenExternalLinks(true);
        helpWindow_->resize(640, 560);
        connect(helpWindow_, &QTextBrowser::sourceChanged, helpWindow_,
                [this] { helpWindow_->setWindowTitle(helpWindow_->documentTitle()); });
        // Closed with Escape or Ctrl+W, as a viewer is, and with the
        // platform's own Close keys; each key once (a key held twice would
        // be ambiguous and do nothing).
        QList<QKeySequence> keys = {QKeySequence(Qt::Key_Escape),
                                    QKeySequence(Qt::CTRL | Qt::Key_W)};
        for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
            if (!keys.contains(key)) keys << key;
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, helpWindow_);
            connect(shortcut, &QShortcut::activated, helpWindow_, &QWidget::close);
        }
    }
    helpWindow_->setSource(QUrl::fromLocalFile(path));
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void TForm1::About1Click() {
    Message(MessageKind::Information, QString::fromLatin1(kAboutText));
}

// The log is a file to write (appended to when it is there already), the
// file to send one to read.
QString TForm1::ChooseFile(FileChoice choice, const QString& preset) {
    if (options_.hooks.chooseFile) return options_.hooks.chooseFile(preset);
    const bool log = choice == FileChoice::Log;
    QFileDialog dialog(this, log ? QStringLiteral("Log to File") : QStringLiteral("Send File"),
                       dataDirectory_, QStringLiteral("All files (*)"));
    dialog.setObjectName(QStringLiteral("FileOpenDlg"));
    dialog.setAcceptMode(log ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(log ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (log) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(preset);
    if (dialog.exec() != QDialog::Accepted || closing_) return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace vorka
