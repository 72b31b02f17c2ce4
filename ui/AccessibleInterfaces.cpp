/*
 * Gives three of the window's widget classes their own accessibility interfaces by registering one
 * factory with the toolkit. The factory matches the queried class name exactly against MainWindow,
 * LabelControl and PictureBox and returns nullptr for anything else. A function-local static makes
 * sure the factory is installed once per process.
 */
#include "ui/AccessibleInterfaces.h"

#include "ui/AccessibleLabel.h"
#include "ui/LabelControl.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"

#include <QAccessibleWidget>

namespace tunaro {

namespace {

class AccessiblePicture : public QAccessibleWidget {
public:
    explicit AccessiblePicture(PictureBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

    QAccessible::Role role() const override
    {
        // The role is read on every query, so it follows the picture's animation state at the
        // moment of asking; the Graphic passed to the constructor is only the initial value.
        return static_cast<const PictureBox*>(widget())->isAnimated() ? QAccessible::Animation
                                                                      : QAccessible::Graphic;
    }
};

// Asked for each class of an object's chain, most derived first; an interface given here is
// kept by the toolkit until the object goes.
QAccessibleInterface* accessibleInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String(MainWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<MainWindow*>(object), QAccessible::Window);
    if (className == QLatin1String(LabelControl::staticMetaObject.className()))
        return new AccessibleLabel(static_cast<LabelControl*>(object));
    if (className == QLatin1String(PictureBox::staticMetaObject.className()))
        return new AccessiblePicture(static_cast<PictureBox*>(object));
    // With nullptr, the next class of the chain, or the toolkit's own interface, answers instead.
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // The static's initializer runs once, even across threads, so repeated calls never register
    // the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleInterface);
        return true;
    }();
    (void)installed;
}

} // namespace tunaro
