#include "ui/MainWindow.h"

#include "assets/Assets.h"
#include "ui/AccessibleInterfaces.h"
#include "ui/ButtonControl.h"
#include "ui/CommonDlg.h"
#include "ui/EditBoxControl.h"
#include "ui/LabelControl.h"
#include "ui/PictureBox.h"
#include "ui/WindowPlacement.h"
#include "x11/FrameExtents.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QScreen>

#include <memory>
#include <new>

namespace tunaro {

namespace {

// Device pixels to the logical pixel on the screen the window is placed on (the primary one).
qreal screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// A window manager answers a request for its frame's margins, or frames a window, within
// milliseconds.
constexpr std::chrono::milliseconds frameAnswerWait{200};
} // namespace

MainWindow* MainWindow::create(const WindowDescription& description, EventSink& events)
{
    installAccessibleInterfaces();
    try {
        std::unique_ptr<MainWindow> window(new MainWindow(description, events));
        if (!window->buildControls())
            return nullptr;
        return window.release();
    } catch (const std::bad_alloc&) {
        return nullptr; // memory for the window or a control could not be had
    }
}

MainWindow::MainWindow(const WindowDescription& description, EventSink& events)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint),
      m_description(description), m_events(events),
      m_drops(*this, [this](const QString& path) { m_events.FileDropped(path); })
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(description.title);
    setWindowIcon(programIcon());
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setAcceptDrops(true);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // Controls first (the picture box stops its animation), then the native window, and only
    // then the sink hears that the window is gone.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    destroy();
    m_events.WindowDestroyed();
}

bool MainWindow::buildControls()
{
    const auto& controls = m_description.controls;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        QWidget* widget = buildControl(*it);
        if (!widget)
            return false;
        widget->setObjectName(it->name);
        widget->setGeometry(it->place);
        widget->hide();
    }
    // Description order from the top: raising in reverse leaves the first control on top.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        control<QWidget>(it->name)->raise();

    for (const LabelOf& pair : m_description.labels) {
        auto* label = control<QLabel>(pair.label);
        QWidget* named = control<QWidget>(pair.control);
        if (!label || !named)
            return false; // the description names a label or a control it does not have
        label->setBuddy(named);
    }

    for (const QString& name : m_description.tabOrder()) {
        QWidget* widget = control<QWidget>(name);
        widget->setFocusPolicy(Qt::StrongFocus);
        m_tabOrder.emplace_back(widget);
    }
    for (std::size_t i = 1; i < m_tabOrder.size(); ++i)
        setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);
    if (!m_tabOrder.empty())
        m_tabOrder.front()->setFocus(Qt::TabFocusReason);

    qApp->installEventFilter(this);
    return true;
}

QWidget* MainWindow::buildControl(const ControlDescription& description)
{
    switch (description.kind) {
    case ControlKind::Label:
        return new LabelControl(description.text, this);
    case ControlKind::EditBox: {
        auto* box = new EditBoxControl(this);
        box->writeText(description.text);
        // A file dragged over the box is the window's to take, not text to insert.
        box->setAcceptDrops(false);
        if (!description.tabStop)
            box->setFocusPolicy(Qt::ClickFocus);
        return box;
    }
    case ControlKind::Button: {
        auto* button = new ButtonControl(description.text, this);
        if (!description.tabStop)
            button->setFocusPolicy(Qt::ClickFocus);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { m_events.FireEvent(button, 0, {}); });
        return button;
    }
    case ControlKind::PictureBox: {
        auto* box = new PictureBox(m_events, this);
        box->setFocusPolicy(Qt::NoFocus);
        box->setPicture(animatedPicture());
        box->setAccessibleName(animatedPictureName());
        box->setAccessibleDescription(animatedPictureDescription());
        return box;
    }
    case ControlKind::CommonDialog: {
        auto* dialog = new CommonDlg(this);
        dialog->settings().filter = m_description.dialogFilter;
        return dialog;
    }
    }
    return nullptr; // a kind this window cannot build
}

void MainWindow::showControls()
{
    for (const ControlDescription& description : m_description.controls) {
        if (description.visible && description.kind != ControlKind::CommonDialog)
            control<QWidget>(description.name)->show();
    }
}

void MainWindow::showAtPlace()
{
    makeAtPlace();
    showNormal();
    activateWindow();
}

void MainWindow::makeAtPlace()
{
    if (m_madeAtPlace)
        return;
    m_madeAtPlace = true;
    // A window manager that states no margins, not even when asked, and takes the place a
    // window has when it is made as its frame's corner, honouring no later move (weston's, for
    // XWayland), gets the margins measured before the native window is made there.
    const qreal scale = screenScale();
    const std::optional<QMargins> measured = FrameExtents::probe(
        QSize(qRound(m_description.outerSize.width() * scale), qRound(m_description.outerSize.height() * scale)),
        frameAnswerWait);
    placeInFrame(measured, measured ? PlaceOf::FrameCorner : PlaceOf::ClientArea);
    winId();
    // Asked before mapping, the window manager tells its frame's margins, and the window is
    // mapped at its final place and size. With none measured or told, the client area has the
    // outer size and is centred itself.
    if (!measured) {
        if (const auto frame = FrameExtents::request(*this, frameAnswerWait))
            placeInFrame(frame);
    }
}

void MainWindow::placeInFrame(const std::optional<QMargins>& frame, PlaceOf place)
{
    m_placedInFrame = frame.has_value();
    // The client rectangle is set, not the frame's: where the window manager puts the frame
    // then follows from its own margins, with nothing guessed on this side. One that takes the
    // place as its frame's corner, whatever the window's gravity says, is given that corner.
    // The margins are device pixels (X11 knows no other), so the place is worked out in those.
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(scaledClientAreaPlace(screen ? screen->geometry() : QRect(), screenScale(),
                                      m_description.outerSize, m_description.clientAreaNeeded(), frame,
                                      place == PlaceOf::FrameCorner));
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // Margins stated only after mapping: the window is placed once more, this time in its
    // frame. Later changes (another theme, say) leave the place and size the user may have
    // chosen meanwhile.
    if (!m_placedInFrame && FrameExtents::changedBy(eventType, message)) {
        if (const auto frame = FrameExtents::current(*this)) {
            m_placedInFrame = true;
            QMetaObject::invokeMethod(this, [this, frame] { placeInFrame(frame); }, Qt::QueuedConnection);
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        QMetaObject::invokeMethod(this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); },
                                  Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Not accepted, the drag shows the "no drop" cursor over the window.
    if (m_drops.allows(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_drops.allows(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (m_drops.drop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::moveFocus(bool forward)
{
    std::vector<QWidget*> stops;
    for (const auto& widget : m_tabOrder) {
        if (widget && widget->isVisible() && widget->isEnabled())
            stops.push_back(widget);
    }
    if (stops.empty())
        return;
    const auto n = static_cast<std::ptrdiff_t>(stops.size());
    const auto found = std::find(stops.begin(), stops.end(), focusWidget());
    std::ptrdiff_t next;
    if (found == stops.end())
        next = forward ? 0 : n - 1;
    else
        next = ((found - stops.begin()) + (forward ? 1 : n - 1)) % n;
    stops[static_cast<std::size_t>(next)]->setFocus(forward ? Qt::TabFocusReason
                                                            : Qt::BacktabFocusReason);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto held = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    switch (key->key()) {
    case Qt::Key_Tab:
        moveFocus(!(held & Qt::ShiftModifier));
        return true;
    case Qt::Key_Backtab:
        moveFocus(false);
        return true;
    case Qt::Key_Escape:
        if (held)
            return false;
        close();
        return true;
    default:
        return false;
    }
}

} // namespace tunaro
