#include "ui/LabelControl.h"

#include <QPainter>

namespace tunaro {

LabelControl::LabelControl(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LabelControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (text().isEmpty())
        return;
    painter.setPen(Qt::black);
    painter.setFont(font());
    // No eliding: a text that does not fit is simply cut at the label's right edge.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace tunaro
