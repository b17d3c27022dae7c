/*
 * Shows one mail body, HTML or plain text, as a QTextDocument painted by hand, with mouse
 * selection, link activation, Tab movement between links and an accessible text interface.
 * setHtml() and setPlainText() go through setSource(), which turns the text into a prepared
 * BodySource at once or, for large bodies, on a one-thread pool whose results are dropped when the
 * generation counter has moved on. rebuild() and build() then feed that source to a
 * BodyDocumentBuilder in time-boxed steps run from a zero-delay timer: a new body is installed at
 * once and grows on screen, while a relayout at another width of a body already whole is built
 * aside in m_next and swapped in by finishBuild(). The widget takes the document's height as its
 * fixed height, so the surrounding scroll area scrolls vertically and only a horizontal bar lives
 * here.
 */
#include "ui/message_body_view.h"

#include "platform/url_opener.h"
#include "theme/app_theme.h"
#include "ui/accessibility.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoroFuture>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QElapsedTimer>
#include <QtConcurrent>

#include <functional>

namespace ui {

namespace {

// Mail is written for white paper: HTML keeps it in the dark theme too.
const QColor kPaper(Qt::white);
// Text colour on the paper of an HTML body, used in both themes since that paper does not follow
// the theme.
const QColor kPaperInk(0x1F, 0x1F, 0x1F);
// Wait before a body of several segments is rebuilt at a new width; others relayout with no wait.
constexpr int kRelayoutDelayMs = 120;

// Created on first use and parented to the application, so it goes away with it; the QPointer
// makes a call after that create a new pool instead of using a deleted one.
QThreadPool &bodyPool()
{
    // One thread: a newer body waits behind at most one older one, which gives up early.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

// Empty when nothing is selected; otherwise the selection's plain text, without formatting.
QString plainOf(const QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return {};
    return QTextDocumentFragment(cursor).toPlainText();
}

// The whole link that fragment belongs to: neighbouring fragments with the same target are
// one link (a bold word inside it).
QTextCursor linkAround(QTextDocument *doc, const QTextBlock &block, const QTextFragment &fragment)
{
    // Collects the block's fragments, finds the given one by its position, then widens both ways
    // while neighbours share its href. Fragments "see ", "the " (href A), "bold" (href A, bold)
    // and " site" (href A): starting from "bold" gives a cursor from the start of "the " to the
    // end of " site". The fragment must lie in block.
    const QString href = fragment.charFormat().anchorHref();
    QList<QTextFragment> all;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        all << it.fragment();
    qsizetype first = 0;
    while (first < all.size() && all[first].position() != fragment.position())
        ++first;
    qsizetype last = first;
    while (first > 0 && all[first - 1].charFormat().anchorHref() == href)
        --first;
    while (last + 1 < all.size() && all[last + 1].charFormat().anchorHref() == href)
        ++last;
    QTextCursor c(doc);
    c.setPosition(all[first].position());
    c.setPosition(all[last].position() + all[last].length(), QTextCursor::KeepAnchor);
    return c;
}

}  // namespace

// The pool is shared by every view, so this sets how long its idle thread lingers for all of them.
void MessageBodyView::setWorkerExpiry(int milliseconds)
{
    bodyPool().setExpiryTimeout(milliseconds);
}

MessageBodyView::MessageBodyView(QWidget *parent)
    : QWidget(parent), m_hbar(new QScrollBar(Qt::Horizontal, this)), m_relayout(new QTimer(this)), m_step(new QTimer(this))
{
    installAccessibleFactories();
    setObjectName(QStringLiteral("messageBody"));
    setAccessibleName(QStringLiteral("Contenido del correo"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    // Fixed vertically: updateGeometryFromDocument() sets the height to the document's, and the
    // parent scroll area scrolls it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(policy);
    m_hbar->hide();
    // Painting and hit tests read the bar's value directly, so a scroll only needs a repaint.
    connect(m_hbar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    m_relayout->setSingleShot(true);
    connect(m_relayout, &QTimer::timeout, this, &MessageBodyView::relayoutNow);
    // The next step of a build, after the events that came in meanwhile.
    m_step->setSingleShot(true);
    connect(m_step, &QTimer::timeout, this, &MessageBodyView::step);
    // Plain text is rebuilt because its colours are baked into the document; HTML only needs
    // repainting.
    theme::onThemeChanged(this, [this] {
        // Plain text carries the theme's colours in its formats; HTML keeps its paper.
        if (!m_html && !m_source.text.isNull())
            rebuild();
        update();
    });
}

// The worker holds its own shared pointer to the counter, so this increment reaches it even after
// the view is gone.
MessageBodyView::~MessageBodyView()
{
    // A job still running for this view stops at its next check.
    ++*m_generation;
}

void MessageBodyView::setHtml(const QString &html)
{
    // A null string becomes an empty one so that m_source.text.isNull() keeps meaning that no body
    // was ever set, which event() and the theme handler test before rebuilding.
    setSource({html.isNull() ? QLatin1String("") : html, true});
}

void MessageBodyView::setPlainText(const QString &text)
{
    setSource({text.isNull() ? QLatin1String("") : text, false});
}

// Clears every build in progress and bumps the generation so a running job turns stale. m_doc is
// kept: the old body stays on screen until build() installs the new one. Short texts are prepared
// right here; from kAsyncThreshold on, the pool does it.
void MessageBodyView::setSource(Source source)
{
    m_source = std::move(source);
    m_html = m_source.html;
    m_relayout->stop();
    m_step->stop();
    m_builder.reset();
    m_next.reset();
    m_docWhole = false;
    m_prepared.reset();
    m_paper = kPaper;
    const int generation = ++*m_generation;
    if (m_source.text.size() >= kAsyncThreshold) {
        // With no document yet, this makes updateGeometryFromDocument() reserve one line of height
        // while the worker runs.
        m_preparing = true;
        prepareAsync(m_source, generation);
        return;
    }
    m_prepared = std::make_shared<const BodySource>(prepareBody(m_source.text, m_source.html));
    rebuild();
}

// source is taken by value so the coroutine owns its copy after the caller returns. The counter
// pointer is copied too, keeping it alive for the worker whatever happens to the view.
QCoro::Task<> MessageBodyView::prepareAsync(Source source, int generation)
{
    QPointer<MessageBodyView> self(this);
    const auto counter = m_generation;
    // Strings in, strings out: nothing of the worker's thread is kept.
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QFuture<std::shared_ptr<const BodySource>> future =
        QtConcurrent::run(&bodyPool(), [source, counter, generation]() -> std::shared_ptr<const BodySource> {
            // Passed to prepareBody() as well, so a job overtaken by a newer body can give up
            // midway; a stale job returns null both before and after preparing.
            const auto stale = [&] { return counter->load() != generation; };
            if (stale())
                return nullptr;
            auto prepared = std::make_shared<const BodySource>(prepareBody(source.text, source.html, stale));
            return stale() ? nullptr : prepared;
        });
    std::shared_ptr<const BodySource> prepared = co_await future;
    // self is null when the view was destroyed during the wait; a null result or a changed counter
    // means a newer body took over, so this result is dropped.
    if (!self || !prepared || counter->load() != generation)
        co_return;
    m_prepared = std::move(prepared);
    rebuild();
}

int MessageBodyView::textWidth() const
{
    // Never below 120 pixels, so a widget not laid out yet (width 0) still gets a readable layout
    // width.
    return qMax(120, width());
}

void MessageBodyView::rebuild()
{
    if (!m_prepared)
        return;
    // The first body waits for the view's layout to settle (it has just been shown, or not
    // yet): a layout at the width a new widget starts with would be thrown away, and a large
    // one would first show at that width. Resizes meanwhile push it back (resizeEvent).
    m_docWhole = false;
    // First body: relayoutNow() runs on the zero timeout and calls build() at the width the layout
    // settles on.
    if (!m_doc) {
        m_preparing = true;
        m_relayout->start(0);
        return;
    }
    build();
}

BodyStyle MessageBodyView::buildStyle() const
{
    const auto &t = theme::currentTheme();
    return {font(), t.components.text, t.scheme.onSurfaceVariant, t.scheme.primary};
}

void MessageBodyView::build()
{
    m_relayout->stop();
    m_step->stop();
    m_builder.reset();
    m_next.reset();
    if (!m_prepared)
        return;  // the worker is still at it; it builds when done
    m_preparing = true;
    m_buildWidth = textWidth();
    m_paper = kPaper;
    // Only the colour's red, green and blue are kept, so a background given with alpha still
    // paints opaque paper; an unparsable one leaves white.
    if (m_prepared->html && !m_prepared->background.isEmpty()) {
        const QColor background = QColor::fromString(m_prepared->background);
        if (background.isValid())
            m_paper = QColor(background.red(), background.green(), background.blue());
    }
    // The old document keeps its place and geometry: step() touches neither while m_next is set.
    if (m_docWhole) {
        // Another width for a body already whole: built beside the one on screen.
        m_next = std::make_unique<SafeDocument>();
        m_builder = std::make_unique<BodyDocumentBuilder>(m_next.get(), m_prepared, m_buildWidth, buildStyle());
        step();
        return;
    }
    // A new body replaces the one on screen at once and grows there.
    auto doc = std::make_unique<SafeDocument>();
    m_builder = std::make_unique<BodyDocumentBuilder>(doc.get(), m_prepared, m_buildWidth, buildStyle());
    // One piece is added before installing so the new body shows something at once; the rest
    // follows through m_step.
    m_builder->addNext();
    install(std::move(doc), m_buildWidth);
    if (m_builder->atEnd())
        finishBuild();
    else
        m_step->start(0);
}

// Adds at least one piece, then keeps adding until the builder ends or kStepBudgetMs have passed,
// and hands back to the event loop through a zero timer so input and painting get through between
// steps. Geometry and repaint are only for a document growing on screen.
void MessageBodyView::step()
{
    if (!m_builder)
        return;
    QElapsedTimer clock;
    clock.start();
    do {
        m_builder->addNext();
    } while (!m_builder->atEnd() && clock.elapsed() < kStepBudgetMs);
    if (!m_next) {
        updateGeometryFromDocument();
        update();
    }
    if (m_builder->atEnd())
        finishBuild();
    else
        m_step->start(0);
}

void MessageBodyView::finishBuild()
{
    // m_docWhole is set first so install() computes m_preparing as false for the swapped-in
    // document.
    m_builder.reset();
    m_docWhole = true;
    if (m_next) {
        install(std::move(m_next), m_buildWidth);
    } else {
        m_preparing = false;
        updateGeometryFromDocument();
        update();
        // The width may have changed while the body grew in place; a build at the old width is
        // laid out again.
        if (m_buildWidth != textWidth())
            relayout();
    }
    if (!m_preparing)
        Q_EMIT bodyComplete();
}

// Takes ownership; the old document is destroyed by the assignment, together with its layout's
// connection. Selection and link focus are reset first because cursors on the old document would
// be meaningless. m_preparing stays true while the document is still growing.
void MessageBodyView::install(std::unique_ptr<QTextDocument> doc, int width)
{
    m_selection = QTextCursor();
    m_linkFocus = QTextCursor();
    m_doc = std::move(doc);
    m_docWidth = width;
    m_preparing = !m_docWhole;
    if (m_doc) {
        // A cursor bound to the new document, so later setPosition() calls on m_selection have
        // something to move in.
        m_selection = QTextCursor(m_doc.get());
        // The layout signals for later changes (a relayout at another width).
        connect(m_doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &MessageBodyView::updateGeometryFromDocument);
    }
    updateGeometryFromDocument();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // A width that changed while the body was laid out.
    if (m_docWhole && width != textWidth())
        relayout();
    Q_EMIT bodyShown();
}

// A document wider than the widget gets a horizontal bar and extra height for it: document 700
// wide in a 600-wide widget gives overflow 100, bar range 0 to 100, height the document's plus the
// bar's. No document but a body on its way gives one line plus padding; neither gives 0.
void MessageBodyView::updateGeometryFromDocument()
{
    int height = 0;
    if (m_doc) {
        const QSizeF size = m_doc->size();
        const int overflow = qCeil(size.width()) - width();
        m_hbar->setVisible(overflow > 0);
        if (overflow > 0) {
            m_hbar->setRange(0, overflow);
            m_hbar->setPageStep(width());
            m_hbar->setSingleStep(24);
        } else {
            m_hbar->setValue(0);
        }
        height = qCeil(size.height()) + (overflow > 0 ? m_hbar->sizeHint().height() : 0);
    } else if (m_preparing) {
        height = fontMetrics().height() + 2 * kPadding;
    }
    // Clamped to QWIDGETSIZE_MAX, the largest height setFixedHeight() accepts.
    height = qMin(height, QWIDGETSIZE_MAX);
    // Also set when only the minimum differs, so the height is truly fixed and the layout cannot
    // stretch it.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    m_hbar->setGeometry(0, this->height() - m_hbar->sizeHint().height(), width(), m_hbar->sizeHint().height());
}

// Every call restarts the one timer, so a burst of widths ends in a single relayoutNow() at the
// last one. Bodies of several segments wait kRelayoutDelayMs; a single segment, or no document
// yet, waits 0.
void MessageBodyView::relayout()
{
    if (!m_prepared)
        return;
    // Coalesced: a window being resized sends many widths; only the last is laid out. A
    // body of several segments is built again beside the layout on screen.
    const bool large = m_prepared->segments.size() > 1;
    m_relayout->start(m_doc && large ? kRelayoutDelayMs : 0);
}

// Picks the cheapest way to the current width. No document or one still growing: build from the
// start unless a build at this width is already running. Whole at the same width: nothing. Several
// segments: build aside unless that is already under way. One segment: setTextWidth() in place,
// whose size change reaches updateGeometryFromDocument() through the connected signal.
void MessageBodyView::relayoutNow()
{
    const int width = textWidth();
    if (!m_doc || !m_docWhole) {
        // The first layout of a body, or one still growing at another width: from the start.
        if (!m_builder || m_buildWidth != width)
            build();
        return;
    }
    if (width == m_docWidth)
        return;
    if (m_prepared && m_prepared->segments.size() > 1) {
        if (!m_next || m_buildWidth != width)
            build();
        return;
    }
    // A document of one segment is laid out again in place: its text is already shaped.
    m_docWidth = width;
    m_doc->setTextWidth(width);
    updateGeometryFromDocument();
    update();
    Q_EMIT bodyComplete();
}

QSize MessageBodyView::sizeHint() const
{
    // The height is always the document's, set by updateGeometryFromDocument(); only the width is
    // a preference.
    return {480, height()};
}

QSize MessageBodyView::minimumSizeHint() const
{
    return {120, height()};
}

void MessageBodyView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Restarting the zero timer pushes the first build back until resizes stop, so it runs once at
    // the final width.
    if (!m_doc && m_relayout->isActive()) {
        // The first body waits for the layout to settle: one build at the final width.
        m_relayout->start(0);
        return;
    }
    if (m_doc && textWidth() != m_docWidth) {
        relayout();
        return;
    }
    // Back at the width laid out (a passing resize): nothing to redo.
    if (m_doc && m_docWhole) {
        m_relayout->stop();
        if (m_next) {
            m_step->stop();
            m_builder.reset();
            m_next.reset();
            m_preparing = false;
        }
    }
    updateGeometryFromDocument();
}

void MessageBodyView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The width may have changed while the widget was hidden.
    if (m_doc && textWidth() != m_docWidth)
        relayout();
}

QString MessageBodyView::toPlainText() const
{
    return m_doc ? m_doc->toPlainText() : QString();
}

QString MessageBodyView::selectedText() const
{
    return plainOf(m_selection);
}

void MessageBodyView::selectAll()
{
    if (!m_doc)
        return;
    m_selection.select(QTextCursor::Document);
    update();
}

void MessageBodyView::clearSelection()
{
    if (m_selection.hasSelection()) {
        m_selection.clearSelection();
        update();
    }
}

// Only horizontal scrolling shifts the document; vertically the widget is as tall as it.
QPointF MessageBodyView::toDocument(const QPoint &pos) const
{
    return QPointF(pos) + QPointF(m_hbar->isVisible() ? m_hbar->value() : 0, 0);
}

int MessageBodyView::hitPosition(const QPoint &pos) const
{
    if (!m_doc)
        return 0;
    // FuzzyHit gives the nearest position even off the text; a miss (-1) counts as the document's
    // start.
    const int hit = m_doc->documentLayout()->hitTest(toDocument(pos), Qt::FuzzyHit);
    return hit < 0 ? 0 : hit;
}

QString MessageBodyView::anchorAtDocument(const QPointF &point) const
{
    if (!m_doc)
        return {};
    return m_doc->documentLayout()->anchorAt(point);
}

QUrl MessageBodyView::linkAt(const QPoint &pos) const
{
    const QString href = anchorAtDocument(toDocument(pos));
    return href.isEmpty() ? QUrl() : QUrl(href);
}

// Widget coordinates of a range's part on its first line. A length of 0 counts as 1, and the width
// is at least 1 pixel. Offset 5 with length 20 on a line ending at 15 covers 5 to 15 only.
QRect MessageBodyView::rectOfRange(int position, int length) const
{
    if (!m_doc)
        return {};
    const QTextBlock block = m_doc->findBlock(position);
    if (!block.isValid() || !block.layout())
        return {};
    const QTextLayout *layout = block.layout();
    const int offset = position - block.position();
    const QTextLine line = layout->lineForTextPosition(offset);
    if (!line.isValid())
        return {};
    // Only the part on the first line: enough to point at it or scroll to it.
    const int end = qMin(offset + qMax(1, length), line.textStart() + line.textLength());
    // Line positions are relative to the block's layout, so the block's place in the document
    // minus the layout's own origin gives the offset to add.
    const QPointF origin = m_doc->documentLayout()->blockBoundingRect(block).topLeft() - layout->boundingRect().topLeft();
    const qreal x1 = line.cursorToX(offset);
    const qreal x2 = line.cursorToX(end);
    const QRectF r(origin.x() + x1, origin.y() + line.y(), qMax<qreal>(1, x2 - x1), line.height());
    const int dx = m_hbar->isVisible() ? m_hbar->value() : 0;
    return r.toAlignedRect().translated(-dx, 0);
}

// The first fragment carrying href, not the whole link, and an empty rect when no fragment has it.
QRect MessageBodyView::linkRect(const QString &href) const
{
    if (!m_doc)
        return {};
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().anchorHref() == href)
                return rectOfRange(fragment.position(), fragment.length());
        }
    }
    return {};
}

QUrl MessageBodyView::focusedLink() const
{
    if (m_linkFocus.isNull() || !m_linkFocus.hasSelection())
        return {};
    QTextCursor probe(m_linkFocus);
    // A cursor's charFormat() is that of the character before it, so one past the start reads the
    // link's first character.
    probe.setPosition(m_linkFocus.selectionStart() + 1);
    return QUrl(probe.charFormat().anchorHref());
}

void MessageBodyView::activate(const QUrl &url)
{
    // Only the web and mail: other schemes (javascript:, file:, a custom handler) could
    // open or run something on this computer; relative links have nowhere to go.
    if (platform::isExternalScheme(url))
        platform::openExternalUrl(url);
}

// The selection clipboard exists only where the platform supports it; elsewhere a selection copy
// does nothing, without falling back to the main clipboard.
void MessageBodyView::copySelection(bool toSelectionClipboard) const
{
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (toSelectionClipboard) {
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
        return;
    }
    clipboard->setText(text);
}

void MessageBodyView::scrollIntoView(const QRect &rect)
{
    // Only the nearest scroll area ancestor scrolls; the margins keep 8 pixels beside and 24 above
    // and below the rect in view.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget()) {
            const QRect inContent(mapTo(area->widget(), rect.topLeft()), rect.size());
            area->ensureVisible(inContent.center().x(), inContent.center().y(), rect.width() / 2 + 8,
                                rect.height() / 2 + 24);
            return;
        }
    }
}

void MessageBodyView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath paper;
    // The horizontal bar sits below the content, so paper and focus ring end above it.
    const int contentHeight = height() - (m_hbar->isVisible() ? m_hbar->height() : 0);
    paper.addRoundedRect(QRectF(0.5, 0.5, width() - 1.0, contentHeight - 1.0), kPaperRadius, kPaperRadius);
    const auto &t = theme::currentTheme();
    // Only HTML gets paper, filled and used as clip so the document's corners follow its rounding;
    // plain text draws straight on the widget.
    if (m_html) {
        p.fillPath(paper, m_paper);
        p.setClipPath(paper);
    }
    if (m_doc) {
        const int dx = m_hbar->isVisible() ? m_hbar->value() : 0;
        p.translate(-dx, 0);
        QAbstractTextDocumentLayout::PaintContext context;
        // The painter is shifted by -dx, so the clip is shifted by +dx into document coordinates.
        context.clip = QRectF(event->rect()).translated(dx, 0);
        context.palette = palette();
        context.palette.setColor(QPalette::Text, m_html ? kPaperInk : t.components.text);
        if (m_selection.hasSelection()) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = m_selection;
            selection.format.setBackground(t.scheme.primaryContainer);
            selection.format.setForeground(t.scheme.onPrimaryContainer);
            context.selections << selection;
        }
        // The focused link is tinted only while the widget holds the keyboard, and in place of the
        // ring below.
        if (!m_linkFocus.isNull() && m_linkFocus.hasSelection() && hasFocus()) {
            QAbstractTextDocumentLayout::Selection focus;
            focus.cursor = m_linkFocus;
            QColor tint = t.scheme.primary;
            tint.setAlphaF(0.18f);
            focus.format.setBackground(tint);
            context.selections << focus;
        }
        m_doc->documentLayout()->draw(&p, context);
        if (!m_html)
            paintQuoteBars(p, context.clip);
        p.translate(dx, 0);
    }
    if (m_html) {
        p.setClipping(false);
        // The border is transparent in the dark theme, where the paper already stands out.
        QColor edge = t.dark ? QColor(0, 0, 0, 0) : t.components.cardBorder;
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(paper);
    }
    if (hasFocus() && m_linkFocus.isNull()) {
        // The keyboard is here: a thin ring in the primary colour.
        QColor ring = t.scheme.primary;
        ring.setAlphaF(0.6f);
        p.setClipping(false);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, 1, width() - 2.0, contentHeight - 2.0), kPaperRadius, kPaperRadius);
    }
}

// A block's userState is its quote depth, one bar per level, alternating primary and outline.
// Depth 2 draws bars at margin + 1 and margin + kQuoteIndent + 1. Blocks never given a state have
// -1 and get none. Drawing starts at the block at the clip's top and stops at the first one below
// it.
void MessageBodyView::paintQuoteBars(QPainter &p, const QRectF &clip) const
{
    const auto &t = theme::currentTheme();
    QAbstractTextDocumentLayout *layout = m_doc->documentLayout();
    const int first = layout->hitTest(QPointF(0, clip.top()), Qt::FuzzyHit);
    const qreal margin = m_doc->documentMargin();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (QTextBlock block = m_doc->findBlock(qMax(0, first)); block.isValid(); block = block.next()) {
        const QRectF r = layout->blockBoundingRect(block);
        if (r.top() > clip.bottom())
            break;
        for (int level = 0; level < block.userState(); ++level) {
            QColor bar = level % 2 == 0 ? t.scheme.primary : t.scheme.outline;
            bar.setAlphaF(0.55f);
            p.fillRect(QRectF(margin + level * kQuoteIndent + 1, r.top(), 3, r.height()), bar);
        }
    }
    p.restore();
}

void MessageBodyView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_doc) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_pressed = true;
    m_dragging = false;
    m_pressPos = pos;
    // The link under the press is kept so the release can tell a click on it from a drag off it.
    m_pressAnchor = anchorAtDocument(toDocument(pos));
    m_linkFocus = QTextCursor();
    const int hit = hitPosition(pos);
    // Shift extends the selection and counts as a drag, so the release copies instead of opening a
    // link.
    if (event->modifiers() & Qt::ShiftModifier) {
        m_selection.setPosition(hit, QTextCursor::KeepAnchor);
        m_dragging = true;
    } else {
        m_selection.setPosition(hit);
    }
    setFocus(Qt::MouseFocusReason);
    update();
}

void MessageBodyView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_pressed) {
        // Without a button pressed, only the pointer shape changes over links.
        setCursor(linkAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    // Small jitter while pressing is not a drag, so a click on a link still opens it.
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    m_selection.setPosition(hitPosition(pos), QTextCursor::KeepAnchor);
    scrollIntoView(QRect(pos, QSize(1, 1)));
    update();
}

void MessageBodyView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    const QPoint pos = event->position().toPoint();
    // A link opens only when the press and the release hit the same href without a drag in
    // between.
    if (!m_dragging) {
        m_selection.clearSelection();
        if (!m_pressAnchor.isEmpty() && anchorAtDocument(toDocument(pos)) == m_pressAnchor)
            activate(QUrl(m_pressAnchor));
    } else {
        copySelection(true);
    }
    m_pressAnchor.clear();
    update();
}

void MessageBodyView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The flags set here make the following release copy the word instead of clearing it.
    if (event->button() != Qt::LeftButton || !m_doc)
        return;
    m_selection.setPosition(hitPosition(event->position().toPoint()));
    m_selection.select(QTextCursor::WordUnderCursor);
    m_pressed = true;
    m_dragging = true;  // the release keeps the word selected
    copySelection(true);
    update();
}

void MessageBodyView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Enter works only with a link focused by Tab; otherwise it goes to the parent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !focusedLink().isEmpty()) {
        activate(focusedLink());
        return;
    }
    // Scrolling keys belong to the scroll area around the view.
    event->ignore();
}

void MessageBodyView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const QString selected = selectedText();
    QAction *copy = menu.addAction(QStringLiteral("Copiar"));
    copy->setEnabled(!selected.isEmpty());
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    const QUrl link = linkAt(event->pos());
    // The link is captured by value, so the menu action copies the address that was under the
    // pointer when the menu opened.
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
    // A popup such as the context menu keeps the link focus, so it is still there when the menu
    // closes.
    if (event->reason() != Qt::PopupFocusReason)
        m_linkFocus = QTextCursor();
    update();
}

// Moves the link focus to the next or previous link in document order and returns whether there
// was one. It starts in the current link's block (its last character going forward, so a link
// ending a block stays there) and skips fragments not wholly past it. Past the last link, focus is
// cleared and false lets Tab leave the widget.
bool MessageBodyView::moveLinkFocus(bool next)
{
    if (!m_doc)
        return false;
    const bool hasCurrent = !m_linkFocus.isNull() && m_linkFocus.hasSelection();
    const int currentStart = hasCurrent ? m_linkFocus.selectionStart() : 0;
    const int currentEnd = hasCurrent ? m_linkFocus.selectionEnd() : 0;
    QTextBlock block = hasCurrent ? m_doc->findBlock(next ? currentEnd - 1 : currentStart)
                                  : (next ? m_doc->begin() : m_doc->lastBlock());
    for (; block.isValid(); block = next ? block.next() : block.previous()) {
        QList<QTextFragment> fragments;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments << it.fragment();
        if (!next)
            std::reverse(fragments.begin(), fragments.end());
        for (const QTextFragment &f : std::as_const(fragments)) {
            if (!f.isValid() || f.charFormat().anchorHref().isEmpty())
                continue;
            if (hasCurrent && (next ? f.position() < currentEnd : f.position() + f.length() > currentStart))
                continue;
            m_linkFocus = linkAround(m_doc.get(), block, f);
            scrollIntoView(rectOfRange(m_linkFocus.selectionStart(),
                                       m_linkFocus.selectionEnd() - m_linkFocus.selectionStart()));
            update();
            return true;
        }
    }
    m_linkFocus = QTextCursor();
    update();
    return false;
}

bool MessageBodyView::focusNextPrevChild(bool next)
{
    // Tab walks the links first and leaves the widget only after the last one.
    if (hasFocus() && moveLinkFocus(next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

bool MessageBodyView::event(QEvent *event)
{
    // buildStyle() carries the font, so a new font means building again; a build running with the
    // old one is dropped first.
    if (event->type() == QEvent::FontChange && !m_source.text.isNull()) {
        m_step->stop();
        m_builder.reset();
        m_next.reset();
        rebuild();
    }
    return QWidget::event(event);
}

// The body for assistive tools: a read-only document whose text can be read and selected.
class MessageBodyAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MessageBodyAccessible(MessageBodyView *view) : QAccessibleWidget(view, QAccessible::Document) {}

    MessageBodyView *view() const { return static_cast<MessageBodyView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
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
    // An end below 0 or past the text means the end of the text, and the start is kept within 0
    // and the end: (5, -1) on 10 characters gives characters 5 to 9.
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->toPlainText();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->toPlainText().size()); }

    // The view has at most one selection, index 0; any other index reads as the empty range 0 to
    // 0.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor &c = view()->m_selection;
        if (selectionIndex == 0 && c.hasSelection()) {
            *startOffset = c.selectionStart();
            *endOffset = c.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->m_selection.hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { view()->clearSelection(); }
    // Positions run from 0 to characterCount() - 1, since the count includes the final paragraph
    // separator; offsets outside are clamped into that range.
    void setSelection(int, int startOffset, int endOffset) override
    {
        MessageBodyView *v = view();
        if (!v->m_doc)
            return;
        const int last = v->m_doc->characterCount() - 1;
        v->m_selection.setPosition(qBound(0, startOffset, last));
        v->m_selection.setPosition(qBound(0, endOffset, last), QTextCursor::KeepAnchor);
        v->update();
    }
    int cursorPosition() const override { return view()->m_selection.isNull() ? 0 : view()->m_selection.position(); }
    void setCursorPosition(int position) override { setSelection(0, position, position); }

    // The caret rect before the character, one pixel wide and as tall as its line, in screen
    // coordinates.
    QRect characterRect(int offset) const override
    {
        MessageBodyView *v = view();
        if (!v->m_doc)
            return {};
        const QTextBlock block = v->m_doc->findBlock(offset);
        if (!block.isValid() || !block.layout())
            return {};
        const QTextLine line = block.layout()->lineForTextPosition(offset - block.position());
        if (!line.isValid())
            return {};
        const QRectF blockRect = v->m_doc->documentLayout()->blockBoundingRect(block);
        const qreal x = line.cursorToX(offset - block.position());
        const QRect local = QRectF(blockRect.left() + x, blockRect.top() + line.y(), 1, line.height()).toAlignedRect();
        return QRect(v->mapToGlobal(local.topLeft()), local.size());
    }
    // Screen coordinates to the widget, then the nearest document position; 0 without a document.
    int offsetAtPoint(const QPoint &point) const override { return view()->hitPosition(view()->mapFromGlobal(point)); }
    void scrollToSubstring(int startIndex, int) override
    {
        const QRect r = characterRect(startIndex);
        if (!r.isEmpty())
            view()->scrollIntoView(QRect(view()->mapFromGlobal(r.topLeft()), r.size()));
    }
    // No text attributes are reported: an empty range at the offset.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }
};

QAccessibleInterface *messageBodyAccessibleFactory(const QString &className, QObject *object)
{
    // Besides the class name, the object must be a widget, as the cast below needs.
    if (className == QLatin1String(MessageBodyView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new MessageBodyAccessible(static_cast<MessageBodyView *>(object));
    return nullptr;
}

}  // namespace ui
