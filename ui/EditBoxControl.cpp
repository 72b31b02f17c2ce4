#include "ui/EditBoxControl.h"

#include <QEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <limits>

namespace tunaro {

namespace {
// Room between the border and the first character, as a native edit box leaves it.
constexpr int sidePadding = 1;
} // namespace

EditBoxControl::EditBoxControl(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false); // the sunken edge is drawn by paintEvent
    setMaxLength(std::numeric_limits<int>::max());
    setAutoFillBackground(true);

    QPalette colours = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::white);
        colours.setColor(group, QPalette::Window, Qt::white);
        colours.setColor(group, QPalette::Text, Qt::black);
        colours.setColor(group, QPalette::WindowText, Qt::black);
    }
    // While another window is active the box keeps its selection; draw it as plain text.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(colours);
    updateTextMargins();
}

void EditBoxControl::writeText(const QString& text)
{
    setText(text);
    setCursorPosition(0);
}

QRect EditBoxControl::textLineRect() const
{
    const QMargins margins = textMargins();
    return rect().adjusted(borderWidth + margins.left(), borderWidth + margins.top(),
                           -(borderWidth + margins.right()), -(borderWidth + margins.bottom()));
}

void EditBoxControl::updateTextMargins()
{
    // Inside the border the platform would give the text the whole height; narrow it to one
    // line of the font (the height of "W") and centre that line.
    const int inner = height() - 2 * borderWidth;
    const int lineHeight = fontMetrics().size(Qt::TextSingleLine, QStringLiteral("W")).height();
    const int top = inner > lineHeight ? (inner - lineHeight) / 2 : 0;
    const int bottom = inner > lineHeight ? inner - lineHeight - top : 0;
    setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    setTextMargins(sidePadding, top, sidePadding, bottom);
}

void EditBoxControl::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true);
}

void EditBoxControl::resizeEvent(QResizeEvent* event)
{
    updateTextMargins();
    QLineEdit::resizeEvent(event);
}

void EditBoxControl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateTextMargins();
    QLineEdit::changeEvent(event);
}

} // namespace tunaro
