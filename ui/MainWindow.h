#pragma once

#include "ui/DropCheck.h"
#include "ui/EventSink.h"
#include "ui/WindowDescription.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace tunaro {

// The program's only window, built from a WindowDescription. It owns its controls, hands their
// events to the EventSink, looks at every key press meant for it or its controls before they
// do (Tab / Shift+Tab cycle the focus, Escape closes), and deletes itself when closed, telling
// the sink once its native window is gone. User-interface thread only.
//
// A drag of one local file, not a folder, may be dropped anywhere on the window; the sink gets
// its path (DropCheck: once it is known not to be a folder, off the user-interface thread).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window and its controls, all hidden. Null if the window or a control cannot be
    // built. The window deletes itself when it is closed; the caller owns it until then.
    static MainWindow* create(const WindowDescription& description, EventSink& events);
    ~MainWindow() override;

    // Shows every control whose visible setting is on, activating nothing.
    void showControls();
    // Shows the window with its frame centred on the whole primary screen, at its outer size
    // where the frame leaves the controls their room, and larger where it does not (see
    // clientAreaPlace). The frame's margins are asked of the window manager before the window
    // is mapped; one that states them only once the window is framed has the window put right
    // then. One that states none has them measured (FrameExtents::probe); where even that
    // cannot be done, the client area keeps the outer size.
    void showAtPlace();
    // Makes the native window, not yet mapped, at the place and size showAtPlace() shows it at
    // (which calls it first). Nothing may make the native window before: a window manager
    // that states no margins (weston's) takes a place given after the window is made as a
    // place of its own.
    void makeAtPlace();

    template <class Control>
    Control* control(const QString& name) const
    {
        return findChild<Control*>(name, Qt::FindDirectChildrenOnly);
    }
    const std::vector<QPointer<QWidget>>& tabOrder() const { return m_tabOrder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    // The window has no maximised state: a window manager that maximises it anyway (on another
    // program's request) is asked at once to put it back.
    void changeEvent(QEvent* event) override;

private:
    MainWindow(const WindowDescription& description, EventSink& events);
    bool buildControls();
    QWidget* buildControl(const ControlDescription& description);
    void moveFocus(bool forward);
    // What the window manager takes a new window's place to be: the client area's corner (what
    // the window says with Qt's static gravity, for a frame the window manager states), or the
    // frame's outer corner (how weston's reads it, stating no frame).
    enum class PlaceOf { ClientArea, FrameCorner };
    void placeInFrame(const std::optional<QMargins>& frame, PlaceOf place = PlaceOf::ClientArea);

    const WindowDescription& m_description;
    EventSink& m_events;
    std::vector<QPointer<QWidget>> m_tabOrder;
    bool m_placedInFrame = false; // placed from margins stated by the window manager or measured
    bool m_madeAtPlace = false;
    DropCheck m_drops; // its lookups deliver to this window
};

} // namespace tunaro
