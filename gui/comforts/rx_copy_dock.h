// SPDX-License-Identifier: GPL-3.0-or-later
// The receive copy: the decoded text again, in a pane the operator can
// select and copy from (mouse, Ctrl+C), clear, stamp with UTC at the start
// of each line, with the operator's own transmitted text in another colour.
// A double-click on a word that looks like a callsign takes it as the other
// station's call.
#pragma once

#include <QDockWidget>
#include <QPlainTextEdit>

#include <ctime>
#include <functional>
#include <string_view>

class QCheckBox;
class QPushButton;

namespace vorka {

// A word a callsign can be: 3 to 12 letters, digits and strokes, with a
// digit and a letter among them (DL1ABC, 9A/K1AB/P, 4X4XX).
bool LooksLikeCall(const QString& word);

class RxCopyText : public QPlainTextEdit {
  public:
    explicit RxCopyText(QWidget* parent = nullptr);
    std::function<void(const QString&)> callPicked;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class RxCopyDock : public QDockWidget {
  public:
    static constexpr int kDefaultLines = 119;
    static constexpr int kMaxLines = 100000;

    explicit RxCopyDock(QWidget* parent = nullptr);

    // One character as the receive text shows it (CR ends a line, LF is
    // dropped, backspace takes one back); OWN: the operator's transmitted echo.
    void AddChar(uint8_t c, bool own);
    // A signal's text so far, chosen in the signal browser: the mark on a
    // line of its own, then the text in the history colour, and the next
    // character on a new line.
    void AddHistory(const QString& mark, std::string_view text);
    static const QColor kHistoryColour;
    void Clear();
    void SetTimeStamps(bool on);
    bool TimeStamps() const;
    // Lines kept; older ones go. Held to 1..kMaxLines.
    void SetLinesKept(int lines);
    int LinesKept() const { return linesKept_; }

    RxCopyText* Text() const { return text_; }
    QCheckBox* StampBox() const { return stamps_; }
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    std::function<void(const QString&)> callPicked;

  private:
    RxCopyText* text_;
    QCheckBox* stamps_;
    QPushButton* clear_;
    int linesKept_ = kDefaultLines;
    bool lineOpen_ = false; // the last line has had a character (and its stamp)
};

} // namespace vorka
