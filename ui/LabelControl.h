#pragma once

#include <QWidget>

namespace tunaro {

// A caption: an opaque button-face fill with one line of black text, left-aligned and
// vertically centred, cut off at the right edge. Takes no focus and no input of its own.
class LabelControl : public QWidget {
    Q_OBJECT
public:
    explicit LabelControl(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace tunaro
