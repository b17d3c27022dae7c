/*
 * Named looks for push buttons, a busy state with a centred spinner, accessible names taken from
 * tooltips, and a round icon button. Push-button state lives in dynamic properties ("buttonStyle",
 * "filled", "busy", "idleText", "idleEnabled") that the style sheet matches, so each change to
 * them is followed by repolish(). The push-button spinner is found again by its object name, while
 * IconButton keeps its spinner and saved icon in members. A tooltip-change event filter, installed
 * at most once per widget, keeps the accessible name in step with the tooltip and strips any key
 * suffix added by setToolTipWithKeys().
 */
#include "ui/controls/buttons.h"

#include "ui/controls/spinner.h"

#include <QEvent>
#include <QStyle>

namespace ui {

namespace {

const char *styleName(ButtonStyle style)
{
    // Each enum value maps to the string that the style sheet's property selector matches.
    switch (style) {
    case ButtonStyle::Text:
        return "text";
    case ButtonStyle::Filled:
        return "filled";
    case ButtonStyle::Outlined:
        return "outlined";
    case ButtonStyle::Danger:
        return "danger";
    case ButtonStyle::DangerText:
        return "dangerText";
    }
    // Reached only for a value outside the enum, which then looks like Text.
    return "text";
}

// Style sheet rules keyed on dynamic properties are applied when the widget is polished, so a
// property change shows only after this unpolish and polish.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Holds the bare tooltip text that setToolTipWithKeys() stored, so the key suffix can be stripped
// again later.
constexpr const char *kNameProperty = "ruridoToolTipName";

// The tooltip, without the keys that setToolTipWithKeys() put after the text.
QString nameFor(const QWidget *widget)
{
    // With the name "Buscar" and the tooltip "Buscar (Ctrl+F)" this returns "Buscar". A tooltip
    // later set to something that does not begin with name + " (" comes back whole.
    const QString tip = widget->toolTip();
    const QString name = widget->property(kNameProperty).toString();
    return !name.isEmpty() && tip.startsWith(name + QStringLiteral(" (")) ? name : tip;
}

// Keeps the accessible name equal to the tooltip.
class ToolTipNamer : public QObject {
public:
    // nameByToolTip() looks for this object name so that a widget never gets a second filter.
    explicit ToolTipNamer(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("ruridoToolTipNamer")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange) {
            auto *w = static_cast<QWidget *>(watched);
            w->setAccessibleName(nameFor(w));
        }
        // The event is only observed, never consumed, so the widget still handles its tooltip
        // change.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void setButtonStyle(QPushButton *button, ButtonStyle style)
{
    button->setProperty("buttonStyle", QString::fromLatin1(styleName(style)));
    // The older flag, still read by the style sheet and by screens.
    button->setProperty("filled", style == ButtonStyle::Filled);
    repolish(button);
}

// Text is not in the loop: "text", an empty or an unknown value falls through to the older flag,
// so a button that has only "filled" set reads as Filled.
ButtonStyle buttonStyle(const QPushButton *button)
{
    const QString name = button->property("buttonStyle").toString();
    for (ButtonStyle s : {ButtonStyle::Filled, ButtonStyle::Outlined, ButtonStyle::Danger, ButtonStyle::DangerText}) {
        if (name == QLatin1String(styleName(s)))
            return s;
    }
    return button->property("filled").toBool() ? ButtonStyle::Filled : ButtonStyle::Text;
}

QPushButton *makeButton(const QString &text, ButtonStyle style, QWidget *parent, const QIcon &icon)
{
    auto *button = new QPushButton(icon, text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // In a dialog the button does not become the default one on focus, so Enter does not press it.
    button->setAutoDefault(false);
    if (!icon.isNull())
        button->setIconSize(QSize(18, 18));
    setButtonStyle(button, style);
    return button;
}

void setButtonBusy(QPushButton *button, bool busy)
{
    // A second busy call would otherwise store the empty busy text as "idleText" and lose the real
    // label.
    if (busy == isButtonBusy(button))
        return;
    Spinner *spinner = buttonSpinner(button);
    if (busy) {
        button->setProperty("idleText", button->text());
        // The enabled state at the start is what returns when busy ends, so any setEnabled() made
        // while busy is overwritten.
        button->setProperty("idleEnabled", button->isEnabled());
        // The name stays while the text gives way to the spinner.
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(button->text());
        if (!spinner) {
            // The spinner is sized from the button height and bounded to 16..24: 40 px gives 16,
            // 44 gives 20, and 56 or more gives 24. It is created once and found again later by
            // its object name.
            spinner = new Spinner(qBound(16, button->height() - 24, 24), button);
            spinner->setObjectName(QStringLiteral("ruridoButtonSpinner"));
            spinner->setTone(Spinner::Tone::ParentForeground);
        }
        button->setText(QString());
        button->setProperty("busy", true);
        button->setEnabled(false);
        repolish(button);
        // In the middle, also when the button is laid out again while it works.
        spinner->setCentered(true);
        spinner->show();
        spinner->raise();
    } else {
        if (spinner)
            spinner->hide();
        button->setProperty("busy", false);
        button->setText(button->property("idleText").toString());
        button->setEnabled(button->property("idleEnabled").toBool());
        repolish(button);
    }
}

bool isButtonBusy(const QPushButton *button)
{
    return button->property("busy").toBool();
}

// Returns null until the button has been busy once, because the spinner is created lazily.
Spinner *buttonSpinner(const QPushButton *button)
{
    return button->findChild<Spinner *>(QStringLiteral("ruridoButtonSpinner"), Qt::FindDirectChildrenOnly);
}

void nameByToolTip(QWidget *widget)
{
    widget->setAccessibleName(nameFor(widget));
    // The filter is parented to the widget, so it is deleted with it. Repeated calls only refresh
    // the name.
    if (!widget->findChild<QObject *>(QStringLiteral("ruridoToolTipNamer"), Qt::FindDirectChildrenOnly))
        widget->installEventFilter(new ToolTipNamer(widget));
}

void setToolTipWithKeys(QWidget *widget, const QString &text, const QKeySequence &keys)
{
    // The bare text is stored before the tooltip changes so that nameFor(), run from a
    // ToolTipNamer on ToolTipChange, already strips the new suffix.
    widget->setProperty(kNameProperty, text);
    // With empty keys the tooltip is the text alone, and nameFor() then returns it unchanged.
    const QString shown = keys.isEmpty()
        ? text
        : text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
    widget->setToolTip(shown);
    widget->setAccessibleName(text);
}

IconButton::IconButton(const QIcon &icon, const QString &toolTip, QWidget *parent)
    : QToolButton(parent), _icon(icon)
{
    setProperty("iconButton", true);
    setIcon(icon);
    setIconSize(QSize(24, 24));
    setToolTip(toolTip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Called after setToolTip() so the name starts from the tooltip just set.
    nameByToolTip(this);
}

void IconButton::setFilled(bool filled)
{
    setProperty("filled", filled);
    repolish(this);
}

void IconButton::setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    if (busy) {
        // The icon is read again here, so an icon set after construction comes back when busy
        // ends.
        _icon = icon();
        if (!_spinner) {
            // The spinner is four pixels smaller than the icon, at least 16. With the 24 px icon
            // it is 20.
            _spinner = new Spinner(qMax(16, iconSize().width() - 4), this);
            _spinner->setTone(Spinner::Tone::ParentForeground);
        }
        setIcon(QIcon());
        setProperty("busy", true);
        // The base setEnabled() is called so that _wantsEnabled keeps what the caller asked for,
        // and that value is applied when busy ends.
        QToolButton::setEnabled(false);
        repolish(this);
        placeSpinner();
        _spinner->show();
    } else {
        if (_spinner)
            _spinner->hide();
        setIcon(_icon);
        setProperty("busy", false);
        QToolButton::setEnabled(_wantsEnabled);
        repolish(this);
    }
}

void IconButton::setWantsEnabled(bool enabled)
{
    // While busy the value is only recorded, and setBusy(false) applies it.
    _wantsEnabled = enabled;
    if (!_busy)
        QToolButton::setEnabled(enabled);
}

void IconButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    // Keeps the spinner centred after every size change.
    placeSpinner();
}

void IconButton::placeSpinner()
{
    if (_spinner)
        _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

}  // namespace ui
