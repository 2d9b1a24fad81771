// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/elided_button.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace vorka {

ElidedButton::ElidedButton(QWidget* parent) : QPushButton(parent) {
    // Narrower than its hint when the room is short (a push button's own
    // policy keeps it at its hint or wider).
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void ElidedButton::SetHint(const QString& hint) {
    hint_ = hint;
    UpdateTip();
}

QSize ElidedButton::SizeFor(int textWidth) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize text(textWidth, fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

QSize ElidedButton::sizeHint() const {
    const int most = fontMetrics().averageCharWidth() * kPreferredChars;
    return SizeFor(std::min(fontMetrics().horizontalAdvance(text()), most));
}

QSize ElidedButton::minimumSizeHint() const {
    // Room for a letter and the ellipsis inside the button's margins, below
    // the least width some styles give every captioned button: a row of
    // these fits a narrow dock.
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = std::min(fontMetrics().horizontalAdvance(text()),
                              fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")));
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return {room + 2 * (margin + frame), SizeFor(room).height()};
}

int ElidedButton::TextRoom() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    return std::max(0, contents.width() - margin);
}

void ElidedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, TextRoom());
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ElidedButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    UpdateTip();
}

bool ElidedButton::event(QEvent* event) {
    const bool done = QPushButton::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateTip();
    return done;
}

void ElidedButton::UpdateTip() {
    const bool cut = fontMetrics().horizontalAdvance(text()) > TextRoom();
    if (!cut || text().isEmpty())
        setToolTip(hint_);
    else
        setToolTip(hint_.isEmpty() ? text()
                                   : text() + QStringLiteral(" (") + hint_ + QStringLiteral(")"));
}

} // namespace vorka
