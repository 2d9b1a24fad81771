// SPDX-License-Identifier: GPL-3.0-or-later
// The receive text window: decoded text kept as a list of 8-bit lines and
// painted onto the main window above the lower panel, left of its scroll
// bar, plus the optional receive log file.
//
// The widget sits at (0, 0) of the main window and is Rxscroll.Left wide and
// Panel1.Top high. Rows are counted upwards from Panel1.Top, so the row above
// the top whole row (the partial strip) starts at a negative y and is simply
// clipped by the widget's top edge.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPaintEvent;
class QScrollBar;

namespace vorka {

// A receive line in the Windows ANSI glyphs: 0x80..0x9F through the cp1252
// table (its five unassigned codes stay as the C1 code points), everything
// else as Latin-1.
QString AnsiText(std::string_view bytes);
// The other way: the 8-bit code of a character in Windows-1252; none for a
// character outside it (the C1 controls included).
std::optional<uint8_t> AnsiCode(char32_t c);

class RxTextView : public QWidget {
  public:
    static constexpr int RxLineLimit = 120;
    static constexpr int RxWrapSlack = 100; // pixels

    // form: the main window (parent); scroll: its vertical scroll bar Rxscroll.
    // The view places itself below its siblings so that controls shown over
    // the text area (the file-sending box) stay visible.
    RxTextView(QWidget* form, QScrollBar* scroll);
    ~RxTextView() override;

    // Window-creation step. Takes Panel1.Top from the scroll bar, which is as
    // tall as the text area, so Rxscroll must already have its place.
    void InitRxText();
    // After every resize, once Panel1 has moved: places the scroll bar and the
    // view, recomputes the rows and the scroll range, jumps to the newest text
    // when it does not all fit, and redraws.
    void LayoutRxText(int panelTop, int clientWidth);
    // Logs (when logging) and displays one received or echoed character.
    void ShowRxChar(uint8_t c);
    void SetSlashedZero(bool on) { slashedZero_ = on; }
    // Run after each row painted, so transmission is not starved by a repaint.
    void SetPlaybackService(std::function<void()> serviceOne) { service_ = std::move(serviceOne); }

    int RxVisibleRows() const { return visibleRows_; }
    int RowHeight() const { return rowHeight_; } // H, also the font's line height bound
    const std::vector<std::string>& Lines() const { return lines_; }
    int Position() const; // the scroll bar's position: list index of the top whole row

    // Opens path for appending, creating it when missing; false when it cannot
    // (logging is then off). A log already open is closed first.
    bool LogToFile(const QString& path);
    void CloseLog();
    bool Logging() const { return logFd_ >= 0; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void NewRxLine();
    void ScrollRxText();
    void RxBackspace();
    void AppendRxChar(uint8_t c);
    void DrawRxLine(int i);
    void RedrawRxText() { update(); }
    void WriteLog(uint8_t c);
    QRect RowRect(int r) const; // row r = 1 is the lowest
    int ScrollMax() const;

    QScrollBar* scroll_;
    std::vector<std::string> lines_{std::string()};
    int rowHeight_ = 16;
    int visibleRows_ = 0;
    int panelTop_ = 0;
    bool slashedZero_ = false;
    std::function<void()> service_;
    int logFd_ = -1; // unbuffered: the file is complete after every character
};

} // namespace vorka
