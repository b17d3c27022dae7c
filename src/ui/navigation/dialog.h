#pragma once

#include "ui/controls/buttons.h"
#include "ui/navigation/overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <type_traits>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace ui {

// A dialog a screen builds for itself: a title, any content (fields, drop-downs, text) and
// buttons, each closing the dialog with its own answer. It lies over the window on a
// scrim; Escape, a press on the scrim, the back action and the asking page closing give
// no answer, which ask() returns as nullopt, distinct from every button's answer (a
// "Cancelar" added with addCancelButton() gives no answer too; one added with addButton()
// gives its own). Enter in a one-line field presses the default button while it is
// enabled. The content scrolls when the window is too low for it.
//
//     enum class Answer { Delete, Save };
//     ui::Owned<ui::Dialog> dialog(new ui::Dialog(this, "Editar nota"));
//     auto *title = new ui::TextField("Título");
//     dialog->addWidget(title);
//     dialog->addButton("Borrar", Answer::Delete, ui::ButtonStyle::DangerText);
//     dialog->addCancelButton();
//     auto *save = dialog->addButton("Guardar", Answer::Save, ui::ButtonStyle::Filled);
//     const std::optional<Answer> answer = co_await dialog->ask<Answer>(this);
//     if (!answer) co_return;   // read title->text() here: the dialog lives until `dialog` goes
//
// Its object name is "ruridoDialog"; it is announced to assistive tools as a dialog named
// by its title.
class Dialog : public Overlay {
    Q_OBJECT

public:
    Dialog(QWidget *context, const QString &title);

    QString title() const { return _title; }
    QLabel *titleLabel() const { return _titleLabel; }
    QVBoxLayout *body() const { return _body; }
    void addWidget(QWidget *widget);

    template <typename Answer>
    QPushButton *addButton(const QString &text, Answer answer, ButtonStyle style = ButtonStyle::Text)
    {
        return addAnswerButton(text, static_cast<int>(answer), style);
    }
    QPushButton *addCancelButton(const QString &text = QStringLiteral("Cancelar"));
    QList<QPushButton *> buttons() const { return _buttons; }
    QPushButton *button(const QString &text) const;

    // Pressed by Enter (the last filled button added, unless set).
    void setDefaultButton(QPushButton *button);
    QPushButton *defaultButton() const { return _default; }
    void setInitialFocus(QWidget *widget) { _initialFocus = widget; }

    // With hold, a button's answer does not close the dialog: exec() returns it with the
    // dialog still up, so that the asking screen can act on it (a save) and then close it
    // (dismiss()), or wait for the next answer (exec() again) with everything typed still
    // there when acting failed. Dismissing it, and the asking page closing, close it as ever.
    void setHoldOpen(bool hold) { _holdOpen = hold; }
    bool holdsOpen() const { return _holdOpen; }
    // While busy the answer buttons are disabled (a save under way).
    void setBusy(bool busy);
    // What a press on the button of answer does (for a key that answers too, as Ctrl+Enter
    // in a text saves).
    void submit(int answer);

    // Shows the dialog (unless it is up already) and waits. The answer of the pressed button,
    // or nullopt. The dialog is hidden afterwards, unless it holds open after an answer, but
    // not deleted, so its fields can still be read.
    QCoro::Task<std::optional<int>> exec(QWidget *context);

    template <typename Answer>
    QCoro::Task<std::optional<Answer>> ask(QWidget *context)
    {
        const std::optional<int> answer = co_await exec(context);
        if (!answer)
            co_return std::nullopt;
        co_return static_cast<Answer>(*answer);
    }

Q_SIGNALS:
    // A button's answer while the dialog holds open.
    void answered(int answer);

protected:
    QWidget *panel() const override { return _panel; }
    void place() override;
    void animateIn() override;
    QWidget *initialFocus() const override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *addAnswerButton(const QString &text, int answer, ButtonStyle style);

    QString _title;
    QWidget *_panel;
    QLabel *_titleLabel;
    QScrollArea *_scroll;
    QWidget *_bodyHost;
    QVBoxLayout *_body;
    QHBoxLayout *_buttonRow;
    QList<QPushButton *> _buttons;
    QPointer<QPushButton> _default;
    QPointer<QWidget> _initialFocus;
    bool _holdOpen = false;
};

// Owns a widget for a coroutine: deletes it (later) when the handle goes, unless its parent
// deleted it first.
template <typename T>
class Owned {
public:
    explicit Owned(T *object) : _object(object) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned()
    {
        if (_object)
            _object->deleteLater();
    }
    T *operator->() const { return _object.data(); }
    T *get() const { return _object.data(); }
    explicit operator bool() const { return !_object.isNull(); }

private:
    QPointer<T> _object;
};

}  // namespace ui
