#pragma once

#include <QFrame>
#include <QString>

#include <chrono>

class QLabel;
class QTimer;

namespace ui {

inline constexpr std::chrono::milliseconds kSnackBarDuration{4000};
inline constexpr std::chrono::milliseconds kComingSoonDuration{2000};

// The floating message at the bottom of a window. There is one per window: a new message
// replaces the one on screen and restarts the time.
class SnackBar : public QFrame {
    Q_OBJECT

public:
    // The snack bar of the window that holds context, made on first use.
    static SnackBar *forWindow(QWidget *context);

    using QFrame::show;
    void show(const QString &text, std::chrono::milliseconds duration = kSnackBarDuration);
    QString text() const;
    // How long the current message stays.
    std::chrono::milliseconds duration() const;
    // True while a message is on screen.
    bool isShowing() const;
    // Takes the message away at once.
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBar(QWidget *window);
    void place();
    void movePageButtons();

    QLabel *_label;
    QTimer *_timer;
};

// Shortcuts for the screens.
void showSnackBar(QWidget *context, const QString &text,
                  std::chrono::milliseconds duration = kSnackBarDuration);
// label + ": próximamente" for 2 seconds.
void showComingSoon(QWidget *context, const QString &label);

}  // namespace ui
