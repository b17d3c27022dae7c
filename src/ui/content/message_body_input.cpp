// The body view as a reader meets it: selection, links, the mouse and keys, and the
// accessible document that screen readers read.
#include "ui/content/message_body_view.h"

#include "platform/url_opener.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace ui {

QString MessageBodyView::toPlainText() const
{
    // Before any layout exists the text is empty.
    return _layout ? _layout->plainText() : QString();
}

QString MessageBodyView::selectedText() const
{
    if (!_layout || !hasSelection())
        return {};
    // The anchor lies after the position when the drag went backwards, so the two are ordered
    // first.
    return _layout->text(qMin(_selectionAnchor, _selectionPosition), qMax(_selectionAnchor, _selectionPosition));
}

void MessageBodyView::setSelection(int anchor, int position)
{
    // Both ends are clamped to 0..length; with no layout both become 0.
    const int last = _layout ? _layout->length() : 0;
    _selectionAnchor = qBound(0, anchor, last);
    _selectionPosition = qBound(0, position, last);
    update();
}

void MessageBodyView::selectAll()
{
    if (!_layout)
        return;
    setSelection(0, _layout->length());
}

void MessageBodyView::clearSelection()
{
    // Collapses the selection onto its moving end.
    if (hasSelection())
        setSelection(_selectionPosition, _selectionPosition);
}

QPointF MessageBodyView::toDocument(const QPoint &pos) const
{
    // Adds the horizontal scroll offset while the bar is shown; the y coordinate passes unchanged.
    return QPointF(pos) + QPointF(_hbar->isVisible() ? _hbar->value() : 0, 0);
}

int MessageBodyView::hitPosition(const QPoint &pos) const
{
    return _layout ? _layout->hitTest(toDocument(pos)) : 0;
}

QString MessageBodyView::anchorAtDocument(const QPointF &point) const
{
    return _layout ? _layout->anchorAt(point) : QString();
}

QUrl MessageBodyView::linkAt(const QPoint &pos) const
{
    const QString href = anchorAtDocument(toDocument(pos));
    return href.isEmpty() ? QUrl() : QUrl(href);
}

QRect MessageBodyView::rectOfRange(int position, int length) const
{
    if (!_layout)
        return {};
    // A zero length is widened to one character so a caret position still has a rect, as
    // characterRect needs.
    const QRectF r = _layout->rangeRect(position, qMax(1, length));
    if (r.isNull())
        return {};
    const int dx = _hbar->isVisible() ? _hbar->value() : 0;
    // Back from document to widget coordinates by taking the scroll offset off again.
    return r.toAlignedRect().translated(-dx, 0);
}

QRect MessageBodyView::linkRect(const QString &href) const
{
    if (!_layout)
        return {};
    const BodyLayout::Link link = _layout->findLink(href);
    // A link that is not found has last not past first and gives an empty rect.
    return link.last > link.first ? rectOfRange(link.first, link.last - link.first) : QRect();
}

QUrl MessageBodyView::focusedLink() const
{
    return _linkFocus.last > _linkFocus.first ? QUrl(_linkFocus.href) : QUrl();
}

void MessageBodyView::activate(const QUrl &url)
{
    // Only the web and mail: other schemes (javascript:, file:, a custom handler) could
    // open or run something on this computer; relative links have nowhere to go.
    if (platform::isExternalScheme(url))
        platform::openExternalUrl(url);
}

void MessageBodyView::copySelection(bool toSelectionClipboard) const
{
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (toSelectionClipboard) {
        // The selection clipboard exists only on some platforms; elsewhere the drag copies
        // nothing.
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
        return;
    }
    clipboard->setText(text);
}

void MessageBodyView::scrollIntoView(const QRect &rect)
{
    // Walks up to the nearest scroll area; the margins are half the rect plus 8 and 24 pixels, so
    // some room shows around it.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget()) {
            const QRect inContent(mapTo(area->widget(), rect.topLeft()), rect.size());
            area->ensureVisible(inContent.center().x(), inContent.center().y(), rect.width() / 2 + 8,
                                rect.height() / 2 + 24);
            return;
        }
    }
}

void MessageBodyView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class; with no layout there is nothing to select.
    if (event->button() != Qt::LeftButton || !_layout) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    _pressed = true;
    _dragging = false;
    _pressPos = pos;
    // The link under the press; it opens on release only if there was no drag and the release
    // lands on the same link.
    _pressAnchor = anchorAtDocument(toDocument(pos));
    _linkFocus = {};
    const int hit = hitPosition(pos);
    // Shift extends from the current anchor and counts as a drag, so the release keeps the
    // selection.
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(_selectionAnchor, hit);
        _dragging = true;
    } else {
        setSelection(hit, hit);
    }
    setFocus(Qt::MouseFocusReason);
    update();
}

void MessageBodyView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!_pressed) {
        setCursor(linkAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    // Movement under the start-drag distance is still a click, so a slightly shaky click still
    // opens a link.
    if (!_dragging && (pos - _pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    _dragging = true;
    setSelection(_selectionAnchor, hitPosition(pos));
    // Scrolls the outer area as the drag passes its edge.
    scrollIntoView(QRect(pos, QSize(1, 1)));
    update();
}

void MessageBodyView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    const QPoint pos = event->position().toPoint();
    if (!_dragging) {
        clearSelection();
        if (!_pressAnchor.isEmpty() && anchorAtDocument(toDocument(pos)) == _pressAnchor)
            activate(QUrl(_pressAnchor));
    } else {
        // A finished drag puts the selection on the selection clipboard.
        copySelection(true);
    }
    _pressAnchor.clear();
    update();
}

void MessageBodyView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_layout)
        return;
    // The word around the hit position, copied to the selection clipboard like a drag.
    const auto [first, last] = _layout->wordAt(hitPosition(event->position().toPoint()));
    setSelection(first, last);
    _pressed = true;
    _dragging = true;  // the release keeps the word selected
    copySelection(true);
    update();
}

void MessageBodyView::keyPressEvent(QKeyEvent *event)
{
    // Comparing with a standard key sequence matches the platform's own copy binding.
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Enter opens the link reached with Tab.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !focusedLink().isEmpty()) {
        activate(focusedLink());
        return;
    }
    // Scrolling keys belong to the scroll area around the view.
    event->ignore();
}

void MessageBodyView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is built on each request; links give an extra item to copy their address.
    QMenu menu(this);
    const QString selected = selectedText();
    QAction *copy = menu.addAction(QStringLiteral("Copiar"));
    copy->setEnabled(!selected.isEmpty());
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    const QUrl link = linkAt(event->pos());
    if (!link.isEmpty()) {
        QAction *copyLink = menu.addAction(QStringLiteral("Copiar dirección del enlace"));
        connect(copyLink, &QAction::triggered, this, [link] {
            QGuiApplication::clipboard()->setText(link.toString());
        });
    }
    menu.addSeparator();
    QAction *all = menu.addAction(QStringLiteral("Seleccionar todo"));
    connect(all, &QAction::triggered, this, &MessageBodyView::selectAll);
    menu.exec(event->globalPos());
}

void MessageBodyView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A popup, such as this menu, keeps the focused link so focus comes back to it.
    if (event->reason() != Qt::PopupFocusReason)
        _linkFocus = {};
    update();
}

bool MessageBodyView::moveLinkFocus(bool next)
{
    if (!_layout)
        return false;
    const bool hasCurrent = _linkFocus.last > _linkFocus.first;
    // Goes on from the end of the current link forwards or its start backwards, or from the
    // document's start or end when none is focused.
    const int from = hasCurrent ? (next ? _linkFocus.last : _linkFocus.first) : (next ? 0 : _layout->length());
    _linkFocus = _layout->nextLink(from, next);
    update();
    // No further link: returns false so Tab moves on to the next widget.
    if (_linkFocus.last <= _linkFocus.first)
        return false;
    scrollIntoView(rectOfRange(_linkFocus.first, _linkFocus.last - _linkFocus.first));
    return true;
}

bool MessageBodyView::focusNextPrevChild(bool next)
{
    // Tab steps through the links while the view has focus, and leaves the view after the last
    // one.
    if (hasFocus() && moveLinkFocus(next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

// The body for assistive tools: a read-only document whose text can be read and selected.
class MessageBodyAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // Exposes the view as a document with a text interface built on its plain text and selection.
    explicit MessageBodyAccessible(MessageBodyView *view) : QAccessibleWidget(view, QAccessible::Document) {}

    MessageBodyView *view() const { return static_cast<MessageBodyView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Hands out the text interface on request; other interfaces come from the widget base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->toPlainText();
        // A negative or too-large end means the end of the text; the start is clamped into 0..end.
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const MessageBodyView *v = view();
        // At most one selection, index 0, read straight from the view's fields and ordered.
        if (selectionIndex == 0 && v->hasSelection()) {
            *startOffset = qMin(v->_selectionAnchor, v->_selectionPosition);
            *endOffset = qMax(v->_selectionAnchor, v->_selectionPosition);
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // Only one selection exists, so adding one replaces it.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { view()->clearSelection(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        view()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return view()->_selectionPosition; }
    void setCursorPosition(int position) override { setSelection(0, position, position); }

    QRect characterRect(int offset) const override
    {
        MessageBodyView *v = view();
        // A zero length is widened to one character by rectOfRange; the result is in global
        // coordinates.
        const QRect local = v->rectOfRange(offset, 0);
        if (local.isNull())
            return {};
        return QRect(v->mapToGlobal(local.topLeft()), local.size());
    }
    // The global point is mapped into the view before the hit test.
    int offsetAtPoint(const QPoint &point) const override { return view()->hitPosition(view()->mapFromGlobal(point)); }
    void scrollToSubstring(int startIndex, int) override
    {
        const QRect r = characterRect(startIndex);
        if (!r.isEmpty())
            view()->scrollIntoView(QRect(view()->mapFromGlobal(r.topLeft()), r.size()));
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        // No text attributes: an empty run at the offset.
        return {};
    }
};

// Answers only for an object whose class name is exactly MessageBodyView's; for anything else it
// returns null, leaving the class to other factories.
QAccessibleInterface *messageBodyAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(MessageBodyView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new MessageBodyAccessible(static_cast<MessageBodyView *>(object));
    return nullptr;
}

}  // namespace ui
