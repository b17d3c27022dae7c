#include "ui/accessibility.h"

#include "ui/bottom_sheet.h"
#include "ui/dialog.h"
#include "ui/glow_icon_button.h"
#include "ui/list_row.h"
#include "ui/swipe_list.h"

#include <QAccessibleWidget>

namespace ui {

namespace {

// A dialog or sheet: a dialog role named by its title.
class OverlayAccessible : public QAccessibleWidget {
public:
    explicit OverlayAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

template <typename T>
bool is(const QString &className)
{
    return className == QLatin1String(T::staticMetaObject.className());
}

QAccessibleInterface *toolkitFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (is<GlowIconButton>(className))
        return new GlowIconButtonAccessible(widget);
    if (is<ListRow>(className))
        return new ListRowAccessible(widget);
    if (is<Dialog>(className) || is<BottomSheet>(className))
        return new OverlayAccessible(widget);
    return swipeListAccessibleFactory(className, object);
}

}  // namespace

void installAccessibleFactories()
{
    static const bool installed = [] {
        QAccessible::installFactory(toolkitFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace ui
