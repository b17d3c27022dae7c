#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

namespace ui {

class Spinner;

// The button looks of the theme, chosen by a property that the style sheet matches:
// Text (the default), Filled (primary), Outlined, Danger (filled in the error colour, for
// "Borrar todo") and DangerText (a text button written in the error colour, for "Borrar").
enum class ButtonStyle { Text, Filled, Outlined, Danger, DangerText };

void setButtonStyle(QPushButton *button, ButtonStyle style);
ButtonStyle buttonStyle(const QPushButton *button);
QPushButton *makeButton(const QString &text, ButtonStyle style, QWidget *parent = nullptr,
                        const QIcon &icon = {});

// A push button at work: disabled, its text replaced by a spinner in its own foreground
// colour (white on a filled button, which keeps its fill meanwhile). The text and the
// accessible name come back when busy ends.
void setButtonBusy(QPushButton *button, bool busy);
bool isButtonBusy(const QPushButton *button);
Spinner *buttonSpinner(const QPushButton *button);

// Makes a widget's accessible name follow its tooltip, now and whenever the tooltip
// changes: icon-only controls are named by what their tooltip says.
void nameByToolTip(QWidget *widget);
// A tooltip that names the keys of the action after its text ("Buscar (Ctrl+F)"), while the
// accessible name stays the text alone. The keys themselves are the caller's to bind.
void setToolTipWithKeys(QWidget *widget, const QString &text, const QKeySequence &keys);

// A round icon-only button (title actions, the send button, a row's close button). Its
// accessible name follows its tooltip. While busy it is disabled and shows a spinner in
// the place of its icon, in the button's own foreground colour.
class IconButton : public QToolButton {
    Q_OBJECT

public:
    explicit IconButton(const QIcon &icon, const QString &toolTip, QWidget *parent = nullptr);

    // Filled: the primary colour behind a white icon (the chat's send button).
    void setFilled(bool filled);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    Spinner *spinner() const { return _spinner; }

    // Enabled when not busy; setEnabled() while busy takes effect when the work ends.
    void setWantsEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    Spinner *_spinner = nullptr;
    QIcon _icon;
    bool _busy = false;
    bool _wantsEnabled = true;
};

}  // namespace ui
