#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace ui {

// The round indicator of a refresh: a disc with an arc that grows while pulling and spins
// while busy.
class RefreshSpinner : public QWidget {
    Q_OBJECT

public:
    explicit RefreshSpinner(QWidget *parent = nullptr);
    void setProgress(qreal progress);
    void setSpinning(bool spinning);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _progress = 0;
    qreal _angle = 0;
    QVariantAnimation *_spin;
};

// Pull-to-refresh on a scroll area or item view: a drag downwards that starts at the top,
// or scrolling up with the wheel while already at the top, past a threshold shows the
// spinner and emits refreshRequested(). finish() hides it again.
class PullToRefresh : public QObject {
    Q_OBJECT

public:
    explicit PullToRefresh(QAbstractScrollArea *area);

    // Pixels a drag must travel, and wheel angle (in eighths of a degree) to collect.
    static constexpr int kDragThreshold = 72;
    static constexpr int kWheelThreshold = 360;

    bool isRefreshing() const { return _refreshing; }
    RefreshSpinner *spinner() const { return _spinner; }

public Q_SLOTS:
    void finish();

Q_SIGNALS:
    void refreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atTop() const;
    void showPull(int distance, int threshold);
    void startRefresh();
    void resetPull();

    QPointer<QAbstractScrollArea> _area;
    QPointer<QWidget> _viewport;  // compared before _area is touched: the area may be mid-destruction
    RefreshSpinner *_spinner;
    QTimer *_wheelIdle;
    bool _refreshing = false;
    bool _pressed = false;
    bool _pulling = false;
    bool _forwarding = false;
    QPoint _pressPos;
    int _distance = 0;
    int _wheelCollected = 0;
};

}  // namespace ui
