/*
 * Builds a strip that lays out an icon, a wrapping plain-text message and a trailing row of
 * buttons. The icon stays hidden until a non-null one is set. Each button added reports its
 * position through actionTriggered.
 */
#include "ui/navigation/banner.h"

#include "ui/controls/buttons.h"
#include "ui/controls/icon_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

Banner::Banner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ruridoBanner"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(16);
    _icon = new IconLabel({}, 24, this);
    // The icon starts hidden, so an empty 24-pixel slot takes no room until setIcon gets a real
    // icon.
    _icon->hide();
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text = new QLabel(this);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    row->addWidget(_text, 1);
    _buttons = new QHBoxLayout;
    _buttons->setSpacing(4);
    row->addLayout(_buttons);
}

void Banner::setIcon(const QIcon &icon)
{
    _icon->setIcon(icon);
    _icon->setVisible(!icon.isNull());
}

void Banner::setText(const QString &text)
{
    _text->setText(text);
    setAccessibleName(text);
}

QString Banner::text() const
{
    return _text->text();
}

QPushButton *Banner::addAction(const QString &text, ActionStyle style, bool hidesBanner)
{
    auto *button = makeButton(text, style == ActionStyle::Filled ? ButtonStyle::Filled : ButtonStyle::Text, this);
    // The index is taken before the append: the first action gets 0, the second 1. Nothing here
    // removes buttons, so it stays the button's position in _actions.
    const int index = static_cast<int>(_actions.size());
    _actions.append(button);
    _buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, index, hidesBanner] {
        // The banner is hidden before the signal goes out, so a handler that shows it again leaves
        // it shown.
        if (hidesBanner)
            hide();
        Q_EMIT actionTriggered(index);
    });
    return button;
}

}  // namespace ui
