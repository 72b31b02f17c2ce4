#pragma once

#include <QImage>
#include <QSize>

#include <memory>

namespace tunaro {

class AreaScaler;

// The picture at the size the box draws it: the image, whether it was scaled smoothly, and the
// area scaler kept for the last pair of sizes (so a run of frames at one size sets it up once).
// Not thread-safe: its owner guards it.
class ScaledFrame {
public:
    ScaledFrame();
    ~ScaledFrame();

    // The canvas as the box draws it into a place of that size: smooth (averaging) or plain
    // pixel selection. Makes a scaler of its own each call.
    static QImage scaled(const QImage& canvas, QSize size, bool smooth);

    const QImage& image() const { return m_image; }
    bool isSmooth() const { return m_smooth; }
    void clear() { m_image = QImage(); }

    // Smooth-scales a 32-bit canvas into the image, reusing its memory.
    void scaleSmooth(const QImage& canvas, QSize size);
    // The canvas at that size: as it is when the sizes match, otherwise scaled as the box draws.
    void scaleFrom(const QImage& canvas, QSize size, bool smooth);
    // The image itself brought to another size (RGB32), for when it holds a newer frame than
    // any canvas kept.
    void rescale(QSize size, bool smooth);

private:
    QImage m_image;
    bool m_smooth = true;
    std::unique_ptr<AreaScaler> m_scaler;
};

} // namespace tunaro
