#include "ui/AccessibleLabel.h"

#include "ui/LabelControl.h"

#include <QFontMetrics>

namespace tunaro {

AccessibleLabel::AccessibleLabel(LabelControl* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

const LabelControl* AccessibleLabel::label() const
{
    return static_cast<const LabelControl*>(widget());
}

QString AccessibleLabel::text(QAccessible::Text t) const
{
    // A name set on the widget itself wins, as it does for every widget of the toolkit.
    if (t == QAccessible::Name && label()->accessibleName().isEmpty())
        return label()->text();
    return QAccessibleWidget::text(t);
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
AccessibleLabel::relations(QAccessible::Relation match) const
{
    auto found = QAccessibleWidget::relations(match);
    // Read as "the buddy is labelled by this label", the way the toolkit's labels say it.
    if (match & QAccessible::Labelled) {
        if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
            found.append({buddy, QAccessible::Labelled});
    }
    return found;
}

void* AccessibleLabel::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void AccessibleLabel::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

QString AccessibleLabel::text(int startOffset, int endOffset) const
{
    const QString all = label()->text();
    startOffset = qBound(0, startOffset, int(all.size()));
    endOffset = endOffset < 0 ? int(all.size()) : qBound(startOffset, endOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int AccessibleLabel::characterCount() const
{
    return int(label()->text().size());
}

QRect AccessibleLabel::characterRect(int offset) const
{
    const QString all = label()->text();
    if (offset < 0 || offset >= all.size())
        return {};
    const QFontMetrics metrics(label()->font());
    const int top = (label()->height() - metrics.height()) / 2;
    const QRect local(metrics.horizontalAdvance(all.left(offset)), top,
                      metrics.horizontalAdvance(all.mid(offset, 1)), metrics.height());
    return QRect(label()->mapToGlobal(local.topLeft()), local.size());
}

int AccessibleLabel::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = label()->mapFromGlobal(point);
    if (!label()->rect().contains(local))
        return -1;
    const QString all = label()->text();
    const QFontMetrics metrics(label()->font());
    for (int i = 0; i < all.size(); ++i) {
        if (local.x() < metrics.horizontalAdvance(all.left(i + 1)))
            return i;
    }
    return -1; // right of the text
}

QString AccessibleLabel::attributes(int, int* startOffset, int* endOffset) const
{
    // One run with no attributes of its own: the font and colour are the label's throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace tunaro
