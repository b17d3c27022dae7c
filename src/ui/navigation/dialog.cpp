#include "ui/navigation/dialog.h"

#include "ui/animations.h"
#include "ui/navigation/dialog_waiter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

namespace {
constexpr int kMargin = 24;
constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 280;
}  // namespace

Dialog::Dialog(QWidget *context, const QString &title) : Overlay(context->window()), m_title(title)
{
    setObjectName(QStringLiteral("ruridoDialog"));
    setAccessibleName(title);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ruridoDialogPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(kMargin, kMargin, kMargin, 20);
    column->setSpacing(16);
    m_titleLabel = new QLabel(title, m_panel);
    m_titleLabel->setObjectName(QStringLiteral("ruridoDialogTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setVisible(!title.isEmpty());
    column->addWidget(m_titleLabel);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_bodyHost = new QWidget;
    m_bodyHost->setObjectName(QStringLiteral("ruridoDialogBody"));
    m_body = new QVBoxLayout(m_bodyHost);
    // Room for the floating labels and focus rings at the edges.
    m_body->setContentsMargins(2, 2, 2, 2);
    m_body->setSpacing(12);
    m_body->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_bodyHost);
    m_bodyHost->installEventFilter(this);
    column->addWidget(m_scroll, 1);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(8);
    m_buttonRow->addStretch();
    column->addLayout(m_buttonRow);
}

void Dialog::addWidget(QWidget *widget)
{
    m_body->addWidget(widget);
}

QPushButton *Dialog::addAnswerButton(const QString &text, int answer, ButtonStyle style)
{
    Q_ASSERT(answer != kNoAnswer);
    QPushButton *b = makeButton(text, style, m_panel);
    m_buttons << b;
    m_buttonRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, answer] { submit(answer); });
    if (style == ButtonStyle::Filled || style == ButtonStyle::Danger || !m_default)
        m_default = b;
    return b;
}

QPushButton *Dialog::addCancelButton(const QString &text)
{
    QPushButton *b = makeButton(text, ButtonStyle::Text, m_panel);
    m_buttons << b;
    m_buttonRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, &Overlay::dismiss);
    return b;
}

QPushButton *Dialog::button(const QString &text) const
{
    for (QPushButton *b : m_buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void Dialog::submit(int answer)
{
    if (!isOpen())
        return;
    if (m_holdOpen)
        Q_EMIT answered(answer);
    else
        finish(answer);
}

void Dialog::setBusy(bool busy)
{
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!busy);
}

void Dialog::setDefaultButton(QPushButton *button)
{
    m_default = button;
}

QWidget *Dialog::initialFocus() const
{
    if (m_initialFocus && m_initialFocus->isEnabled())
        return m_initialFocus;
    return Overlay::initialFocus();
}

void Dialog::place()
{
    const int width = qBound(kMinWidth, this->width() - 2 * kMargin, kMaxWidth);
    m_panel->setFixedWidth(qMin(width, this->width()));
    const int inner = m_panel->width() - 2 * kMargin;
    const int bodyHeight = m_body->hasHeightForWidth() ? m_body->totalHeightForWidth(inner)
                                                       : m_bodyHost->sizeHint().height();
    // Title, buttons, margins and spacing: what the panel needs besides the body.
    const int chrome = kMargin + 20 + (m_titleLabel->isVisible() ? m_titleLabel->heightForWidth(inner) + 16 : 0) +
                       m_buttonRow->sizeHint().height() + 16;
    const int available = qMax(48, height() - 2 * kMargin - chrome);
    m_scroll->setFixedHeight(qMin(bodyHeight, available));
    m_panel->adjustSize();
    const QSize s(m_panel->width(), qMin(m_panel->sizeHint().height(), height() - 2 * kMargin));
    m_panel->setGeometry((this->width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void Dialog::animateIn()
{
    if (!animationsEnabled())
        return;
    auto *effect = new QGraphicsOpacityEffect(m_panel);
    m_panel->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", m_panel);
    fade->setDuration(150);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, m_panel, [this] { m_panel->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void Dialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button presses itself; elsewhere Enter is the default button's.
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        QAbstractButton *target = focused && isAncestorOf(focused) ? focused : m_default.data();
        if (target && target->isEnabled() && target->isVisible())
            target->click();
        event->accept();
        return;
    }
    Overlay::keyPressEvent(event);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    // The content changed (a drop-down shown or hidden): size the panel again.
    if (watched == m_bodyHost && event->type() == QEvent::LayoutRequest && isOpen())
        QMetaObject::invokeMethod(this, [this] { if (isOpen()) place(); }, Qt::QueuedConnection);
    return Overlay::eventFilter(watched, event);
}

QCoro::Task<std::optional<int>> Dialog::exec(QWidget *context)
{
    QPointer<Dialog> self(this);
    if (!context)
        co_return std::nullopt;
    const DialogWaiterPtr waiter = makeDialogWaiter(context);
    DialogWaiter *w = waiter.get();
    connect(this, &Overlay::finished, w, [w](int result) { w->finish(result); });
    connect(this, &Dialog::answered, w, [w](int result) { w->finish(result); });
    if (!w->isFinished())
        open();
    const int result = co_await qCoro(w, &DialogWaiter::done);
    const bool held = self && self->isOpen() && result != kNoAnswer && w->guardAlive();
    // The page went away while the dialog was up: take it off the screen.
    if (self && !held)
        self->finish(kNoAnswer);
    if (!w->guardAlive() || result == kNoAnswer)
        co_return std::nullopt;
    co_return result;
}

}  // namespace ui
