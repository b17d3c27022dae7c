#include "ui/content/message_body_view.h"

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
const QColor kPaperInk(0x1F, 0x1F, 0x1F);
constexpr int kRelayoutDelayMs = 120;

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


}  // namespace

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
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(policy);
    m_hbar->hide();
    connect(m_hbar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    m_relayout->setSingleShot(true);
    connect(m_relayout, &QTimer::timeout, this, &MessageBodyView::relayoutNow);
    // The next step of a build, after the events that came in meanwhile.
    m_step->setSingleShot(true);
    connect(m_step, &QTimer::timeout, this, &MessageBodyView::step);
    theme::onThemeChanged(this, [this] {
        // Plain text carries the theme's colours in its formats; HTML keeps its paper.
        if (!m_html && !m_source.text.isNull())
            rebuild();
        update();
    });
}

MessageBodyView::~MessageBodyView()
{
    // A job still running for this view stops at its next check.
    ++*m_generation;
}

void MessageBodyView::setHtml(const QString &html)
{
    setSource({html.isNull() ? QLatin1String("") : html, true});
}

void MessageBodyView::setPlainText(const QString &text)
{
    setSource({text.isNull() ? QLatin1String("") : text, false});
}

void MessageBodyView::setSource(Source source)
{
    m_source = std::move(source);
    m_html = m_source.html;
    m_relayout->stop();
    m_step->stop();
    m_prepared.reset();
    const int generation = ++*m_generation;
    if (m_source.text.size() >= kAsyncThreshold) {
        m_preparing = true;
        prepareAsync(m_source, generation);
        return;
    }
    m_prepared = std::make_shared<const BodySource>(prepareBody(m_source.text, m_source.html));
    rebuild();
}

QCoro::Task<> MessageBodyView::prepareAsync(Source source, int generation)
{
    QPointer<MessageBodyView> self(this);
    const auto counter = m_generation;
    // Strings in, strings out: nothing of the worker's thread is kept.
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QFuture<std::shared_ptr<const BodySource>> future =
        QtConcurrent::run(&bodyPool(), [source, counter, generation]() -> std::shared_ptr<const BodySource> {
            const auto stale = [&] { return counter->load() != generation; };
            if (stale())
                return nullptr;
            auto prepared = std::make_shared<const BodySource>(prepareBody(source.text, source.html, stale));
            return stale() ? nullptr : prepared;
        });
    std::shared_ptr<const BodySource> prepared = co_await future;
    if (!self || !prepared || counter->load() != generation)
        co_return;
    m_prepared = std::move(prepared);
    rebuild();
}

int MessageBodyView::textWidth() const
{
    return qMax(120, width());
}

void MessageBodyView::rebuild()
{
    if (!m_prepared)
        return;
    // The first body waits for the view's layout to settle (it has just been shown, or not
    // yet): a layout at the width a new widget starts with would be thrown away, and a large
    // one would first show at that width. Resizes meanwhile push it back (resizeEvent).
    if (!m_layout) {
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
    if (!m_prepared)
        return;  // the worker is still at it; it builds when done
    m_preparing = true;
    m_paper = kPaper;
    if (m_prepared->html && !m_prepared->background.isEmpty()) {
        const QColor background = QColor::fromString(m_prepared->background);
        if (background.isValid())
            m_paper = QColor(background.red(), background.green(), background.blue());
    }
    // A new body replaces the one on screen as soon as its first segment is laid out, and
    // grows there.
    auto layout = std::make_unique<BodyLayout>(m_prepared, buildStyle(), textWidth());
    layout->step();
    install(std::move(layout));
    stepLater();
}

void MessageBodyView::step()
{
    if (!m_layout)
        return;
    QElapsedTimer clock;
    clock.start();
    while (!m_layout->atEnd()) {
        m_layout->step();
        if (clock.elapsed() >= kStepBudgetMs)
            break;
    }
    updateGeometryFromDocument();
    update();
    stepLater();
}

// The next step after the events that came in meanwhile, or the end of the build.
void MessageBodyView::stepLater()
{
    if (!m_layout->atEnd()) {
        m_step->start(0);
        return;
    }
    m_preparing = false;
    if (m_layout->width() != textWidth()) {
        // The width changed while the body was laid out.
        relayout();
        return;
    }
    Q_EMIT bodyComplete();
}

void MessageBodyView::install(std::unique_ptr<BodyLayout> layout)
{
    m_selectionAnchor = m_selectionPosition = 0;
    m_linkFocus = {};
    m_layout = std::move(layout);
    updateGeometryFromDocument();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
    Q_EMIT bodyShown();
}

void MessageBodyView::updateGeometryFromDocument()
{
    int height = 0;
    if (m_layout) {
        const QSizeF size = m_layout->size();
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
    height = qMin(height, QWIDGETSIZE_MAX);
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    m_hbar->setGeometry(0, this->height() - m_hbar->sizeHint().height(), width(), m_hbar->sizeHint().height());
}

void MessageBodyView::relayout()
{
    if (!m_prepared)
        return;
    // Coalesced: a window being resized sends many widths; only the last is laid out.
    const bool large = m_prepared->segments.size() > 1;
    m_relayout->start(m_layout && large ? kRelayoutDelayMs : 0);
}

void MessageBodyView::relayoutNow()
{
    if (!m_layout || m_layout->source().segments != m_prepared->segments) {
        // The first body, or a new one while the old one is still on screen.
        build();
        return;
    }
    const int width = textWidth();
    if (width == m_layout->width())
        return;
    // The same body at another width: its documents are laid out again in place, a step at
    // a time (a body of one segment at once).
    m_layout->setWidth(width);
    m_preparing = true;
    m_step->stop();
    step();
}

QSize MessageBodyView::sizeHint() const
{
    return {480, height()};
}

QSize MessageBodyView::minimumSizeHint() const
{
    return {120, height()};
}

void MessageBodyView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_layout && m_relayout->isActive()) {
        // The first body waits for the layout to settle: one build at the final width.
        m_relayout->start(0);
        return;
    }
    if (m_layout && textWidth() != m_layout->width()) {
        relayout();
        return;
    }
    // Back at the width laid out (a passing resize): nothing to redo.
    if (m_layout)
        m_relayout->stop();
    updateGeometryFromDocument();
}

void MessageBodyView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_layout && textWidth() != m_layout->width())
        relayout();
}

QString MessageBodyView::toPlainText() const
{
    return m_layout ? m_layout->plainText() : QString();
}

QString MessageBodyView::selectedText() const
{
    if (!m_layout || !hasSelection())
        return {};
    return m_layout->text(qMin(m_selectionAnchor, m_selectionPosition), qMax(m_selectionAnchor, m_selectionPosition));
}

void MessageBodyView::setSelection(int anchor, int position)
{
    const int last = m_layout ? m_layout->length() : 0;
    m_selectionAnchor = qBound(0, anchor, last);
    m_selectionPosition = qBound(0, position, last);
    update();
}

void MessageBodyView::selectAll()
{
    if (!m_layout)
        return;
    setSelection(0, m_layout->length());
}

void MessageBodyView::clearSelection()
{
    if (hasSelection())
        setSelection(m_selectionPosition, m_selectionPosition);
}

QPointF MessageBodyView::toDocument(const QPoint &pos) const
{
    return QPointF(pos) + QPointF(m_hbar->isVisible() ? m_hbar->value() : 0, 0);
}

int MessageBodyView::hitPosition(const QPoint &pos) const
{
    return m_layout ? m_layout->hitTest(toDocument(pos)) : 0;
}

QString MessageBodyView::anchorAtDocument(const QPointF &point) const
{
    return m_layout ? m_layout->anchorAt(point) : QString();
}

QUrl MessageBodyView::linkAt(const QPoint &pos) const
{
    const QString href = anchorAtDocument(toDocument(pos));
    return href.isEmpty() ? QUrl() : QUrl(href);
}

QRect MessageBodyView::rectOfRange(int position, int length) const
{
    if (!m_layout)
        return {};
    const QRectF r = m_layout->rangeRect(position, qMax(1, length));
    if (r.isNull())
        return {};
    const int dx = m_hbar->isVisible() ? m_hbar->value() : 0;
    return r.toAlignedRect().translated(-dx, 0);
}

QRect MessageBodyView::linkRect(const QString &href) const
{
    if (!m_layout)
        return {};
    const BodyLayout::Link link = m_layout->findLink(href);
    return link.last > link.first ? rectOfRange(link.first, link.last - link.first) : QRect();
}

QUrl MessageBodyView::focusedLink() const
{
    return m_linkFocus.last > m_linkFocus.first ? QUrl(m_linkFocus.href) : QUrl();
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
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
        return;
    }
    clipboard->setText(text);
}

void MessageBodyView::scrollIntoView(const QRect &rect)
{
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
    const int contentHeight = height() - (m_hbar->isVisible() ? m_hbar->height() : 0);
    paper.addRoundedRect(QRectF(0.5, 0.5, width() - 1.0, contentHeight - 1.0), kPaperRadius, kPaperRadius);
    const auto &t = theme::currentTheme();
    if (m_html) {
        p.fillPath(paper, m_paper);
        p.setClipPath(paper);
    }
    if (m_layout) {
        const int dx = m_hbar->isVisible() ? m_hbar->value() : 0;
        p.translate(-dx, 0);
        const QRectF clip = QRectF(event->rect()).translated(dx, 0);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, m_html ? kPaperInk : t.components.text);
        QList<BodyLayout::Highlight> highlights;
        if (hasSelection()) {
            QTextCharFormat selected;
            selected.setBackground(t.scheme.primaryContainer);
            selected.setForeground(t.scheme.onPrimaryContainer);
            highlights << BodyLayout::Highlight{qMin(m_selectionAnchor, m_selectionPosition),
                                                qMax(m_selectionAnchor, m_selectionPosition), selected};
        }
        if (m_linkFocus.last > m_linkFocus.first && hasFocus()) {
            QColor tint = t.scheme.primary;
            tint.setAlphaF(0.18f);
            QTextCharFormat focus;
            focus.setBackground(tint);
            highlights << BodyLayout::Highlight{m_linkFocus.first, m_linkFocus.last, focus};
        }
        m_layout->draw(&p, clip, palette, highlights);
        if (!m_html)
            paintQuoteBars(p, clip);
        p.translate(dx, 0);
    }
    if (m_html) {
        p.setClipping(false);
        QColor edge = t.dark ? QColor(0, 0, 0, 0) : t.components.cardBorder;
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(paper);
    }
    if (hasFocus() && m_linkFocus.last <= m_linkFocus.first) {
        // The keyboard is here: a thin ring in the primary colour.
        QColor ring = t.scheme.primary;
        ring.setAlphaF(0.6f);
        p.setClipping(false);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, 1, width() - 2.0, contentHeight - 2.0), kPaperRadius, kPaperRadius);
    }
}

void MessageBodyView::paintQuoteBars(QPainter &p, const QRectF &clip) const
{
    const auto &t = theme::currentTheme();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    m_layout->forEachBlock(clip, [&](const QTextBlock &block, const QRectF &r) {
        for (int level = 0; level < block.userState(); ++level) {
            QColor bar = level % 2 == 0 ? t.scheme.primary : t.scheme.outline;
            bar.setAlphaF(0.55f);
            p.fillRect(QRectF(kPlainMargin + level * kQuoteIndent + 1, r.top(), 3, r.height()), bar);
        }
    });
    p.restore();
}

void MessageBodyView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_layout) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_pressed = true;
    m_dragging = false;
    m_pressPos = pos;
    m_pressAnchor = anchorAtDocument(toDocument(pos));
    m_linkFocus = {};
    const int hit = hitPosition(pos);
    if (event->modifiers() & Qt::ShiftModifier) {
        setSelection(m_selectionAnchor, hit);
        m_dragging = true;
    } else {
        setSelection(hit, hit);
    }
    setFocus(Qt::MouseFocusReason);
    update();
}

void MessageBodyView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_pressed) {
        setCursor(linkAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    setSelection(m_selectionAnchor, hitPosition(pos));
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
    if (!m_dragging) {
        clearSelection();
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
    if (event->button() != Qt::LeftButton || !m_layout)
        return;
    const auto [first, last] = m_layout->wordAt(hitPosition(event->position().toPoint()));
    setSelection(first, last);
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
    if (event->reason() != Qt::PopupFocusReason)
        m_linkFocus = {};
    update();
}

bool MessageBodyView::moveLinkFocus(bool next)
{
    if (!m_layout)
        return false;
    const bool hasCurrent = m_linkFocus.last > m_linkFocus.first;
    const int from = hasCurrent ? (next ? m_linkFocus.last : m_linkFocus.first) : (next ? 0 : m_layout->length());
    m_linkFocus = m_layout->nextLink(from, next);
    update();
    if (m_linkFocus.last <= m_linkFocus.first)
        return false;
    scrollIntoView(rectOfRange(m_linkFocus.first, m_linkFocus.last - m_linkFocus.first));
    return true;
}

bool MessageBodyView::focusNextPrevChild(bool next)
{
    if (hasFocus() && moveLinkFocus(next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

bool MessageBodyView::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange && !m_source.text.isNull()) {
        m_step->stop();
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
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->toPlainText();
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
        if (selectionIndex == 0 && v->hasSelection()) {
            *startOffset = qMin(v->m_selectionAnchor, v->m_selectionPosition);
            *endOffset = qMax(v->m_selectionAnchor, v->m_selectionPosition);
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { view()->clearSelection(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        view()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return view()->m_selectionPosition; }
    void setCursorPosition(int position) override { setSelection(0, position, position); }

    QRect characterRect(int offset) const override
    {
        MessageBodyView *v = view();
        const QRect local = v->rectOfRange(offset, 0);
        if (local.isNull())
            return {};
        return QRect(v->mapToGlobal(local.topLeft()), local.size());
    }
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
        return {};
    }
};

QAccessibleInterface *messageBodyAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(MessageBodyView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new MessageBodyAccessible(static_cast<MessageBodyView *>(object));
    return nullptr;
}

}  // namespace ui
