#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace ui {

// Waits for one answer from a dialog or sheet on behalf of a coroutine. It also finishes,
// with kCancelled, when the page or window the question belongs to goes away, so that the
// coroutine never waits forever nor resumes inside a widget's destructor: the answer is
// delivered from the event loop.
class DialogWaiter : public QObject {
    Q_OBJECT

public:
    static constexpr int kCancelled = -1000;

    explicit DialogWaiter(QWidget *guard);

    void finish(int result);
    bool isFinished() const { return _finished; }
    int result() const { return _result; }
    bool guardAlive() const { return !_guard.isNull() && !_guardClosed; }

Q_SIGNALS:
    void done(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _guard;
    QPointer<QWidget> _window;
    bool _guardClosed = false;
    bool _finished = false;
    int _result = kCancelled;
};

// The coroutine resumes from inside the waiter's own signal delivery, so the waiter must
// not be destroyed with the coroutine frame there and then: it is deleted later.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using DialogWaiterPtr = std::unique_ptr<DialogWaiter, DeleteLater>;

inline DialogWaiterPtr makeDialogWaiter(QWidget *guard)
{
    return DialogWaiterPtr(new DialogWaiter(guard));
}

}  // namespace ui
