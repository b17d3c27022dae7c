/*
 * Builds a panel pinned to the bottom of an overlay over the window, holding a drag-handle
 * picture, an optional bold title and one button per choice. Pressing a button finishes the
 * overlay with that choice's index. place() centres the panel and caps its size, and animateIn
 * slides it up from the bottom edge. choose() opens a sheet and waits for an index through a
 * dialog waiter.
 */
#include "ui/navigation/bottom_sheet.h"

#include "ui/animations.h"
#include "ui/navigation/dialog_waiter.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

BottomSheet::BottomSheet(QWidget *window, const QString &title, const QList<SheetChoice> &choices)
    : Overlay(window)
{
    setObjectName(QStringLiteral("ruridoSheet"));
    setAccessibleName(title);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("ruridoSheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);
    // The drag handle says "this panel can go"; it is only a picture.
    auto *handle = new QWidget(_panel);
    handle->setObjectName(QStringLiteral("ruridoSheetHandle"));
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setFixedSize(32, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, _panel);
        heading->setTextFormat(Qt::PlainText);
        heading->setContentsMargins(24, 0, 24, 8);
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setBold(true);
        heading->setFont(f);
        column->addWidget(heading);
    }
    for (int i = 0; i < choices.size(); ++i) {
        auto *row = new QPushButton(choices[i].icon, choices[i].text, _panel);
        row->setIconSize(QSize(24, 24));
        row->setCursor(Qt::PointingHandCursor);
        row->setAutoDefault(false);
        // i is copied into the lambda, so each row reports its own position in choices.
        connect(row, &QPushButton::clicked, this, [this, i] { finish(i); });
        column->addWidget(row);
    }
}

void BottomSheet::place()
{
    // With an overlay 1000 wide, the panel is 640 wide at x = 180; with one 400 wide, it fills the
    // width at x = 0.
    const int width = qMin(640, this->width());
    _panel->setFixedWidth(width);
    _panel->adjustSize();
    // adjustSize runs after the width is fixed, so the height hint reflects wrapping at that
    // width. Height is capped at 90%: an overlay 800 tall allows at most 720, with the panel's
    // bottom flush with the overlay's.
    const int h = qMin(_panel->sizeHint().height(), height() * 9 / 10);
    _panel->setGeometry((this->width() - width) / 2, height() - h, width, h);
}

void BottomSheet::animateIn()
{
    if (!animationsEnabled())
        return;
    // The target is wherever the panel now sits; the start keeps its x but sits at the overlay's
    // bottom edge, so the panel rises from just out of view.
    const QPoint end = _panel->pos();
    auto *rise = new QPropertyAnimation(_panel, "pos", this);
    rise->setDuration(kTransitionMs);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    rise->setStartValue(QPoint(end.x(), height()));
    rise->setEndValue(end);
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<std::optional<int>> BottomSheet::choose(QWidget *context, QString title,
                                                    QList<SheetChoice> choices)
{
    if (!context)
        co_return std::nullopt;
    // A QPointer, because the sheet can be destroyed while the coroutine waits; it is checked
    // after the await.
    QPointer<BottomSheet> sheet(new BottomSheet(context->window(), title, choices));
    const DialogWaiterPtr waiter = makeDialogWaiter(context);
    DialogWaiter *w = waiter.get();
    connect(sheet, &Overlay::finished, w, [w](int index) { w->finish(index); });
    if (!w->isFinished())
        sheet->open();
    const int result = co_await qCoro(w, &DialogWaiter::done);
    if (sheet) {
        // Finishing with kNoAnswer closes a sheet that is still open, and deleteLater lets any
        // call still running on it return first.
        sheet->finish(kNoAnswer);
        sheet->deleteLater();
    }
    // A vanished guard or a negative result both count as no choice.
    if (!w->guardAlive() || result < 0)
        co_return std::nullopt;
    co_return result;
}

}  // namespace ui
