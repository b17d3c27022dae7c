/*
 * Provides a one-line label that elides its full text to its width, and a clickable row built from
 * an optional leading widget, a title and an optional subtitle made of such labels, and trailing
 * widgets. The row paints its own hover, press, selection and focus backgrounds. It emits clicked
 * on a left release inside it, or on Return, Enter or Space. The title, subtitle and leading
 * widget let mouse events pass through to the row. The row's accessible name joins title and
 * subtitle.
 */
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
    // The Ignored horizontal policy lets the layout shrink the label below its text's width, which
    // is what makes eliding possible.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    _full = text;
    // The accessible name keeps the whole text even when the shown text is cut.
    setAccessibleName(text);
    setToolTip(QString());
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero minimum width, so the layout may narrow the label as far as it needs.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    // Asks for the full text's width, so the label shows uncut when the layout has room.
    return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()};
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
    QString oneLine = _full;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(oneLine, Qt::ElideRight, qMax(0, contentsRect().width()));
    if (shown != text())
        QLabel::setText(shown);
    // A cut text shows itself whole on hover.
    setToolTip(shown != oneLine ? _full : QString());
}

// ---------------------------------------------------------------- row

ListRow::ListRow(QWidget *parent) : QWidget(parent)
{
    installAccessibleFactories();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Fixed vertical policy: the height comes only from sizeHint's 48 to 68 pixels.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 4, 12, 4);
    _row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    _title = new ElidedLabel(this);
    _title->setObjectName(QStringLiteral("ruridoRowTitle"));
    _subtitle = new ElidedLabel(this);
    _subtitle->setObjectName(QStringLiteral("ruridoRowSubtitle"));
    _subtitle->setProperty("tone", QStringLiteral("muted"));
    _subtitle->hide();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    texts->addStretch();
    // The texts take all the spare width (stretch 1), which pushes the trailing widgets to the
    // right edge.
    _row->addLayout(texts, 1);
    _trailing = new QHBoxLayout;
    _trailing->setSpacing(4);
    _row->addLayout(_trailing);
    // Presses on the text reach the row itself, so a click anywhere counts.
    for (QLabel *label : {static_cast<QLabel *>(_title), static_cast<QLabel *>(_subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ListRow::setLeading(QWidget *widget)
{
    if (_leading) {
        _row->removeWidget(_leading);
        // The old leading widget is removed and deleted later, so callers must not keep using it.
        _leading->deleteLater();
    }
    _leading = widget;
    if (widget) {
        widget->setParent(this);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Index 0 places the widget before the texts.
        _row->insertWidget(0, widget, 0, Qt::AlignVCenter);
        widget->show();
    }
}

void ListRow::setTitle(const QString &title)
{
    _title->setFullText(title);
    refreshName();
}

QString ListRow::title() const
{
    return _title->fullText();
}

void ListRow::setSubtitle(const QString &subtitle)
{
    _subtitle->setFullText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    refreshName();
    updateGeometry();
}

QString ListRow::subtitle() const
{
    return _subtitle->fullText();
}

void ListRow::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    _trailing->addWidget(widget, 0, Qt::AlignVCenter);
    widget->show();
}

void ListRow::clearTrailing()
{
    // Each trailing widget is deleted later and each layout item freed; takeAt(0) returns null
    // once the layout is empty.
    while (QLayoutItem *item = _trailing->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

void ListRow::setTitleBold(bool bold)
{
    QFont f = _title->font();
    f.setBold(bold);
    _title->setFont(f);
}

void ListRow::setCompact(bool compact)
{
    _compact = compact;
    _row->setSpacing(compact ? 12 : 16);
    updateGeometry();
}

void ListRow::setSelected(bool selected)
{
    _selected = selected;
    update();
}

QSize ListRow::sizeHint() const
{
    // isHidden works before the row is shown, when isVisible would still be false.
    const bool two = !_subtitle->isHidden();
    // Compact rows are 60 pixels with a subtitle and 48 without; regular rows are 68 and 56.
    const int h = _compact ? (two ? 60 : 48) : (two ? 68 : 56);
    return {QWidget::sizeHint().width(), h};
}

void ListRow::refreshName()
{
    const QString sub = _subtitle->fullText();
    // Example: title "Inbox" with subtitle "3 new" reads "Inbox, 3 new".
    setAccessibleName(sub.isEmpty() ? title() : title() + QStringLiteral(", ") + sub);
}

void ListRow::paintEvent(QPaintEvent *)
{
    const auto &t = theme::currentTheme();
    QColor fill;
    if (_selected)
        fill = t.components.selectedRow;
    // A hovered or pressed unselected row gets the on-surface colour at 6 or 10 percent alpha. A
    // selected row instead has its selection colour darkened by a factor of 1.04 or 1.08.
    if (_hover || _pressed) {
        QColor hover = t.scheme.onSurface;
        hover.setAlphaF(_pressed ? 0.10f : 0.06f);
        fill = fill.isValid() ? fill : hover;
        if (_selected)
            fill = fill.darker(_pressed ? 108 : 104);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets of 4 pixels at the sides and 1 pixel at top and bottom keep neighbouring rows' fills
    // apart.
    const QRectF r = QRectF(rect()).adjusted(4, 1, -4, -1);
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, theme::kListRowRadius, theme::kListRowRadius);
    }
    if (hasFocus()) {
        p.setPen(QPen(t.scheme.primary, 2));
        p.setBrush(Qt::NoBrush);
        // The ring sits 1 pixel further in, so the 2-pixel pen is not clipped at the rectangle's
        // edge.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), theme::kListRowRadius, theme::kListRowRadius);
    }
}

void ListRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    // Presses with any button are accepted, so none reaches the parent.
    event->accept();
}

void ListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press followed by a left release inside the row; dragging out before
    // releasing cancels it.
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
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
        // Keyboard activation emits at once, without a pressed look.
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
    _hover = true;
    update();
}

void ListRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _hover = false;
    // Leaving also drops the pressed look, so a release after re-entering finds _pressed false and
    // emits nothing.
    _pressed = false;
    update();
}

}  // namespace ui
