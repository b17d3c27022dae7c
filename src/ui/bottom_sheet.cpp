/*
 * Offers a list of choices from the bottom of a window. The widget covers the whole window with a
 * scrim, and a panel at its foot holds an optional title and one button per choice. A choice, a
 * press outside the panel, or Escape reaches complete, which hides the sheet and emits finished
 * once, with the index or -1. choose runs this as a coroutine: it waits on a DialogWaiter, then
 * hides and deletes the sheet. It returns no value on dismissal or when the waiter's guard has
 * gone.
 */
#include "ui/bottom_sheet.h"

#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/dialog_waiter.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

BottomSheet::BottomSheet(QWidget *window, const QString &title, const QList<SheetChoice> &choices)
    : QWidget(window)
{
    setObjectName(QStringLiteral("ruridoSheet"));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ruridoSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);
    // The drag handle says "this panel can go"; it is only a picture.
    auto *handle = new QWidget(m_panel);
    handle->setFixedSize(32, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                              .arg(theme::cssColor(theme::currentTheme().scheme.onSurfaceVariant)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, m_panel);
        // A title is shown as plain text, so markup in it is not interpreted.
        heading->setTextFormat(Qt::PlainText);
        heading->setContentsMargins(24, 0, 24, 8);
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setBold(true);
        heading->setFont(f);
        column->addWidget(heading);
    }
    for (int i = 0; i < choices.size(); ++i) {
        auto *row = new QPushButton(choices[i].icon, choices[i].text, m_panel);
        row->setIconSize(QSize(24, 24));
        row->setCursor(Qt::PointingHandCursor);
        row->setAutoDefault(false);
        // Each button captures its own index, which is what finished reports.
        connect(row, &QPushButton::clicked, this, [this, i] { complete(i); });
        column->addWidget(row);
    }
    // The filter lets the sheet follow resizes of the window.
    window->installEventFilter(this);
    hide();
}

void BottomSheet::open()
{
    place();
    show();
    raise();
    // The first choice takes focus for the keyboard. Without choices the sheet itself does, so
    // that Escape still reaches it.
    if (auto *first = m_panel->findChild<QPushButton *>())
        first->setFocus();
    else
        setFocus();
    if (!animationsEnabled())
        return;
    // place() has already put the panel in its final spot. The animation starts it at the sheet's
    // height, just below the bottom edge, and it rises from there.
    const QPoint end = m_panel->pos();
    auto *rise = new QPropertyAnimation(m_panel, "pos", this);
    rise->setDuration(kTransitionMs);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    rise->setStartValue(QPoint(end.x(), height()));
    rise->setEndValue(end);
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

void BottomSheet::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // For example, a window 1000 wide gets a 640-wide panel at x = 180.
    const int width = qMin(640, window->width());
    m_panel->setFixedWidth(width);
    m_panel->adjustSize();
    // The height is capped at nine tenths of the window. A 500-tall window with a panel wanting
    // 520 gives 450, with the top at y = 50.
    const int h = qMin(m_panel->sizeHint().height(), window->height() * 9 / 10);
    m_panel->setGeometry((window->width() - width) / 2, window->height() - h, width, h);
}

void BottomSheet::dismiss()
{
    complete(-1);
}

void BottomSheet::complete(int index)
{
    // Only the first completion counts, so an Escape after a click emits nothing.
    if (m_done)
        return;
    m_done = true;
    hide();
    Q_EMIT finished(index);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = theme::currentTheme().scheme.scrim;
    // The scrim is drawn at 32% opacity over the whole window.
    scrim.setAlphaF(0.32f);
    p.fillRect(rect(), scrim);
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses inside the panel that reach the sheet do not dismiss it. Every press is accepted so
    // that it stops here.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes are followed only while the sheet is shown.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<int>> BottomSheet::choose(QWidget *context, QString title,
                                                    QList<SheetChoice> choices)
{
    // With no context, nothing is shown and there is no result.
    if (!context)
        co_return std::nullopt;
    // The sheet is held through a QPointer, so a sheet deleted while the coroutine waits reads
    // null here.
    QPointer<BottomSheet> sheet(new BottomSheet(context->window(), title, choices));
    const DialogWaiterPtr waiter = makeDialogWaiter(context);
    DialogWaiter *w = waiter.get();
    connect(sheet, &BottomSheet::finished, w, [w](int index) { w->finish(index); });
    // The sheet is opened only if the waiter has not already finished.
    if (!w->isFinished())
        sheet->open();
    // The coroutine suspends here until the waiter emits done with an index.
    const int result = co_await qCoro(w, &DialogWaiter::done);
    if (sheet) {
        sheet->hide();
        sheet->deleteLater();
    }
    // A negative index means the sheet was dismissed. When the waiter's guard is gone, even a
    // chosen index gives no result.
    if (!w->guardAlive() || result < 0)
        co_return std::nullopt;
    co_return result;
}

}  // namespace ui
