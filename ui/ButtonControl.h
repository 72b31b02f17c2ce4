#pragma once

#include <QPushButton>

namespace tunaro {

// An ordinary push button that is never the default button (Enter does not press it). Its text
// is centred and wraps onto further lines when it is too wide for the button.
class ButtonControl : public QPushButton {
    Q_OBJECT
public:
    explicit ButtonControl(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tunaro
