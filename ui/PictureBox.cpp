#include "ui/PictureBox.h"

#include "picture/AreaScaler.h"
#include "picture/GifAnimation.h"
#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"
#include "x11/WindowFramePainter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tunaro {

PictureBox::PictureBox(EventSink& events, QWidget* parent)
    : QWidget(parent), m_events(events), m_clock(&AnimationClock::system())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PictureBox::~PictureBox()
{
    // The animation thread hands frames to this box: it has to end before anything goes.
    m_animation.reset();
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    delete m_wakeNotifier;
}

bool PictureBox::openWakeChannel()
{
    if (m_wakeFd.valid())
        return true;
    m_wakeFd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_wakeFd.valid())
        return false;
    m_wakeNotifier = new QSocketNotifier(m_wakeFd.get(), QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, &PictureBox::takeFrame);
    return true;
}

QRect PictureBox::fitRect(QSize boxSize, QSize pictureSize)
{
    const int cw = boxSize.width();
    const int ch = boxSize.height();
    const int iw = pictureSize.width();
    const int ih = pictureSize.height();
    if (iw <= 0 || ih <= 0)
        return {};
    int x = 0;
    int y = 0;
    int w = iw;
    int h = ih;
    int aw = cw;
    int ah = ch;
    if (iw < cw) {
        x = (cw - iw) / 2;
        aw = iw;
    }
    if (ih < ch) {
        y = (ch - ih) / 2;
        ah = ih;
    }
    if (iw > aw || ih > ah) {
        const double s = std::min(double(aw) / iw, double(ah) / ih);
        w = int(iw * s);
        h = int(ih * s);
        x += (aw - w) / 2;
        y += (ah - h) / 2;
    }
    return QRect(x, y, w, h);
}

bool PictureBox::isAnimationStarted() const
{
    return m_animation && m_animation->isStarted();
}

void PictureBox::setPicture(const QByteArray& gifData)
{
    m_animation.reset();
    {
        std::scoped_lock lock(m_busy);
        m_canvas = QImage();
        m_canvasChanged = true;
        m_canvasStale = false;
    }
    m_data = QByteArray(gifData.constData(), gifData.size());
    m_pictureSize = QSize();
    update();

    const QRgb background = palette().color(QPalette::Window).rgb();
    // The first frame is decoded once to tell a still picture from an animation.
    GifComposer probe(GiflibReader::open(m_data), background);
    if (!probe.isValid() || !probe.advance())
        return;
    m_pictureSize = probe.size();
    if (probe.atEnd()) {
        std::scoped_lock lock(m_busy);
        m_canvas = probe.canvas();
        m_canvasChanged = true;
        return;
    }
    // Without a way to wake this thread the animation could never be seen: show the first
    // frame still instead.
    if (!openWakeChannel()) {
        std::scoped_lock lock(m_busy);
        m_canvas = probe.canvas();
        m_canvasChanged = true;
        return;
    }
    auto composer = std::make_unique<GifComposer>(GiflibReader::open(m_data), background);
    m_animation = std::make_unique<GifAnimation>(
        std::move(composer), [this](const QImage& canvas) { showFrame(canvas); }, *m_clock);
    m_shown = true; // as a new animation starts
    updateShown();
}

QImage PictureBox::scaled(const QImage& canvas, QSize size, bool smooth)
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

void PictureBox::showFrame(const QImage& canvas)
{
    bool direct = false;
    {
        std::scoped_lock lock(m_busy);
        direct = putDirectLocked(canvas);
        if (!direct) {
            // Into the box's own image, whose memory is used again frame after frame.
            if (m_canvas.size() == canvas.size() && m_canvas.format() == canvas.format()
                && m_canvas.bytesPerLine() == canvas.bytesPerLine() && m_canvas.isDetached())
                std::memcpy(m_canvas.bits(), canvas.constBits(), std::size_t(canvas.sizeInBytes()));
            else
                m_canvas = canvas.copy();
            m_canvasChanged = true;
            m_canvasStale = false;
        }
        ++m_framesTaken;
    }
    m_framesShown.fetch_add(1, std::memory_order_relaxed);
    m_frameTaken.notify_all();
    if (direct)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
}

bool PictureBox::putDirectLocked(const QImage& canvas)
{
    // A canvas that needs no scaling, or another pixel layout, takes the toolkit's way.
    if (!m_directAllowed || !m_painter || canvas.depth() != 32 || canvas.size() == m_directPlace.size())
        return false;
    if (!m_scaler || m_scaler->source() != canvas.size() || m_scaler->target() != m_directPlace.size())
        m_scaler = std::make_unique<AreaScaler>(canvas.size(), m_directPlace.size());
    m_scaler->scale(canvas, m_scaled);
    m_scaledSmooth = true;
    m_canvasChanged = false;
    m_canvasStale = true;
    return m_painter->put(m_directPlace.topLeft(), m_scaled);
}

void PictureBox::updateDirect()
{
    QWindow* const handle = window()->windowHandle();
    const WId id = handle && handle->handle() ? handle->winId() : 0;
    const bool seek = id != m_painterWindow;
    std::unique_ptr<WindowFramePainter> made;
    if (seek && id)
        made = WindowFramePainter::create(*handle);
    const QRect target = fitRect(size(), m_pictureSize);
    const QRect place(mapTo(window(), target.topLeft()), target.size());
    // The window's pixels are the widget's only at a device pixel ratio of 1; frames go
    // smooth-scaled, as the box draws them only at more than 16 bits a pixel.
    const bool allowed = m_seen && id && !target.isEmpty() && depth() > 16 && handle->devicePixelRatio() == 1.0;
    std::unique_ptr<WindowFramePainter> old;
    {
        std::scoped_lock lock(m_busy);
        if (seek) {
            old = std::move(m_painter);
            m_painter = std::move(made);
        }
        m_directPlace = place;
        m_directAllowed = allowed && m_painter;
    }
    m_painterWindow = id;
}

void PictureBox::takeFrame()
{
    // However many frames came since the last wake-up, one repaint shows the latest; only the
    // picture's place changes. Painted at once rather than through a posted update request:
    // this wake-up is already the frame's turn on this thread, and the request would cost
    // another pass through the event loop for every frame.
    std::uint64_t frames = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd.get(), &frames, sizeof frames);
    const QRect changed = m_target;
    repaint(changed.isEmpty() ? rect() : changed);
    emit frameChanged();
}

void PictureBox::scaleLocked(QRect target, bool smooth)
{
    if (m_canvas.size() == target.size()) {
        m_scaled = m_canvas;
    } else if (smooth && m_canvas.depth() == 32) {
        if (!m_scaler || m_scaler->source() != m_canvas.size() || m_scaler->target() != target.size())
            m_scaler = std::make_unique<AreaScaler>(m_canvas.size(), target.size());
        m_scaler->scale(m_canvas, m_scaled);
    } else {
        m_scaled = scaled(m_canvas, target.size(), smooth);
    }
    m_scaledSmooth = smooth;
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    updateDirect();
    QPainter painter(this);
    const QRect target = fitRect(size(), m_pictureSize);
    const bool smooth = depth() > 16;
    const QColor face = palette().color(QPalette::Window);
    m_target = target;
    {
        std::scoped_lock lock(m_busy);
        if ((m_canvas.isNull() && !m_canvasStale) || target.isEmpty()) {
            m_scaled = QImage();
        } else if (m_canvasChanged || m_scaled.size() != target.size() || m_scaledSmooth != smooth) {
            if (m_canvasStale && !m_canvasChanged) {
                // The latest frame went straight to the window and is only in the box's image:
                // that frame, at the new size, until the next one is scaled for it.
                m_scaled = m_scaled
                               .scaled(target.size(), Qt::IgnoreAspectRatio,
                                       smooth ? Qt::SmoothTransformation : Qt::FastTransformation)
                               .convertToFormat(QImage::Format_RGB32);
                m_scaledSmooth = smooth;
            } else {
                scaleLocked(target, smooth);
            }
            m_canvasChanged = false;
        }
        // The picture is opaque: only what it leaves of the region gets the background, so a new
        // frame's repaint writes each pixel once. Drawn under the busy mark, as the animation
        // thread scales frames into the same image.
        const QRect covered = m_scaled.isNull() ? QRect() : target;
        for (const QRect& part : event->region() - covered)
            painter.fillRect(part, face);
        if (!m_scaled.isNull())
            painter.drawImage(target.topLeft(), m_scaled);
    }
    // Started after the placement is known.
    if (m_animation)
        m_animation->start();
}

void PictureBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShown();
}

void PictureBox::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateShown();
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateDirect();
}

void PictureBox::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    updateDirect();
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // No frame may reach the native window once it is gone.
        std::unique_ptr<WindowFramePainter> old;
        {
            std::scoped_lock lock(m_busy);
            old = std::move(m_painter);
            m_directAllowed = false;
        }
        m_painterWindow = 0;
    }
    if (watched == m_watchedWindow && event->type() == QEvent::Expose) {
        // The toolkit's image of the window is older than frames put straight onto it: what an
        // expose brings back from it is painted afresh.
        std::unique_lock lock(m_busy);
        const bool stale = m_canvasStale;
        lock.unlock();
        if (stale)
            update(m_target);
    }
    if (watched == m_watchedWindow
        && (event->type() == QEvent::Expose || event->type() == QEvent::Hide
            || event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
        updateShown();
    return QWidget::eventFilter(watched, event);
}

void PictureBox::updateShown()
{
    QWindow* const handle = window()->windowHandle();
    if (handle != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = handle;
        if (m_watchedWindow)
            m_watchedWindow->installEventFilter(this);
    }
    m_seen = isVisible() && handle && handle->isExposed()
             && handle->windowStates().testFlag(Qt::WindowMinimized) == false;
    // Frames stop going to the window before the animation hears it is hidden, and may go
    // there again before it brings the picture up to date.
    updateDirect();
    if (!m_animation || m_seen == m_shown)
        return;
    m_shown = m_seen;
    std::unique_lock lock(m_busy);
    const std::uint64_t taken = m_framesTaken;
    lock.unlock();
    if (m_animation->setShown(m_shown)) {
        // Seen again: the paint that follows is to show the frame the animation is at, which
        // its thread is bringing the canvas to now.
        lock.lock();
        m_frameTaken.wait_for(lock, kCatchUpWait, [&] { return m_framesTaken != taken; });
    }
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const Qt::KeyboardModifiers keys = event->modifiers();
        const std::int32_t modifiers = (keys & Qt::ControlModifier ? 1 : 0)
                                       | (keys & Qt::ShiftModifier ? 2 : 0)
                                       | (keys & Qt::AltModifier ? 4 : 0);
        const QPoint at = event->position().toPoint();
        const std::array<std::int32_t, 3> arguments = {at.x(), at.y(), modifiers};
        const EventOutcome outcome = m_events.FireEvent(this, -1, arguments);
        if (outcome.value && *outcome.value == 0) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace tunaro
