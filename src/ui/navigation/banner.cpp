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
    m_icon = new IconLabel({}, 24, this);
    m_icon->hide();
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(4);
    row->addLayout(m_buttons);
}

void Banner::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
    m_icon->setVisible(!icon.isNull());
}

void Banner::setText(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(text);
}

QString Banner::text() const
{
    return m_text->text();
}

QPushButton *Banner::addAction(const QString &text, ActionStyle style, bool hidesBanner)
{
    auto *button = makeButton(text, style == ActionStyle::Filled ? ButtonStyle::Filled : ButtonStyle::Text, this);
    const int index = static_cast<int>(m_actions.size());
    m_actions.append(button);
    m_buttons->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, index, hidesBanner] {
        if (hidesBanner)
            hide();
        Q_EMIT actionTriggered(index);
    });
    return button;
}

}  // namespace ui
