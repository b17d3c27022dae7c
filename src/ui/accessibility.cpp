/*
 * Gives assistive technology a description of painted widgets that the stock interfaces cannot
 * describe. toolkitFactory matches the class name it is given against the meta-object names of the
 * toolkit classes. It wraps glow buttons and list rows in PressableAccessible, and dialogs and
 * sheets in OverlayAccessible. Any other name goes to the message body factory, then the swipe
 * list factory. installAccessibleFactories registers the factory with Qt only once per process.
 */
#include "ui/accessibility.h"

#include "ui/content/message_body_view.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/lists/list_row.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

#include <functional>
#include <utility>

namespace ui {

namespace {

// A painted control that a user presses: named by its accessible name (or its tooltip),
// with a "Press" action while it is enabled.
class PressableAccessible : public QAccessibleWidget {
public:
    // press runs for the Press action, key is the only key binding reported for it, and more
    // adjusts the state after the base state is computed.
    PressableAccessible(QWidget *widget, QAccessible::Role role, std::function<void()> press, QString key,
                        std::function<void(QAccessible::State &)> more = {})
        : QAccessibleWidget(widget, role), _press(std::move(press)), _key(std::move(key)), _more(std::move(more))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // A control with only a tooltip, such as an icon-only button, is named by that
            // tooltip.
            return name.isEmpty() ? widget()->toolTip() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The control is reported as focusable whatever its focus policy.
        s.focusable = true;
        if (_more)
            _more(s);
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Press goes first in the list, and only while the widget is enabled; a disabled control
        // offers no Press.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &actionName) override
    {
        // A Press request on a disabled widget falls through to the base class and does not run
        // press.
        if (actionName == pressAction() && widget()->isEnabled()) {
            _press();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        // The key is only a description given to clients; nothing here binds it.
        if (actionName == pressAction())
            return {_key};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    std::function<void()> _press;
    QString _key;
    std::function<void(QAccessible::State &)> _more;
};

// A dialog or sheet: a dialog role named by its title.
class OverlayAccessible : public QAccessibleWidget {
public:
    explicit OverlayAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override
    {
        // No fallback is used, so a sheet made with an empty title gets an empty name.
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

template <typename T>
bool is(const QString &className)
{
    // The name must match exactly, so a subclass with its own meta-object is not matched by its
    // base's name.
    return className == QLatin1String(T::staticMetaObject.className());
}

QAccessibleInterface *toolkitFactory(const QString &className, QObject *object)
{
    // Non-widgets get null, leaving them to other factories.
    if (!object || !object->isWidgetType())
        return nullptr;
    if (is<GlowIconButton>(className)) {
        auto *button = static_cast<GlowIconButton *>(object);
        // The class-name match above is what the static_cast relies on.
        return new PressableAccessible(
            button, QAccessible::Button, [button] { button->click(); }, QStringLiteral("Space"),
            [button](QAccessible::State &s) { s.pressed = button->isDown(); });
    }
    if (is<ListRow>(className)) {
        auto *row = static_cast<ListRow *>(object);
        // Pressing the row emits clicked directly rather than simulating a mouse press.
        return new PressableAccessible(
            row, QAccessible::ListItem, [row] { Q_EMIT row->clicked(); }, QStringLiteral("Return"),
            [row](QAccessible::State &s) {
                s.selectable = true;
                s.selected = row->isSelected();
            });
    }
    if (is<Dialog>(className) || is<BottomSheet>(className))
        return new OverlayAccessible(static_cast<QWidget *>(object));
    // These two factories are consulted only for names not matched above.
    if (QAccessibleInterface *body = messageBodyAccessibleFactory(className, object))
        return body;
    // Returns null when nothing matches, and Qt then uses its own interfaces.
    return swipeListAccessibleFactory(className, object);
}

}  // namespace

void installAccessibleFactories()
{
    // A function-local static runs its initialiser once, so repeated calls never install the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(toolkitFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace ui
