// SPDX-License-Identifier: GPL-3.0-or-later
// The signal browser: a table of the signals on the band, sorted by
// frequency (frequency, the radio frequency while a rig's dial is known, SNR,
// call, the latest text), a filter box that keeps
// only rows whose text or call matches (plain text, or a regular expression),
// and a watch list (callsigns, words such as CQ) whose rows are highlighted.
// Double-click or Enter on a row chooses that signal. While transmitting, the
// operator's own frequency is marked.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/station/rig.h"
#include "gui/band/signal_list.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace vorka::bandview {

class SignalBrowser : public QWidget {
    Q_OBJECT

  public:
    // ColRf, the radio frequency in kHz, shows only while a rig's dial is known.
    enum Column { ColFrequency, ColRf, ColSnr, ColCall, ColText, ColumnCount };
    static constexpr int kTextTail = 200; // characters of text a row keeps
    static const QColor kWatchColour;
    static const QColor kOwnColour;

    explicit SignalBrowser(QWidget* parent = nullptr);

    // The rows anew from the list, filtered; the selection stays on its signal.
    void Show(const std::vector<SignalEntry>& entries);
    // While on, the row at the transmit frequency is marked (one is added
    // when no signal is there).
    void SetTransmitting(bool on, double txHz, const QString& ownCall);

    // The rig's dial, while a rig reports one with a known sideband: each
    // row shows its radio frequency too. Nothing: audio Hz only.
    void SetDial(const std::optional<RigDial>& dial);

    void SetFilter(const QString& text, bool regex);
    QString FilterText() const;
    bool FilterIsRegex() const;
    void SetWatchList(const QString& words);
    QString WatchList() const;

    bool Matches(const SignalEntry& e) const;
    bool Watched(const SignalEntry& e) const;

    QTableWidget* Table() const { return table_; }
    // The signal shown in a row; null for the own-frequency row.
    const SignalEntry* EntryAt(int row) const;

  signals:
    // A row chosen: tune there, with the text received from it so far.
    void Chosen(double hz, const QByteArray& text);
    void SettingsChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void FilterEdited();
    void WatchEdited();
    void Choose(int row);
    void Refill();
    // Widens the frequency columns to their widest figures in the table's
    // font (a band's radio frequency with the dial known, "TX" and an audio
    // frequency), so no figure is cut; narrower columns the operator set
    // are widened only then.
    void FitFrequencyColumns();
    // The latest text as a row's cell shows it.
    QString TextCell(const std::string& text);

    QLineEdit* filter_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QLineEdit* watch_ = nullptr;
    QTableWidget* table_ = nullptr;
    QRegularExpression filterRe_;
    bool filterValid_ = true;
    std::vector<QRegularExpression> watchRe_;
    std::vector<SignalEntry> all_;
    std::vector<SignalEntry> shown_; // by row; the own row has frequency only
    int ownRow_ = -1;
    bool transmitting_ = false;
    double txHz_ = 0.0;
    QString ownCall_;
    std::optional<RigDial> dial_;
    int textWidth_ = 0; // the text column's, as last resized
    QFont narrowestFont_;
    double narrowest_ = 0.0;            // pixels: the narrowest character in that font
    std::array<bool, 256> takesRoom_{}; // which bytes show as a character that takes room
};

// Decoded bytes as one line for a table cell: CR and LF as spaces, the end kept.
QString CellText(std::string_view text, int tail);

} // namespace vorka::bandview
