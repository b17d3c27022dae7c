#include "ui/content/message_body_view.h"

#include "theme/app_theme.h"
#include "ui/accessibility.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QCoroFuture>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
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

bool MessageBodyView::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange && !m_source.text.isNull()) {
        m_step->stop();
        rebuild();
    }
    return QWidget::event(event);
}

}  // namespace ui
