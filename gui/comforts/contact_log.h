// SPDX-License-Identifier: GPL-3.0-or-later
// The contact log: an ADIF 3 file (.adi) each contact is appended to, and a
// dock that lists its entries.
#pragma once

#include <QDockWidget>
#include <QString>

#include "core/files/adif.h"

class QLabel;
class QTableWidget;

namespace vorka {

class ContactLogDock : public QDockWidget {
  public:
    explicit ContactLogDock(QWidget* parent = nullptr);

    void SetPath(const QString& path);
    QString Path() const { return path_; }
    // Appends the contact to the file (the header first in a new file), then
    // lists it. False, with ERROR, when it is not on disk.
    bool Append(const Contact& contact, QString& error);
    // Lists the file's entries anew; false with ERROR when it cannot be read.
    bool Reload(QString& error);
    QTableWidget* Table() const { return table_; }

  private:
    QString path_;
    QLabel* pathLabel_;
    QTableWidget* table_;
};

} // namespace vorka
