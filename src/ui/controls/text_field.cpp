/*
 * Builds a labelled text input whose label rests inside the editor like a placeholder and floats
 * up onto the top border. The constructor picks a QLineEdit or a GrowingTextEdit, and build() puts
 * it in the row layout of a Box widget, with an error QLabel below the box. Text, focus, enable,
 * font, hint, glyph and trailing-widget changes all go through refreshState(), which recomputes
 * the row margins and the placeholder and moves _progress either at once or through a
 * QVariantAnimation. Box hands its painting to paintBox() and its resizes to placeTrailing(). Both
 * read the editor's geometry, so they depend on the row layout having placed it.
 */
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
// Horizontal padding of the box when there is no glyph or trailing widget, and vertical padding
// added below topInset() and at the bottom.
constexpr int kPadX = 16;
constexpr int kPadY = 14;
// Side of the leading glyph square, in pixels.
constexpr int kIcon = 24;
constexpr int kLabelX = 12;  // the floated label's start, inside the rounded corner
// The floated label is drawn at 80% of the editor's font size.
constexpr qreal kFloatScale = 0.8;
}  // namespace

// The outlined, filled box that holds the editor; it paints the label too.
class TextField::Box : public QWidget {
public:
    // The whole box acts as the text area, so it shows the text cursor and sends clicks to the
    // editor.
    explicit Box(TextField *owner) : QWidget(owner), _owner(owner) { setCursor(Qt::IBeamCursor); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        _owner->paintBox(p);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A click on the padding focuses the editor, and the editor's FocusIn reaches
        // TextField::eventFilter, which refreshes the label state.
        _owner->editor()->setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The trailing widget is placed against the box's right edge, so it must be placed again
        // on every resize.
        _owner->placeTrailing();
    }

private:
    TextField *_owner;
};

// A maxLines of 0 makes the private constructor choose the single-line QLineEdit.
TextField::TextField(const QString &label, QWidget *parent) : TextField(label, 0, 0, parent) {}

TextField *TextField::multiLine(const QString &label, int minLines, int maxLines, QWidget *parent)
{
    // Both counts are clamped to at least 1, so this always builds the multi-line editor; for
    // example, maxLines 0 becomes 1.
    return new TextField(label, qMax(1, minLines), qMax(1, maxLines), parent);
}

TextField *TextField::filling(const QString &label, int minLines, QWidget *parent)
{
    // The minimum and maximum are equal, and the height then comes from setFillsHeight rather than
    // from the line range.
    auto *field = new TextField(label, qMax(1, minLines), qMax(1, minLines), parent);
    field->_multi->setFillsHeight(true);
    // Clearing the AlignTop that build() set lets the editor stretch to the row's full height.
    field->_row->setAlignment(field->_multi, Qt::Alignment());
    // The cast relies on the field's layout being the QVBoxLayout that build() created.
    auto *column = static_cast<QVBoxLayout *>(field->layout());
    // The box takes all the spare height, and the error label keeps only its own.
    column->setStretchFactor(field->_box, 1);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return field;
}

TextField::TextField(const QString &label, int minLines, int maxLines, QWidget *parent)
    : QWidget(parent), _label(label)
{
    QWidget *editor = nullptr;
    // maxLines > 0 selects the multi-line editor; 0 or less selects QLineEdit.
    if (maxLines > 0) {
        _multi = new GrowingTextEdit(this);
        _multi->setLineRange(minLines, maxLines);
        // The state is refreshed before the signal is emitted, so listeners already see the
        // updated floating state and progress.
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
            refreshState();
            Q_EMIT textChanged(_multi->toPlainText());
        });
        editor = _multi;
    } else {
        _line = new QLineEdit(this);
        connect(_line, &QLineEdit::textChanged, this, [this](const QString &text) {
            refreshState();
            Q_EMIT textChanged(text);
        });
        // Only the single-line editor forwards returnPressed.
        connect(_line, &QLineEdit::returnPressed, this, &TextField::returnPressed);
        editor = _line;
    }
    build(editor);
}

void TextField::build(QWidget *editor)
{
    // Styled by a property, so that screens may name their editors.
    editor->setProperty("fieldEditor", true);
    // The label is only painted and is not a widget, so the editor carries it as its accessible
    // name.
    editor->setAccessibleName(_label);
    // The filter lets the field react to the editor's focus changes.
    editor->installEventFilter(this);
    // Focusing the TextField moves the focus to the editor.
    setFocusProxy(editor);
    setFocusPolicy(editor->focusPolicy());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _box = new Box(this);
    _box->setObjectName(QStringLiteral("ruridoField"));
    // The row's margins are set later, in refreshState(), which reserves room for the label, the
    // glyph and the trailing widget.
    _row = new QHBoxLayout(_box);
    _row->setSpacing(8);
    // The multi-line editor is pinned to the top, so its first line stays under the resting label.
    _row->addWidget(editor, 1, _multi ? Qt::AlignTop : Qt::Alignment());
    column->addWidget(_box);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("ruridoFieldError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);

    // The animation moves _progress between 0 and 1, and each step repaints the box.
    _animation = new QVariantAnimation(this);
    _animation->setDuration(150);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _progress = v.toReal();
        _box->update();
    });
    // The height is fixed by default; filling() overrides this.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the initial margins, placeholder and progress.
    refreshState();
}

QWidget *TextField::editor() const
{
    // The constructors always create exactly one of the two editors, so this never returns null.
    return _line ? static_cast<QWidget *>(_line) : static_cast<QWidget *>(_multi);
}

QString TextField::text() const
{
    return _line ? _line->text() : _multi->toPlainText();
}

void TextField::setText(const QString &text)
{
    // Writing through the editor fires its textChanged connection, which refreshes the state and
    // emits the field's signal.
    if (_line)
        _line->setText(text);
    else
        _multi->setPlainText(text);
}

void TextField::setLabel(const QString &label)
{
    _label = label;
    // Keeps the accessible name the same as the painted label.
    editor()->setAccessibleName(label);
    _box->update();
}

void TextField::setHint(const QString &hint)
{
    _hint = hint;
    refreshState();
}

void TextField::setLeadingGlyph(std::optional<Glyph> glyph)
{
    _leading = glyph;
    refreshState();
}

void TextField::setTrailingWidget(QWidget *widget)
{
    // The previous trailing widget is deleted later, so the field owns any widget given to it.
    if (_trailing)
        _trailing->deleteLater();
    _trailing = widget;
    if (widget) {
        // Beside the text, centred on it, without making the field taller.
        widget->setParent(_box);
        widget->show();
    }
    // The state is refreshed first so the right margin reserves the new width, and then the widget
    // is positioned.
    refreshState();
    placeTrailing();
}

void TextField::setErrorText(const QString &text)
{
    _error->setText(text);
    // Empty text hides the label, and paintBox() treats any non-empty text as an error.
    _error->setVisible(!text.isEmpty());
    editor()->setAccessibleDescription(text);
    _box->update();
}

QString TextField::errorText() const
{
    return _error->text();
}

qreal TextField::topInset() const
{
    // Half the floated label stands above the border line.
    return QFontMetricsF(labelFont(1)).height() / 2;
}

QFont TextField::labelFont(qreal progress) const
{
    QFont f = editor()->font();
    // pixelSize() is -1 for a point-sized font, so QFontInfo supplies the resolved pixel size.
    const qreal size = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    // The scale runs from 1 down to kFloatScale: a 15 px font gives 15 at progress 0, 14 at 0.5
    // (qRound of 13.5) and 12 at 1. The result is never below 8 px.
    f.setPixelSize(qMax(8, qRound(size * (1 - (1 - kFloatScale) * progress))));
    return f;
}

QPointF TextField::restingLabelPos() const
{
    // Where the first line of text starts inside the editor.
    const QRect e = editor()->geometry();
    const QFontMetricsF fm(labelFont(0));
    if (_line) {
        // The label starts 2 px past the line edit's left text margin and is vertically centred on
        // the editor.
        const qreal x = e.left() + _line->textMargins().left() + 2;
        return {x, e.center().y() + 0.5 - fm.height() / 2};
    }
    const qreal margin = _multi->document()->documentMargin();
    // Half the difference between the full height and the contents height is taken as the frame
    // width on each side.
    const int frame = (_multi->rect().height() - _multi->contentsRect().height()) / 2;
    return {e.left() + frame + margin, e.top() + frame + margin};
}

QRectF TextField::labelRect() const
{
    const QFontMetricsF fm(labelFont(_progress));
    const QPointF rest = restingLabelPos();
    // The floated position does not depend on the editor: it is 4 px past kLabelX and vertically
    // centred on the border line at topInset().
    const QPointF up(kLabelX + 4, topInset() - fm.height() / 2);
    // The position moves linearly with progress; for example, a resting y of 30 and a floated y of
    // 0 give y 15 at progress 0.5.
    const QPointF at = rest + (up - rest) * _progress;
    // The rectangle is computed in box coordinates and shifted into field coordinates; paintBox()
    // shifts it back.
    return QRectF(at, QSizeF(fm.horizontalAdvance(_label), fm.height())).translated(_box->pos());
}

void TextField::refreshState()
{
    const bool focused = editor()->hasFocus();
    // The label floats while the editor has focus or holds text.
    const bool floating = focused || !text().isEmpty();
    // With a glyph the left margin is 12 + 24 + 12 = 48, so the text starts after the icon.
    const int left = _leading ? 12 + kIcon + 12 : kPadX;
    // The top margin includes topInset() because the frame's top line is drawn that far down.
    const int top = qRound(topInset()) + kPadY;
    // The right margin reserves the trailing widget's width plus 12 px.
    const int right = _trailing ? qMax(_trailing->sizeHint().width(), _trailing->minimumWidth()) + 12 : kPadX;
    _row->setContentsMargins(left, top, right, kPadY);
    // The hint would lie under the label while the label sits inside.
    const QString placeholder = floating ? _hint : QString();
    if (_line && _line->placeholderText() != placeholder)
        _line->setPlaceholderText(placeholder);
    if (_multi && _multi->placeholderText() != placeholder)
        _multi->setPlaceholderText(placeholder);
    const qreal target = floating ? 1.0 : 0.0;
    // The animation restarts only when the target changes, starting from the current _progress, so
    // a reversal part-way continues from where the label is.
    if (floating != _floating) {
        _floating = floating;
        _animation->stop();
        // Hidden fields, or fields with animations turned off, jump straight to the target.
        if (animationsEnabled() && isVisible()) {
            _animation->setStartValue(_progress);
            _animation->setEndValue(target);
            _animation->start();
        } else {
            _progress = target;
        }
    } else if (_animation->state() == QAbstractAnimation::Stopped) {
        _progress = target;
    }
    _box->update();
}

void TextField::placeTrailing()
{
    if (!_trailing)
        return;
    // The preferred size is clamped between the widget's minimum and maximum sizes.
    const QSize s = _trailing->sizeHint().expandedTo(_trailing->minimumSize()).boundedTo(_trailing->maximumSize());
    const QRect e = editor()->geometry();
    // Beside a single line it is centred on the editor; beside several lines it is aligned with
    // the editor's top.
    const int y = _line ? e.center().y() + 1 - s.height() / 2 : e.top();
    // The widget sits 6 px in from the box's right edge.
    _trailing->setGeometry(_box->width() - 6 - s.width(), y, s.width(), s.height());
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    // Focus changes on the editor can change whether the label floats. The event still goes on to
    // the editor.
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshState();
    return QWidget::eventFilter(watched, event);
}

void TextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change alters the label's metrics and topInset(), so the margins must be recomputed.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        refreshState();
}

void TextField::paintBox(QPainter &p)
{
    const auto &t = theme::currentTheme();
    const bool focused = editor()->hasFocus();
    const bool error = !_error->text().isEmpty();
    // A disabled field multiplies every colour's alpha by 0.38.
    const qreal fade = isEnabled() ? 1.0 : 0.38;
    const auto faded = [fade](QColor c) {
        c.setAlphaF(c.alphaF() * fade);
        return c;
    };
    p.setRenderHint(QPainter::Antialiasing);

    const qreal inset = topInset();
    const qreal penWidth = focused ? 1.6 : 1.0;
    // The frame's top is lowered by the inset, so its top line runs through the middle of the
    // floated label. The half pen width keeps the stroke inside the box.
    const QRectF frame = QRectF(_box->rect()).adjusted(penWidth / 2, inset + penWidth / 2, -penWidth / 2, -penWidth / 2);
    QPainterPath outline;
    outline.addRoundedRect(frame, theme::kFieldRadius, theme::kFieldRadius);
    p.fillPath(outline, faded(t.components.field));

    // The error colour takes precedence over the focus colour.
    QColor border = error ? t.scheme.error : (focused ? t.components.fieldFocusBorder : t.components.fieldBorder);
    // The label rectangle is moved back into box coordinates.
    const QRectF label = labelRect().translated(-_box->pos());
    p.save();
    if (_progress > 0 && !_label.isEmpty()) {
        // The gap in the top line that the floated label sits in, opening as it rises.
        const qreal width = (label.width() + 8) * _progress;
        const QRectF gap(label.center().x() - width / 2, 0, width, inset + penWidth + 1);
        // The clip removes the gap only while the border is stroked; the fill is already drawn,
        // and restore() lifts the clip before the glyph and label are painted.
        p.setClipRegion(QRegion(_box->rect()) - QRegion(gap.toAlignedRect()));
    }
    p.setPen(QPen(faded(border), penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();

    if (_leading) {
        const QRect e = editor()->geometry();
        // The glyph is centred on a single line, or placed 2 px below the top of a multi-line
        // editor.
        const qreal y = _line ? e.center().y() + 0.5 - kIcon / 2.0 : e.top() + 2;
        paintGlyph(p, QRectF(12, y, kIcon, kIcon), *_leading, faded(t.scheme.onSurfaceVariant));
    }

    if (!_label.isEmpty()) {
        QColor ink = t.scheme.onSurfaceVariant;
        // An error colours the label; otherwise it takes the focus colour only while focused and
        // at least partly raised.
        if (error)
            ink = t.scheme.error;
        else if (focused && _progress > 0)
            ink = t.components.fieldFocusBorder;
        p.setFont(labelFont(_progress));
        p.setPen(faded(ink));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, _label);
    }
}

}  // namespace ui
