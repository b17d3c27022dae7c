#include "ui/controls/text_field.h"

#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/controls/growing_text_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {

namespace {
constexpr int kPadX = 16;
constexpr int kPadY = 14;
constexpr int kIcon = 24;
constexpr int kLabelX = 12;  // the floated label's start, inside the rounded corner
constexpr qreal kFloatScale = 0.8;
}  // namespace

// The outlined, filled box that holds the editor; it paints the label too.
class TextField::Box : public QWidget {
public:
    explicit Box(TextField *owner) : QWidget(owner), m_owner(owner) { setCursor(Qt::IBeamCursor); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_owner->paintBox(p);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_owner->editor()->setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_owner->placeTrailing();
    }

private:
    TextField *m_owner;
};

TextField::TextField(const QString &label, QWidget *parent) : TextField(label, 0, 0, parent) {}

TextField *TextField::multiLine(const QString &label, int minLines, int maxLines, QWidget *parent)
{
    return new TextField(label, qMax(1, minLines), qMax(1, maxLines), parent);
}

TextField *TextField::filling(const QString &label, int minLines, QWidget *parent)
{
    auto *field = new TextField(label, qMax(1, minLines), qMax(1, minLines), parent);
    field->m_multi->setFillsHeight(true);
    field->m_row->setAlignment(field->m_multi, Qt::Alignment());
    auto *column = static_cast<QVBoxLayout *>(field->layout());
    column->setStretchFactor(field->m_box, 1);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return field;
}

TextField::TextField(const QString &label, int minLines, int maxLines, QWidget *parent)
    : QWidget(parent), m_label(label)
{
    QWidget *editor = nullptr;
    if (maxLines > 0) {
        m_multi = new GrowingTextEdit(this);
        m_multi->setLineRange(minLines, maxLines);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            refreshState();
            Q_EMIT textChanged(m_multi->toPlainText());
        });
        editor = m_multi;
    } else {
        m_line = new QLineEdit(this);
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString &text) {
            refreshState();
            Q_EMIT textChanged(text);
        });
        connect(m_line, &QLineEdit::returnPressed, this, &TextField::returnPressed);
        editor = m_line;
    }
    build(editor);
}

void TextField::build(QWidget *editor)
{
    // Styled by a property, so that screens may name their editors.
    editor->setProperty("fieldEditor", true);
    editor->setAccessibleName(m_label);
    editor->installEventFilter(this);
    setFocusProxy(editor);
    setFocusPolicy(editor->focusPolicy());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_box = new Box(this);
    m_box->setObjectName(QStringLiteral("ruridoField"));
    m_row = new QHBoxLayout(m_box);
    m_row->setSpacing(8);
    m_row->addWidget(editor, 1, m_multi ? Qt::AlignTop : Qt::Alignment());
    column->addWidget(m_box);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("ruridoFieldError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        m_box->update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshState();
}

QWidget *TextField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_multi);
}

QString TextField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void TextField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
}

void TextField::setLabel(const QString &label)
{
    m_label = label;
    editor()->setAccessibleName(label);
    m_box->update();
}

void TextField::setHint(const QString &hint)
{
    m_hint = hint;
    refreshState();
}

void TextField::setLeadingGlyph(std::optional<Glyph> glyph)
{
    m_leading = glyph;
    refreshState();
}

void TextField::setTrailingWidget(QWidget *widget)
{
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = widget;
    if (widget) {
        // Beside the text, centred on it, without making the field taller.
        widget->setParent(m_box);
        widget->show();
    }
    refreshState();
    placeTrailing();
}

void TextField::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    editor()->setAccessibleDescription(text);
    m_box->update();
}

QString TextField::errorText() const
{
    return m_error->text();
}

qreal TextField::topInset() const
{
    // Half the floated label stands above the border line.
    return QFontMetricsF(labelFont(1)).height() / 2;
}

QFont TextField::labelFont(qreal progress) const
{
    QFont f = editor()->font();
    const qreal size = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    f.setPixelSize(qMax(8, qRound(size * (1 - (1 - kFloatScale) * progress))));
    return f;
}

QPointF TextField::restingLabelPos() const
{
    // Where the first line of text starts inside the editor.
    const QRect e = editor()->geometry();
    const QFontMetricsF fm(labelFont(0));
    if (m_line) {
        const qreal x = e.left() + m_line->textMargins().left() + 2;
        return {x, e.center().y() + 0.5 - fm.height() / 2};
    }
    const qreal margin = m_multi->document()->documentMargin();
    const int frame = (m_multi->rect().height() - m_multi->contentsRect().height()) / 2;
    return {e.left() + frame + margin, e.top() + frame + margin};
}

QRectF TextField::labelRect() const
{
    const QFontMetricsF fm(labelFont(m_progress));
    const QPointF rest = restingLabelPos();
    const QPointF up(kLabelX + 4, topInset() - fm.height() / 2);
    const QPointF at = rest + (up - rest) * m_progress;
    return QRectF(at, QSizeF(fm.horizontalAdvance(m_label), fm.height())).translated(m_box->pos());
}

void TextField::refreshState()
{
    const bool focused = editor()->hasFocus();
    const bool floating = focused || !text().isEmpty();
    const int left = m_leading ? 12 + kIcon + 12 : kPadX;
    const int top = qRound(topInset()) + kPadY;
    const int right = m_trailing ? qMax(m_trailing->sizeHint().width(), m_trailing->minimumWidth()) + 12 : kPadX;
    m_row->setContentsMargins(left, top, right, kPadY);
    // The hint would lie under the label while the label sits inside.
    const QString placeholder = floating ? m_hint : QString();
    if (m_line && m_line->placeholderText() != placeholder)
        m_line->setPlaceholderText(placeholder);
    if (m_multi && m_multi->placeholderText() != placeholder)
        m_multi->setPlaceholderText(placeholder);
    const qreal target = floating ? 1.0 : 0.0;
    if (floating != m_floating) {
        m_floating = floating;
        m_animation->stop();
        if (animationsEnabled() && isVisible()) {
            m_animation->setStartValue(m_progress);
            m_animation->setEndValue(target);
            m_animation->start();
        } else {
            m_progress = target;
        }
    } else if (m_animation->state() == QAbstractAnimation::Stopped) {
        m_progress = target;
    }
    m_box->update();
}

void TextField::placeTrailing()
{
    if (!m_trailing)
        return;
    const QSize s = m_trailing->sizeHint().expandedTo(m_trailing->minimumSize()).boundedTo(m_trailing->maximumSize());
    const QRect e = editor()->geometry();
    const int y = m_line ? e.center().y() + 1 - s.height() / 2 : e.top();
    m_trailing->setGeometry(m_box->width() - 6 - s.width(), y, s.width(), s.height());
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshState();
    return QWidget::eventFilter(watched, event);
}

void TextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        refreshState();
}

void TextField::paintBox(QPainter &p)
{
    const auto &t = theme::currentTheme();
    const bool focused = editor()->hasFocus();
    const bool error = !m_error->text().isEmpty();
    const qreal fade = isEnabled() ? 1.0 : 0.38;
    const auto faded = [fade](QColor c) {
        c.setAlphaF(c.alphaF() * fade);
        return c;
    };
    p.setRenderHint(QPainter::Antialiasing);

    const qreal inset = topInset();
    const qreal penWidth = focused ? 1.6 : 1.0;
    const QRectF frame = QRectF(m_box->rect()).adjusted(penWidth / 2, inset + penWidth / 2, -penWidth / 2, -penWidth / 2);
    QPainterPath outline;
    outline.addRoundedRect(frame, theme::kFieldRadius, theme::kFieldRadius);
    p.fillPath(outline, faded(t.components.field));

    QColor border = error ? t.scheme.error : (focused ? t.components.fieldFocusBorder : t.components.fieldBorder);
    const QRectF label = labelRect().translated(-m_box->pos());
    p.save();
    if (m_progress > 0 && !m_label.isEmpty()) {
        // The gap in the top line that the floated label sits in, opening as it rises.
        const qreal width = (label.width() + 8) * m_progress;
        const QRectF gap(label.center().x() - width / 2, 0, width, inset + penWidth + 1);
        p.setClipRegion(QRegion(m_box->rect()) - QRegion(gap.toAlignedRect()));
    }
    p.setPen(QPen(faded(border), penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();

    if (m_leading) {
        const QRect e = editor()->geometry();
        const qreal y = m_line ? e.center().y() + 0.5 - kIcon / 2.0 : e.top() + 2;
        paintGlyph(p, QRectF(12, y, kIcon, kIcon), *m_leading, faded(t.scheme.onSurfaceVariant));
    }

    if (!m_label.isEmpty()) {
        QColor ink = t.scheme.onSurfaceVariant;
        if (error)
            ink = t.scheme.error;
        else if (focused && m_progress > 0)
            ink = t.components.fieldFocusBorder;
        p.setFont(labelFont(m_progress));
        p.setPen(faded(ink));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
}

}  // namespace ui
