#pragma once

#include <QAccessibleWidget>

namespace tunaro {

class LabelControl;

// A LabelControl as screen readers see it: a label whose name and text are its text, and,
// where it is another control's buddy, the label of that control (the control's own interface
// tells it is labelled by this one). Its text can be read by character, word or line, and by
// place on the screen, as it is drawn: one line from the left edge, centred vertically.
class AccessibleLabel : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleLabel(LabelControl* label);

    QString text(QAccessible::Text t) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Nothing in a label can be selected, and it has no caret.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    // In screen coordinates, as the toolkit's other interfaces give them.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    const LabelControl* label() const;
};

} // namespace tunaro
