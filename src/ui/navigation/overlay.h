#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A layer over a host widget (the window, or a page) that dims it with a scrim and holds a
// panel: the base of the dialogs, the bottom sheet and the drawer. While it is open it is
// modal within its host: a press on the scrim, Escape, Alt+Left and the page stack's back
// action dismiss it (the top-most one first); Tab cycles inside it; keys typed inside it
// never trigger the window's shortcuts. Focus returns where it was when it closes.
class Overlay : public QWidget {
    Q_OBJECT

public:
    // The result of an overlay closed without an answer.
    static constexpr int kNoAnswer = -1000;

    explicit Overlay(QWidget *host);
    ~Overlay() override;

    QWidget *host() const { return _host; }
    void open();
    bool isOpen() const { return _open; }
    void setDismissOnScrim(bool dismiss) { _dismissOnScrim = dismiss; }

    // The overlay opened last and still open in the window of widget, or null.
    static Overlay *topOpen(const QWidget *widget);

public Q_SLOTS:
    void dismiss();
    void finish(int result);

Q_SIGNALS:
    void finished(int result);

protected:
    // The non-scrim part: presses inside it are the panel's own.
    virtual QWidget *panel() const = 0;
    // Lays the panel out in the overlay's rectangle (called on open and on every resize).
    virtual void place() = 0;
    virtual void animateIn() {}
    // The widget that takes focus on open (the panel's first focusable child by default).
    virtual QWidget *initialFocus() const;
    virtual qreal scrimOpacity() const { return 0.32; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _host;
    QPointer<QWidget> _focusBefore;
    bool _open = false;
    bool _dismissOnScrim = true;
};

}  // namespace ui
