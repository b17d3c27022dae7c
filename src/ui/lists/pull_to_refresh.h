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
    qreal m_progress = 0;
    qreal m_angle = 0;
    QVariantAnimation *m_spin;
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

    bool isRefreshing() const { return m_refreshing; }
    RefreshSpinner *spinner() const { return m_spinner; }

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

    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;  // compared before m_area is touched: the area may be mid-destruction
    RefreshSpinner *m_spinner;
    QTimer *m_wheelIdle;
    bool m_refreshing = false;
    bool m_pressed = false;
    bool m_pulling = false;
    bool m_forwarding = false;
    QPoint m_pressPos;
    int m_distance = 0;
    int m_wheelCollected = 0;
};

}  // namespace ui
