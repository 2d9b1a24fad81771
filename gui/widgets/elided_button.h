// SPDX-License-Identifier: GPL-3.0-or-later
// A push button whose caption, however long, never widens it: the caption
// is cut with an ellipsis to the room the button has, and shown whole in its
// tooltip when cut. text() stays the whole caption.
#pragma once

#include <QPushButton>

namespace vorka {

class ElidedButton : public QPushButton {
  public:
    // Wide enough for this many average characters when there is room.
    static constexpr int kPreferredChars = 12;

    explicit ElidedButton(QWidget* parent = nullptr);

    // The tooltip shown when the caption is whole; the caption follows it
    // when the caption is cut.
    void SetHint(const QString& hint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QSize SizeFor(int textWidth) const;
    int TextRoom() const;
    void UpdateTip();

    QString hint_;
};

} // namespace vorka
