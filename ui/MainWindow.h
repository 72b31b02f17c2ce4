#pragma once

#include "ui/EventSink.h"
#include "ui/WindowDescription.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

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
// A drag of one local file may be dropped anywhere on the window; the sink gets its path.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window and its controls, all hidden. Null if the window or a control cannot be
    // built. The window deletes itself when it is closed; the caller owns it until then.
    static MainWindow* create(const WindowDescription& description, EventSink& events);
    ~MainWindow() override;

    // Shows every control whose visible setting is on, activating nothing.
    void showControls();
    // Shows the window centred on the primary screen with its outer size, frame included. The
    // frame's margins are asked of the window manager before the window is mapped; one that
    // does not answer gives them a little later, and the size is put right then.
    void showAtPlace();
    // Where the frame's top-left corner goes: centred on the whole primary screen.
    QPoint centredPlace() const;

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

private:
    MainWindow(const WindowDescription& description, EventSink& events);
    bool buildControls();
    QWidget* buildControl(const ControlDescription& description);
    void moveFocus(bool forward);
    void correctOuterSize();
    // The one local file a drag carries; empty when it carries anything else.
    static QString droppedFile(const QMimeData* data);

    const WindowDescription& m_description;
    EventSink& m_events;
    std::vector<QPointer<QWidget>> m_tabOrder;
    QTimer m_frameTimer; // polls for the window manager's frame margins after showing
    int m_frameChecks = 0;
};

} // namespace tunaro
