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
    : QWidget(parent), _hbar(new QScrollBar(Qt::Horizontal, this)), _relayout(new QTimer(this)), _step(new QTimer(this))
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
    _hbar->hide();
    connect(_hbar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    _relayout->setSingleShot(true);
    connect(_relayout, &QTimer::timeout, this, &MessageBodyView::relayoutNow);
    // The next step of a build, after the events that came in meanwhile.
    _step->setSingleShot(true);
    connect(_step, &QTimer::timeout, this, &MessageBodyView::step);
    theme::onThemeChanged(this, [this] {
        // Plain text carries the theme's colours in its formats; HTML keeps its paper.
        if (!_html && !_source.text.isNull())
            rebuild();
        update();
    });
}

MessageBodyView::~MessageBodyView()
{
    // A job still running for this view stops at its next check.
    ++*_generation;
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
    _source = std::move(source);
    _html = _source.html;
    _relayout->stop();
    _step->stop();
    _prepared.reset();
    const int generation = ++*_generation;
    if (_source.text.size() >= kAsyncThreshold) {
        _preparing = true;
        prepareAsync(_source, generation);
        return;
    }
    _prepared = std::make_shared<const BodySource>(prepareBody(_source.text, _source.html));
    rebuild();
}

QCoro::Task<> MessageBodyView::prepareAsync(Source source, int generation)
{
    QPointer<MessageBodyView> self(this);
    const auto counter = _generation;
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
    _prepared = std::move(prepared);
    rebuild();
}

int MessageBodyView::textWidth() const
{
    return qMax(120, width());
}

void MessageBodyView::rebuild()
{
    if (!_prepared)
        return;
    // The first body waits for the view's layout to settle (it has just been shown, or not
    // yet): a layout at the width a new widget starts with would be thrown away, and a large
    // one would first show at that width. Resizes meanwhile push it back (resizeEvent).
    if (!_layout) {
        _preparing = true;
        _relayout->start(0);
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
    _relayout->stop();
    _step->stop();
    if (!_prepared)
        return;  // the worker is still at it; it builds when done
    _preparing = true;
    _paper = kPaper;
    if (_prepared->html && !_prepared->background.isEmpty()) {
        const QColor background = QColor::fromString(_prepared->background);
        if (background.isValid())
            _paper = QColor(background.red(), background.green(), background.blue());
    }
    // A new body replaces the one on screen as soon as its first segment is laid out, and
    // grows there.
    auto layout = std::make_unique<BodyLayout>(_prepared, buildStyle(), textWidth());
    layout->step();
    install(std::move(layout));
    stepLater();
}

void MessageBodyView::step()
{
    if (!_layout)
        return;
    QElapsedTimer clock;
    clock.start();
    while (!_layout->atEnd()) {
        _layout->step();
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
    if (!_layout->atEnd()) {
        _step->start(0);
        return;
    }
    _preparing = false;
    if (_layout->width() != textWidth()) {
        // The width changed while the body was laid out.
        relayout();
        return;
    }
    Q_EMIT bodyComplete();
}

void MessageBodyView::install(std::unique_ptr<BodyLayout> layout)
{
    _selectionAnchor = _selectionPosition = 0;
    _linkFocus = {};
    _layout = std::move(layout);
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
    if (_layout) {
        const QSizeF size = _layout->size();
        const int overflow = qCeil(size.width()) - width();
        _hbar->setVisible(overflow > 0);
        if (overflow > 0) {
            _hbar->setRange(0, overflow);
            _hbar->setPageStep(width());
            _hbar->setSingleStep(24);
        } else {
            _hbar->setValue(0);
        }
        height = qCeil(size.height()) + (overflow > 0 ? _hbar->sizeHint().height() : 0);
    } else if (_preparing) {
        height = fontMetrics().height() + 2 * kPadding;
    }
    height = qMin(height, QWIDGETSIZE_MAX);
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    _hbar->setGeometry(0, this->height() - _hbar->sizeHint().height(), width(), _hbar->sizeHint().height());
}

void MessageBodyView::relayout()
{
    if (!_prepared)
        return;
    // Coalesced: a window being resized sends many widths; only the last is laid out.
    const bool large = _prepared->segments.size() > 1;
    _relayout->start(_layout && large ? kRelayoutDelayMs : 0);
}

void MessageBodyView::relayoutNow()
{
    if (!_layout || _layout->source().segments != _prepared->segments) {
        // The first body, or a new one while the old one is still on screen.
        build();
        return;
    }
    const int width = textWidth();
    if (width == _layout->width())
        return;
    // The same body at another width: its documents are laid out again in place, a step at
    // a time (a body of one segment at once).
    _layout->setWidth(width);
    _preparing = true;
    _step->stop();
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
    if (!_layout && _relayout->isActive()) {
        // The first body waits for the layout to settle: one build at the final width.
        _relayout->start(0);
        return;
    }
    if (_layout && textWidth() != _layout->width()) {
        relayout();
        return;
    }
    // Back at the width laid out (a passing resize): nothing to redo.
    if (_layout)
        _relayout->stop();
    updateGeometryFromDocument();
}

void MessageBodyView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_layout && textWidth() != _layout->width())
        relayout();
}

void MessageBodyView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath paper;
    const int contentHeight = height() - (_hbar->isVisible() ? _hbar->height() : 0);
    paper.addRoundedRect(QRectF(0.5, 0.5, width() - 1.0, contentHeight - 1.0), kPaperRadius, kPaperRadius);
    const auto &t = theme::currentTheme();
    if (_html) {
        p.fillPath(paper, _paper);
        p.setClipPath(paper);
    }
    if (_layout) {
        const int dx = _hbar->isVisible() ? _hbar->value() : 0;
        p.translate(-dx, 0);
        const QRectF clip = QRectF(event->rect()).translated(dx, 0);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, _html ? kPaperInk : t.components.text);
        QList<BodyLayout::Highlight> highlights;
        if (hasSelection()) {
            QTextCharFormat selected;
            selected.setBackground(t.scheme.primaryContainer);
            selected.setForeground(t.scheme.onPrimaryContainer);
            highlights << BodyLayout::Highlight{qMin(_selectionAnchor, _selectionPosition),
                                                qMax(_selectionAnchor, _selectionPosition), selected};
        }
        if (_linkFocus.last > _linkFocus.first && hasFocus()) {
            QColor tint = t.scheme.primary;
            tint.setAlphaF(0.18f);
            QTextCharFormat focus;
            focus.setBackground(tint);
            highlights << BodyLayout::Highlight{_linkFocus.first, _linkFocus.last, focus};
        }
        _layout->draw(&p, clip, palette, highlights);
        if (!_html)
            paintQuoteBars(p, clip);
        p.translate(dx, 0);
    }
    if (_html) {
        p.setClipping(false);
        QColor edge = t.dark ? QColor(0, 0, 0, 0) : t.components.cardBorder;
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(paper);
    }
    if (hasFocus() && _linkFocus.last <= _linkFocus.first) {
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
    _layout->forEachBlock(clip, [&](const QTextBlock &block, const QRectF &r) {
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
    if (event->type() == QEvent::FontChange && !_source.text.isNull()) {
        _step->stop();
        rebuild();
    }
    return QWidget::event(event);
}

}  // namespace ui
