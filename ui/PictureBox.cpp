#include "ui/PictureBox.h"

#include "picture/GifAnimation.h"
#include "picture/GifComposer.h"
#include "picture/GiflibReader.h"
#include "ui/ScaledFrame.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <array>
#include <cstdint>

namespace tunaro {

PictureBox::PictureBox(EventSink& events, QWidget* parent)
    : QWidget(parent), m_events(events), m_clock(&AnimationClock::system())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_wake, &WakeChannel::woken, this, &PictureBox::takeFrame);
    connect(&m_watch, &VisibilityWatch::seenUpdated, this, &PictureBox::updateDirect);
    connect(&m_watch, &VisibilityWatch::windowExposed, this, &PictureBox::repaintIfWindowIsBehind);
    connect(&m_watch, &VisibilityWatch::surfaceAboutToGo, this, [this] { m_frames.direct().drop(); });
}

PictureBox::~PictureBox()
{
    // The animation thread hands frames to this box: it has to end before anything goes.
    m_watch.setAnimation(nullptr);
    m_animation.reset();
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

QImage PictureBox::scaled(const QImage& canvas, QSize size, bool smooth)
{
    return ScaledFrame::scaled(canvas, size, smooth);
}

bool PictureBox::isAnimationStarted() const
{
    return m_animation && m_animation->isStarted();
}

void PictureBox::setPicture(const QByteArray& gifData)
{
    m_watch.setAnimation(nullptr);
    m_animation.reset();
    m_frames.setCanvas(QImage());
    m_data = QByteArray(gifData.constData(), gifData.size());
    m_pictureSize = QSize();
    update();

    const QRgb background = palette().color(QPalette::Window).rgb();
    // The first frame is decoded once to tell a still picture from an animation.
    GifComposer probe(GiflibReader::open(m_data), background);
    if (!probe.isValid() || !probe.advance())
        return;
    m_pictureSize = probe.size();
    // Without a way to wake this thread an animation could never be seen: the first frame
    // shows still instead.
    if (probe.atEnd() || !m_wake.open()) {
        m_frames.setCanvas(probe.canvas());
        return;
    }
    auto composer = std::make_unique<GifComposer>(GiflibReader::open(m_data), background);
    m_animation = std::make_unique<GifAnimation>(
        std::move(composer), [this](const QImage& canvas) { showFrame(canvas); }, *m_clock);
    m_watch.setAnimation(m_animation.get());
    m_watch.update();
}

void PictureBox::showFrame(const QImage& canvas)
{
    if (!m_frames.take(canvas))
        m_wake.wake();
}

void PictureBox::updateDirect()
{
    QWindow* const handle = window()->windowHandle();
    const QRect target = fitRect(size(), m_pictureSize);
    const QRect place(mapTo(window(), target.topLeft()), target.size());
    // Frames go smooth-scaled, as the box draws them only at more than 16 bits a pixel.
    m_frames.direct().retarget(handle, place, m_watch.isSeen() && !target.isEmpty() && depth() > 16);
}

void PictureBox::takeFrame()
{
    // However many frames came since the last wake-up, one repaint shows the latest; only the
    // picture's place changes. Painted at once: this wake-up is already the frame's turn on
    // this thread, and a posted update request would cost another pass through the event loop.
    const QRect changed = m_target;
    repaint(changed.isEmpty() ? rect() : changed);
    emit frameChanged();
}

void PictureBox::repaintIfWindowIsBehind()
{
    // The toolkit's image of the window is older than frames put straight onto it: what an
    // expose brings back from it is painted afresh.
    if (m_frames.isNewestOnlyOnWindow())
        update(m_target);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    updateDirect();
    QPainter painter(this);
    const QRect target = fitRect(size(), m_pictureSize);
    m_target = target;
    m_frames.paint(painter, event->region(), target, depth() > 16, palette().color(QPalette::Window));
    // Started after the placement is known.
    if (m_animation)
        m_animation->start();
}

void PictureBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_watch.update();
}

void PictureBox::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_watch.update();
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
