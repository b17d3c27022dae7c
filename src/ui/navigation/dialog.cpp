/*
 * Builds the Dialog overlay: a centred panel with a wrapped title, a scrolling body column and a
 * row of buttons aligned to the right. Answer buttons go through submit(), which either finishes
 * the overlay or, when holding open, emits answered; the cancel button dismisses it. place() sizes
 * the scroll area so the panel fits the host, and an event filter on the body places it again
 * after the content's layout changes. exec() feeds finished and answered into a DialogWaiter
 * guarded by the asking widget, and resumes with the answer or nullopt.
 */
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
// Serves both as the panel's inner padding and as the gap that place() keeps between the panel and
// the overlay's edges.
constexpr int kMargin = 24;
constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 280;
}  // namespace

Dialog::Dialog(QWidget *context, const QString &title) : Overlay(context->window()), _title(title)
{
    setObjectName(QStringLiteral("ruridoDialog"));
    setAccessibleName(title);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("ruridoDialogPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(kMargin, kMargin, kMargin, 20);
    column->setSpacing(16);
    _titleLabel = new QLabel(title, _panel);
    _titleLabel->setObjectName(QStringLiteral("ruridoDialogTitle"));
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setWordWrap(true);
    // With an empty title the label is hidden, and place() then leaves its height and spacing out
    // of the chrome.
    _titleLabel->setVisible(!title.isEmpty());
    column->addWidget(_titleLabel);

    _scroll = new QScrollArea(_panel);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; setWidget() on the scroll area takes it over.
    _bodyHost = new QWidget;
    _bodyHost->setObjectName(QStringLiteral("ruridoDialogBody"));
    _body = new QVBoxLayout(_bodyHost);
    // Room for the floating labels and focus rings at the edges.
    _body->setContentsMargins(2, 2, 2, 2);
    _body->setSpacing(12);
    _body->setAlignment(Qt::AlignTop);
    _scroll->setWidget(_bodyHost);
    // Lets eventFilter() see the body's LayoutRequest events, so the panel is resized when content
    // appears or disappears.
    _bodyHost->installEventFilter(this);
    column->addWidget(_scroll, 1);

    _buttonRow = new QHBoxLayout;
    _buttonRow->setSpacing(8);
    // The leading stretch pushes every button added later to the right end of the row.
    _buttonRow->addStretch();
    column->addLayout(_buttonRow);
}

void Dialog::addWidget(QWidget *widget)
{
    _body->addWidget(widget);
}

QPushButton *Dialog::addAnswerButton(const QString &text, int answer, ButtonStyle style)
{
    // kNoAnswer is reserved for dismissal, so an answer with that value could not be told apart
    // from no answer in exec().
    Q_ASSERT(answer != kNoAnswer);
    QPushButton *b = makeButton(text, style, _panel);
    _buttons << b;
    _buttonRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, answer] { submit(answer); });
    // The newest Filled or Danger button becomes the default, and the first button of any style
    // does while none is set. For example, a Text "Borrar" and then a Filled "Guardar" leave
    // "Guardar" as the default; a Text button added after them changes nothing.
    if (style == ButtonStyle::Filled || style == ButtonStyle::Danger || !_default)
        _default = b;
    return b;
}

QPushButton *Dialog::addCancelButton(const QString &text)
{
    QPushButton *b = makeButton(text, ButtonStyle::Text, _panel);
    _buttons << b;
    _buttonRow->addWidget(b);
    // Bypasses submit(), so it closes even a dialog that holds open, and exec() gets kNoAnswer.
    connect(b, &QPushButton::clicked, this, &Overlay::dismiss);
    return b;
}

QPushButton *Dialog::button(const QString &text) const
{
    // A linear search on the visible text; the first match wins when texts repeat.
    for (QPushButton *b : _buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void Dialog::submit(int answer)
{
    // Presses that arrive after the dialog has closed are dropped.
    if (!isOpen())
        return;
    // While holding open, the answer only reaches exec()'s waiter through answered, and the dialog
    // stays up.
    if (_holdOpen)
        Q_EMIT answered(answer);
    else
        finish(answer);
}

void Dialog::setBusy(bool busy)
{
    // Covers every button in _buttons, the cancel button included.
    for (QPushButton *b : std::as_const(_buttons))
        b->setEnabled(!busy);
}

void Dialog::setDefaultButton(QPushButton *button)
{
    _default = button;
}

QWidget *Dialog::initialFocus() const
{
    // Falls back to the panel's first focusable child when the chosen widget is gone or disabled.
    if (_initialFocus && _initialFocus->isEnabled())
        return _initialFocus;
    return Overlay::initialFocus();
}

void Dialog::place()
{
    // Example: a 500 px overlay gives 500 − 48 = 452, which lies inside [280, 560]. A 300 px
    // overlay gives 252, which is raised to 280. A 200 px overlay is also raised to 280, and the
    // qMin below then cuts it to 200.
    const int width = qBound(kMinWidth, this->width() - 2 * kMargin, kMaxWidth);
    _panel->setFixedWidth(qMin(width, this->width()));
    const int inner = _panel->width() - 2 * kMargin;
    // The body is measured at the panel's inner width, so word-wrapped labels report the height
    // they will really take.
    const int bodyHeight = _body->hasHeightForWidth() ? _body->totalHeightForWidth(inner)
                                                       : _bodyHost->sizeHint().height();
    // Title, buttons, margins and spacing: what the panel needs besides the body.
    const int chrome = kMargin + 20 + (_titleLabel->isVisible() ? _titleLabel->heightForWidth(inner) + 16 : 0) +
                       _buttonRow->sizeHint().height() + 16;
    // At least 48 px of body is kept on short windows. Example: height 400, with 48 of margins and
    // 150 of chrome, leaves 202, and a taller body scrolls.
    const int available = qMax(48, height() - 2 * kMargin - chrome);
    _scroll->setFixedHeight(qMin(bodyHeight, available));
    _panel->adjustSize();
    // The final height is clamped to the overlay less its margins, and the panel is centred both
    // ways.
    const QSize s(_panel->width(), qMin(_panel->sizeHint().height(), height() - 2 * kMargin));
    _panel->setGeometry((this->width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void Dialog::animateIn()
{
    if (!animationsEnabled())
        return;
    auto *effect = new QGraphicsOpacityEffect(_panel);
    _panel->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", _panel);
    fade->setDuration(150);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Removing the effect once the fade ends lets the panel paint without the opacity effect from
    // then on.
    connect(fade, &QPropertyAnimation::finished, _panel, [this] { _panel->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void Dialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button presses itself; elsewhere Enter is the default button's.
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        // A focused button outside this dialog does not count; Enter then goes to the default
        // button.
        QAbstractButton *target = focused && isAncestorOf(focused) ? focused : _default.data();
        // A hidden or disabled default (for example during setBusy) makes Enter do nothing.
        if (target && target->isEnabled() && target->isVisible())
            target->click();
        // Enter is accepted even when nothing is clicked, so it never reaches the widgets behind.
        event->accept();
        return;
    }
    // Escape and Alt+Left are dismissed by the base class.
    Overlay::keyPressEvent(event);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    // The content changed (a drop-down shown or hidden): size the panel again.
    if (watched == _bodyHost && event->type() == QEvent::LayoutRequest && isOpen())
        QMetaObject::invokeMethod(this, [this] { if (isOpen()) place(); }, Qt::QueuedConnection);
    return Overlay::eventFilter(watched, event);
}

QCoro::Task<std::optional<int>> Dialog::exec(QWidget *context)
{
    // Guards against the dialog being deleted while the coroutine is suspended.
    QPointer<Dialog> self(this);
    if (!context)
        co_return std::nullopt;
    const DialogWaiterPtr waiter = makeDialogWaiter(context);
    DialogWaiter *w = waiter.get();
    // Both closing and a held-open answer feed the waiter, which keeps only the first result it
    // gets.
    connect(this, &Overlay::finished, w, [w](int result) { w->finish(result); });
    connect(this, &Dialog::answered, w, [w](int result) { w->finish(result); });
    // The waiter is already finished when the context page was closed beforehand; the dialog then
    // never shows. On a repeated exec() with hold, open() returns at once because the dialog is
    // already open.
    if (!w->isFinished())
        open();
    const int result = co_await qCoro(w, &DialogWaiter::done);
    // held is true only in the hold-open case: the dialog is still up after a real answer while
    // its guard lives. In every other case the dialog is finished with kNoAnswer, which does
    // nothing if it has already closed.
    const bool held = self && self->isOpen() && result != kNoAnswer && w->guardAlive();
    // The page went away while the dialog was up: take it off the screen.
    if (self && !held)
        self->finish(kNoAnswer);
    // DialogWaiter::kCancelled and kNoAnswer are both −1000, so a cancellation also ends up as
    // nullopt here, as does any answer once the guard is gone.
    if (!w->guardAlive() || result == kNoAnswer)
        co_return std::nullopt;
    co_return result;
}

}  // namespace ui
