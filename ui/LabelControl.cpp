#include "ui/LabelControl.h"

#include <QPainter>

namespace tunaro {

LabelControl::LabelControl(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LabelControl::setText(const QString& text)
{
    m_text = text;
    update();
}

void LabelControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_text.isEmpty())
        return;
    painter.setPen(Qt::black);
    painter.setFont(font());
    // No eliding: a text that does not fit is simply cut at the label's right edge.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace tunaro
