/*
 * Keeps one frame of the picture at the size the box draws it, choosing among a plain copy, the
 * area scaler and the toolkit's own scaling. scaleFrom() is the usual way in; scaleSmooth() keeps
 * its AreaScaler for as long as both sizes stay the same, while the static scaled() builds a fresh
 * one each call.
 */
#include "ui/ScaledFrame.h"

#include "picture/AreaScaler.h"

namespace tunaro {

ScaledFrame::ScaledFrame() = default;
ScaledFrame::~ScaledFrame() = default;

QImage ScaledFrame::scaled(const QImage& canvas, QSize size, bool smooth)
{
    if (canvas.isNull() || size.isEmpty())
        return {};
    if (canvas.size() == size)
        return canvas;
    if (!smooth)
        return canvas.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage out;
    AreaScaler(canvas.size(), size).scale(canvas.convertToFormat(QImage::Format_RGB32), out);
    return out;
}

void ScaledFrame::scaleSmooth(const QImage& canvas, QSize size)
{
    // A new scaler is made only when the source or target size differs from the last pair, so a
    // run of frames at one size reuses it.
    if (!m_scaler || m_scaler->source() != canvas.size() || m_scaler->target() != size)
        m_scaler = std::make_unique<AreaScaler>(canvas.size(), size);
    m_scaler->scale(canvas, m_image);
    m_smooth = true;
}

void ScaledFrame::scaleFrom(const QImage& canvas, QSize size, bool smooth)
{
    if (canvas.size() == size) {
        m_image = canvas;
    } else if (smooth && canvas.depth() == 32) {
        scaleSmooth(canvas, size);
    } else {
        m_image = scaled(canvas, size, smooth);
    }
    m_smooth = smooth;
}

void ScaledFrame::rescale(QSize size, bool smooth)
{
    m_image = m_image.scaled(size, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation)
                  .convertToFormat(QImage::Format_RGB32);
    m_smooth = smooth;
}

} // namespace tunaro
