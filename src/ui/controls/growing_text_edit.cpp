/*
 * A plain-text editor that sets its own height from the number of wrapped lines its text takes.
 * updateHeight runs on document edits, resizes, font or style changes, line-range changes and
 * fill-mode changes. It counts lines with lineCount, clamps them to the range, stores
 * _visibleLines and converts that to pixels with heightForLines. sizeHint and minimumSizeHint
 * report the same height. In fill mode it skips counting and only sets a minimum for minLines, so
 * the layout can stretch the field. Return or Enter with Control held emits submitted() instead of
 * inserting a line.
 */
#include "ui/controls/growing_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace ui {

GrowingTextEdit::GrowingTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    // A dynamic property the style sheet can match, as setFilled does with "filled".
    setProperty("growing", true);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every edit reruns the height calculation, so the field grows and shrinks while text is
    // typed.
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::updateHeight);
    updateHeight();
}

void GrowingTextEdit::setLineRange(int minLines, int maxLines)
{
    // The range is normalised to at least one line, with the maximum never below the minimum: (0,
    // 5) becomes 1..5 and (3, 2) becomes 3..3.
    _minLines = qMax(1, minLines);
    _maxLines = qMax(_minLines, maxLines);
    updateHeight();
}

void GrowingTextEdit::setFilled(bool filled)
{
    setProperty("filled", filled);
    // Unpolish then polish makes the style apply the sheet again for the new property value. That
    // can change border and padding, and with them the height.
    style()->unpolish(this);
    style()->polish(this);
    updateHeight();
}

void GrowingTextEdit::setFillsHeight(bool fills)
{
    _fillsHeight = fills;
    setSizePolicy(QSizePolicy::Expanding, fills ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    // Lifts the cap left by an earlier setFixedHeight, which would otherwise keep a filling field
    // from growing.
    setMaximumHeight(QWIDGETSIZE_MAX);
    updateHeight();
}

int GrowingTextEdit::lineCount() const
{
    int lines = 0;
    auto *layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's rectangle lays it out at the current width.
        layout->blockBoundingRect(block);
        // A block with no layout, or laid out with no lines, still counts as one line.
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    return qMax(1, lines);
}

int GrowingTextEdit::visibleLines() const
{
    return _visibleLines;
}

int GrowingTextEdit::heightForLines(int lines) const
{
    // The height of a laid-out line where there is one, else the font's line spacing.
    qreal lineHeight = QFontMetricsF(document()->defaultFont()).lineSpacing();
    const QTextBlock first = document()->firstBlock();
    // Every line is then assumed to be as tall as the first laid-out line.
    if (first.layout() && first.layout()->lineCount() > 0)
        lineHeight = first.layout()->lineAt(0).height();
    // The editor scrolls as soon as the last line's bottom passes the viewport's height
    // less the margin and one pixel.
    const qreal text = lines * lineHeight + 2 * document()->documentMargin() + 1;
    // Border, padding and margins around the viewport, as the style sheet gives them.
    const int chrome = rect().height() - contentsRect().height();
    // For example, three 17 px lines with a 4 px margin give 51 + 8 + 1 = 60 px, rounded up, plus
    // the chrome.
    return int(std::ceil(text)) + chrome;
}

QSize GrowingTextEdit::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), heightForLines(_visibleLines)};
}

QSize GrowingTextEdit::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), heightForLines(_visibleLines)};
}

void GrowingTextEdit::updateHeight()
{
    // Polishing first applies the style sheet, so the chrome is measured with its final border and
    // padding.
    ensurePolished();
    if (_fillsHeight) {
        _visibleLines = _minLines;
        setMinimumHeight(heightForLines(_minLines));
        return;
    }
    // With the default range of 1..5, seven wrapped lines show 5 and the rest scroll, and empty
    // text shows 1.
    _visibleLines = qBound(_minLines, lineCount(), _maxLines);
    const int h = heightForLines(_visibleLines);
    // Resizes only when the height differs, so the resizeEvent that setFixedHeight causes finds
    // nothing to change and the recursion stops.
    if (h != height() || minimumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
}

void GrowingTextEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Any modifier set that includes Control submits, so Ctrl+Shift+Enter does too; plain Enter
    // goes on to the base handler.
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text differently.
    updateHeight();
}

void GrowingTextEdit::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // A new font or style changes line height or chrome, so the height is worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateHeight();
}

}  // namespace ui
