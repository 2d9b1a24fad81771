// SPDX-License-Identifier: GPL-3.0-or-later
// An up/down spin control: two halves, one step when the button is released
// over the half it was pressed on, and while it is held a first repeat after
// 400 ms, then one every 100 ms.
#pragma once

#include <QTimer>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace vorka {

class SpinButton : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kFirstRepeatMs = 400;
    static constexpr int kRepeatMs = 100;

    explicit SpinButton(QWidget* parent = nullptr);

    // The repeat timer, for tests that step it by hand.
    QTimer& RepeatTimer() { return repeat_; }

  signals:
    void UpClick();
    void DownClick();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    enum class Half { None, Up, Down };
    Half HalfAt(const QPoint& p) const;
    void Step();
    void Repeat();

    Half pressed_ = Half::None;
    QTimer repeat_;
};

} // namespace vorka
