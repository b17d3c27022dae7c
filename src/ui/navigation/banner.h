#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace ui {

class IconLabel;

// A strip at the top of a page: a leading icon, a text (plain) and action buttons at the
// end. The icon is painted afresh each time, so a theme-coloured glyph follows the theme.
class Banner : public QFrame {
    Q_OBJECT

public:
    enum class ActionStyle { Text, Filled };

    explicit Banner(QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    void setText(const QString &text);
    QString text() const;

    // Adds a button; with hidesBanner the banner hides itself when it is pressed.
    QPushButton *addAction(const QString &text, ActionStyle style = ActionStyle::Text,
                           bool hidesBanner = false);
    IconLabel *iconLabel() const { return _icon; }
    QList<QPushButton *> actions() const { return _actions; }

Q_SIGNALS:
    // index is the order in which the action was added.
    void actionTriggered(int index);

private:
    IconLabel *_icon;
    QLabel *_text;
    QHBoxLayout *_buttons;
    QList<QPushButton *> _actions;
};

}  // namespace ui
