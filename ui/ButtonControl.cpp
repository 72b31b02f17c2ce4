/*
 * Draws the bevel from a style option with its text removed, then the saved label centred and
 * word-wrapped in the style's contents rectangle.
 */
#include "ui/ButtonControl.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tunaro {

ButtonControl::ButtonControl(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // Both are cleared: with autoDefault set, a button in a dialog becomes the default while it
    // has the focus.
    setAutoDefault(false);
    setDefault(false);
}

void ButtonControl::paintEvent(QPaintEvent*)
{
    // The style draws one unwrapped line; draw the bevel through it and the text ourselves.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The label shifts with the sunken bevel while pressed or checked.
    if (isDown() || isChecked()) {
        textRect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextWordWrap, palette(),
                          isEnabled(), label, QPalette::ButtonText);
}

} // namespace tunaro
