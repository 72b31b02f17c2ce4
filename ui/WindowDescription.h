#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace tunaro {

enum class ControlKind { Label, EditBox, Button, PictureBox, CommonDialog };

// The handlers a binding can name; PlayerActions runs them.
enum class Handler { OpenClicked, PlayClicked, PauseClicked, ResumeClicked, PictureBoxPressed };

struct ControlDescription {
    QString name; // also the control's objectName, which is how bindings find it
    ControlKind kind = ControlKind::Label;
    QRect place;  // outer rectangle in the window's client area
    QString text;
    bool visible = true;
    bool tabStop = false;
    int tabPosition = 0;
};

struct EventBinding {
    QString controlName;
    int eventNumber = 0; // 0 and up: events of the control's kind; -1: left button pressed
    Handler handler = Handler::OpenClicked;
};

// A label and the control it names, for screen readers: they read the control by the label's
// text, and tell that the one labels the other.
struct LabelOf {
    QString label;
    QString control;
};

// A window and its controls as data. Controls are listed in description order: the first is
// stacked on top, and the last is created first.
struct WindowDescription {
    QString title;
    QSize outerSize;   // frame and title bar included
    QPoint storedPlace; // kept for completeness; the window is centred instead
    std::vector<ControlDescription> controls;
    std::vector<EventBinding> bindings;
    std::vector<LabelOf> labels;
    QString dialogFilter; // filter setting of the window's open-file dialog control

    const ControlDescription* control(const QString& name) const;
    const EventBinding* binding(const QString& controlName, int eventNumber) const;
    // Visible tab stops sorted by tab position; among equal positions the control later in
    // description order comes first.
    std::vector<QString> tabOrder() const;
    // The client area that shows every control whole: from its top-left corner to the
    // farthest right and bottom edge of a control that can be shown.
    QSize clientAreaNeeded() const;
};

// The program's one window.
const WindowDescription& mainWindowDescription();

} // namespace tunaro
