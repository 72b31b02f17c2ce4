#pragma once

#include "EventSink.h"

#include <QByteArray>
#include <QWidget>

namespace tunaro {

// 图片框1: shows an animated GIF, shrunk to fit and centred, on the button-face colour.
// A left-button press is handed to the event sink as event -1 (x, y, modifier keys).
// (Skeleton: the animation is still to be built.)
class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(EventSink& events, QWidget* parent = nullptr);
    ~PictureBox() override;

    // The GIF file's bytes; the box keeps its own copy.
    void setPicture(const QByteArray& gifData);

private:
    EventSink& m_events;
};

} // namespace tunaro
