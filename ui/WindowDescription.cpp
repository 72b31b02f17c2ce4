/*
 * Looks up controls and event bindings in a window description, derives its tab order and the
 * client area its controls need, and builds the program's one window description on first use as a
 * function-local static. Lookups scan in description order and return the first match or null, so
 * a duplicated name or binding resolves to its earliest entry.
 */
#include "ui/WindowDescription.h"

#include "ui/ControlNames.h"

#include <algorithm>

namespace tunaro {

const ControlDescription* WindowDescription::control(const QString& name) const
{
    for (const ControlDescription& c : controls) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const EventBinding* WindowDescription::binding(const QString& controlName, int eventNumber) const
{
    for (const EventBinding& b : bindings) {
        if (b.controlName == controlName && b.eventNumber == eventNumber)
            return &b;
    }
    return nullptr;
}

std::vector<QString> WindowDescription::tabOrder() const
{
    std::vector<const ControlDescription*> stops;
    // Walking backwards puts later-described controls first, and the stable sort keeps that order
    // among equal tab positions; with every position 0, as in the main window, the order is
    // PathBox, OpenButton, PlayButton, PauseButton, ResumeButton.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        // The dialog control is never shown, whatever its visible setting says.
        if (it->visible && it->tabStop && it->kind != ControlKind::CommonDialog)
            stops.push_back(&*it);
    }
    std::stable_sort(stops.begin(), stops.end(), [](auto* a, auto* b) {
        return a->tabPosition < b->tabPosition;
    });
    std::vector<QString> names;
    for (const ControlDescription* c : stops)
        names.push_back(c->name);
    return names;
}

QSize WindowDescription::clientAreaNeeded() const
{
    QSize needed(0, 0);
    for (const ControlDescription& c : controls) {
        // Only the dialog control is left out, hidden controls still count; for the main window
        // the open button's right edge 320+48 and the picture box's bottom 144+72 give 368x216.
        if (c.kind != ControlKind::CommonDialog)
            needed = needed.expandedTo(QSize(c.place.x() + c.place.width(), c.place.y() + c.place.height()));
    }
    return needed;
}

const WindowDescription& mainWindowDescription()
{
    static const WindowDescription description = [] {
        WindowDescription d;
        d.title = QStringLiteral("Tunaro");
        d.outerSize = QSize(380, 250);
        d.storedPlace = QPoint(50, 50);
        using K = ControlKind;
        namespace N = ControlName;
        d.controls = {
            {N::Signature, K::Label, QRect(320, 184, 40, 24), QStringLiteral("-Oravek"), true, false, 0},
            {N::Picture, K::PictureBox, QRect(112, 144, 184, 72), {}, true, false, 0},
            {N::OpenDialog, K::CommonDialog, QRect(184, 16, 32, 24), {}, true, false, 0},
            {N::ResumeButton, K::Button, QRect(256, 112, 56, 24), QStringLiteral("继续"), true, true, 0},
            {N::PauseButton, K::Button, QRect(160, 112, 56, 24), QStringLiteral("暂停"), true, true, 0},
            {N::PlayButton, K::Button, QRect(48, 112, 64, 24), QStringLiteral("播放"), true, true, 0},
            {N::OpenButton, K::Button, QRect(320, 56, 48, 24), QStringLiteral("打开"), true, true, 0},
            {N::PathBox, K::EditBox, QRect(64, 48, 248, 32), {}, true, true, 0},
            {N::MusicLabel, K::Label, QRect(8, 48, 56, 32), QStringLiteral("音乐选择"), true, false, 0},
        };
        d.labels = {{N::MusicLabel, N::PathBox}};
        // Event -1 on the picture box is the left-button press PictureBox fires with x, y and
        // modifiers; the buttons bind their event 0.
        d.bindings = {
            {N::Picture, -1, Handler::PictureBoxPressed},
            {N::OpenButton, 0, Handler::OpenClicked},
            {N::PlayButton, 0, Handler::PlayClicked},
            {N::PauseButton, 0, Handler::PauseClicked},
            {N::ResumeButton, 0, Handler::ResumeClicked},
        };
        d.dialogFilter = QStringLiteral("音频文件（*.mp3）|*.mp3|");
        return d;
    }();
    return description;
}

} // namespace tunaro
