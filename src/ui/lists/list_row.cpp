#include "ui/lists/list_row.h"

#include "theme/app_theme.h"
#include "ui/accessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

// ---------------------------------------------------------------- elided label

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setAccessibleName(text);
    setToolTip(QString());
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    // Line breaks would make a second line: one line it is.
    QString oneLine = m_full;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(oneLine, Qt::ElideRight, qMax(0, contentsRect().width()));
    if (shown != text())
        QLabel::setText(shown);
    // A cut text shows itself whole on hover.
    setToolTip(shown != oneLine ? m_full : QString());
}

// ---------------------------------------------------------------- row

ListRow::ListRow(QWidget *parent) : QWidget(parent)
{
    installAccessibleFactories();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 4, 12, 4);
    m_row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("ruridoRowTitle"));
    m_subtitle = new ElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("ruridoRowSubtitle"));
    m_subtitle->setProperty("tone", QStringLiteral("muted"));
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    m_row->addLayout(texts, 1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(4);
    m_row->addLayout(m_trailing);
    for (QLabel *label : {static_cast<QLabel *>(m_title), static_cast<QLabel *>(m_subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ListRow::setLeading(QWidget *widget)
{
    if (m_leading) {
        m_row->removeWidget(m_leading);
        m_leading->deleteLater();
    }
    m_leading = widget;
    if (widget) {
        widget->setParent(this);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
        widget->show();
    }
}

void ListRow::setTitle(const QString &title)
{
    m_title->setFullText(title);
    refreshName();
}

QString ListRow::title() const
{
    return m_title->fullText();
}

void ListRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setFullText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    refreshName();
    updateGeometry();
}

QString ListRow::subtitle() const
{
    return m_subtitle->fullText();
}

void ListRow::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    m_trailing->addWidget(widget, 0, Qt::AlignVCenter);
    widget->show();
}

void ListRow::clearTrailing()
{
    while (QLayoutItem *item = m_trailing->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

void ListRow::setTitleBold(bool bold)
{
    QFont f = m_title->font();
    f.setBold(bold);
    m_title->setFont(f);
}

void ListRow::setCompact(bool compact)
{
    m_compact = compact;
    m_row->setSpacing(compact ? 12 : 16);
    updateGeometry();
}

void ListRow::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize ListRow::sizeHint() const
{
    const bool two = !m_subtitle->isHidden();
    const int h = m_compact ? (two ? 60 : 48) : (two ? 68 : 56);
    return {QWidget::sizeHint().width(), h};
}

void ListRow::refreshName()
{
    const QString sub = m_subtitle->fullText();
    setAccessibleName(sub.isEmpty() ? title() : title() + QStringLiteral(", ") + sub);
}

void ListRow::paintEvent(QPaintEvent *)
{
    const auto &t = theme::currentTheme();
    QColor fill;
    if (m_selected)
        fill = t.components.selectedRow;
    if (m_hover || m_pressed) {
        QColor hover = t.scheme.onSurface;
        hover.setAlphaF(m_pressed ? 0.10f : 0.06f);
        fill = fill.isValid() ? fill : hover;
        if (m_selected)
            fill = fill.darker(m_pressed ? 108 : 104);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 1, -4, -1);
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, theme::kListRowRadius, theme::kListRowRadius);
    }
    if (hasFocus()) {
        p.setPen(QPen(t.scheme.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), theme::kListRowRadius, theme::kListRowRadius);
    }
}

void ListRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    event->accept();
}

void ListRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    event->accept();
    if (click)
        Q_EMIT clicked();
}

void ListRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT clicked();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ListRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover = true;
    update();
}

void ListRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hover = false;
    m_pressed = false;
    update();
}

}  // namespace ui
