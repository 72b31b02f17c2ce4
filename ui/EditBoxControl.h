#pragma once

#include <QLineEdit>

namespace tunaro {

// The one-line edit box: black text on white whatever the theme, a sunken 3-D edge, and a text
// area narrowed to one line height and centred vertically, the bands above and below it being
// white border that text and caret never enter. No length limit; the selection is hidden while
// the box does not have the focus.
class EditBoxControl : public QLineEdit {
    Q_OBJECT
public:
    explicit EditBoxControl(QWidget* parent = nullptr);

    // Replaces the whole content and leaves the caret at the beginning, nothing selected.
    void writeText(const QString& text);

    // The rectangle text and caret are confined to, in the box's coordinates.
    QRect textLineRect() const;

    static constexpr int borderWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTextMargins();
};

} // namespace tunaro
