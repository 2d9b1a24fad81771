// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/comforts/contact_log.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>

#include "platform/append_file.h"
#include "vorka_version.h"

namespace vorka {

namespace {

// Shows an ADIF log file as a table and adds contacts to that file. SetPath stores the path and
// calls Reload; Append writes to the file at that path and then calls Reload too, so rows come
// from the file and not from the Contact passed in. Reload looks up the fields of a parsed record
// by the names in kColumns. That array and kHeaders are both indexed by table column, so an entry
// added, removed or moved in one needs the same change in the other.
const char* const kColumns[] = {"QSO_DATE", "TIME_ON",  "TIME_OFF",          "CALL",
                                "NAME",     "RST_SENT", "RST_RCVD",          "MODE",
                                "BAND",     "FREQ",     "APP_VORKA_AUDIO_HZ"};
const char* const kHeaders[] = {"Date", "On",   "Off",  "Call", "Name",    "Sent",
                                "Rcvd", "Mode", "Band", "MHz",  "Audio Hz"};

} // namespace

ContactLogDock::ContactLogDock(QWidget* parent)
    : QDockWidget(QStringLiteral("Contact log"), parent) {
    // QMainWindow::saveState identifies docks by object name, so a changed name loses the dock's
    // saved place.
    setObjectName(QStringLiteral("ContactLogDock"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    pathLabel_ = new QLabel(body);
    pathLabel_->setObjectName(QStringLiteral("ContactLogPath"));
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is cut to the dock (whole in the tooltip), never widens it.
    pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), body);
    table_->setObjectName(QStringLiteral("ContactLogTable"));
    QStringList headers;
    for (const char* h : kHeaders)
        headers << QString::fromLatin1(h);
    table_->setHorizontalHeaderLabels(headers);
    // The table is a view of the file: an edit made in a cell would not be written back.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    column->addWidget(pathLabel_);
    column->addWidget(table_);
    setWidget(body);
}

void ContactLogDock::SetPath(const QString& path) {
    path_ = path;
    pathLabel_->setText(path);
    pathLabel_->setToolTip(path);
    QString error;
    Reload(error);
}

bool ContactLogDock::Append(const Contact& contact, QString& error) {
    std::string err;
    if (!AppendToFile(QFile::encodeName(path_).toStdString(), AdifHeader(kVersion),
                      AdifRecord(contact), err)) {
        error = QString::fromLocal8Bit(err.c_str());
        return false;
    }
    // Once the contact is appended, the result and error are those of Reload, which reads the
    // whole file again.
    return Reload(error);
}

bool ContactLogDock::Reload(QString& error) {
    // Emptied before anything can return, so an empty path or a failed read leaves no rows from an
    // earlier file.
    table_->setRowCount(0);
    if (path_.isEmpty()) return true;
    std::string text, err;
    if (!ReadFileText(QFile::encodeName(path_).toStdString(), text, err)) {
        error = QString::fromLocal8Bit(err.c_str());
        return false;
    }
    const auto records = ParseAdif(text);
    // The rows must exist before the loop, as setItem ignores a cell outside the table.
    table_->setRowCount(static_cast<int>(records.size()));
    for (int r = 0; r < static_cast<int>(records.size()); ++r) {
        const auto& rec = records[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
            const auto it = rec.find(kColumns[c]);
            // A field the record lacks leaves its cell without an item, so item(r, c) is null
            // there.
            if (it == rec.end()) continue;
            table_->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(it->second.c_str())));
        }
    }
    table_->scrollToBottom();
    return true;
}

} // namespace vorka
