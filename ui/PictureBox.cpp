#include "PictureBox.h"

#include "GifAnimation.h"
#include "GifComposer.h"
#include "GiflibReader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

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
        m_scaled = QImage();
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
        return;
    }
    // Without a way to wake this thread the animation could never be seen: show the first
    // frame still instead.
    if (!openWakeChannel()) {
        std::scoped_lock lock(m_busy);
        m_canvas = probe.canvas();
        return;
    }
    auto composer = std::make_unique<GifComposer>(GiflibReader::open(m_data), background);
    m_animation = std::make_unique<GifAnimation>(
        std::move(composer), [this](const QImage& canvas) { showFrame(canvas); }, *m_clock);
}

QImage PictureBox::scaled(const QImage& canvas, QSize size, bool smooth)
{
    if (canvas.isNull() || size.isEmpty())
        return {};
    if (canvas.size() == size)
        return canvas;
    return canvas.scaled(size, Qt::IgnoreAspectRatio,
                         smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

void PictureBox::showFrame(const QImage& canvas)
{
    QRect target;
    bool smooth = true;
    {
        std::scoped_lock lock(m_busy);
        target = m_target;
        smooth = m_smooth;
    }
    // Copied and scaled here, off the user-interface thread and outside the busy mark; the
    // copy shares nothing with the composer's canvas, which this thread goes on drawing into.
    QImage shown = canvas.copy();
    QImage shownScaled = scaled(shown, target.size(), smooth);
    {
        std::scoped_lock lock(m_busy);
        m_canvas.swap(shown);
        if (target == m_target && smooth == m_smooth) {
            m_scaled.swap(shownScaled);
            m_scaledSmooth = smooth;
        } else {
            m_scaled = QImage();
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
}

void PictureBox::takeFrame()
{
    // However many frames came since the last wake-up, one repaint shows the latest; only the
    // picture's place changes.
    std::uint64_t frames = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd.get(), &frames, sizeof frames);
    QRect changed;
    {
        std::scoped_lock lock(m_busy);
        changed = m_target;
    }
    update(changed.isEmpty() ? rect() : changed);
    emit frameChanged();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));

    const QRect target = fitRect(size(), m_pictureSize);
    const bool smooth = depth() > 16;
    {
        std::scoped_lock lock(m_busy);
        m_target = target;
        m_smooth = smooth;
        if (!m_canvas.isNull() && !target.isEmpty()) {
            if (m_scaled.size() != target.size() || m_scaledSmooth != smooth) {
                m_scaled = scaled(m_canvas, target.size(), smooth);
                m_scaledSmooth = smooth;
            }
            painter.drawImage(target.topLeft(), m_scaled);
        }
    }
    // Started after the placement is known, so the first frame is scaled to it at once.
    if (m_animation)
        m_animation->start();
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
