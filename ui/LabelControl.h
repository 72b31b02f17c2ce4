#pragma once

#include <QLabel>

namespace tunaro {

// A caption: an opaque button-face fill with one line of black text, left-aligned and
// vertically centred, cut off at the right edge. Takes no focus and no input of its own.
//
// It is a QLabel for what a QLabel means to the rest of the toolkit, not for its drawing (the
// paint is this class's own): the control whose buddy it is takes its name from it, and a
// screen reader hears that control as labelled by it (AccessibleInterfaces).
class LabelControl : public QLabel {
    Q_OBJECT
public:
    explicit LabelControl(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tunaro
