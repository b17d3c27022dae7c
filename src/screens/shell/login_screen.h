#pragma once

#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QMargins>

#include <optional>

class MailProvider;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QFrame;
class QHBoxLayout;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace ui {
class TextField;
}

// Signs an account in with nothing but its address and password. The first sign-in form
// has no title bar; the add-account form has "Agregar cuenta" and closes on success.
class LoginScreen : public ui::Page {
    Q_OBJECT
public:
    // `startupError`: why the stored accounts could not be read, shown until the next attempt.
    LoginScreen(MailProvider &provider, bool addingAccount, std::optional<QString> startupError = std::nullopt,
                QWidget *parent = nullptr);

    bool addingAccount() const { return _addingAccount; }
    // The widgets a test or a screen reader acts on.
    QLineEdit *emailField() const { return _emailController; }
    QLineEdit *passwordField() const { return _passwordController; }
    QPushButton *submitButton() const { return _submit; }
    QToolButton *revealButton() const { return _reveal; }
    QLabel *errorBox() const { return _errorBox; }
    QLabel *emailError() const;
    QLabel *passwordError() const;
    ui::TextField *emailInput() const { return _email; }
    ui::TextField *passwordInput() const { return _password; }

Q_SIGNALS:
    // The first sign-in form's account is signed in (the add-account form closes instead).
    void signedIn();

private:
    QCoro::Task<> _submit_();
    void redraw();
    void setObscured(bool obscured);
    void placeForm();
    bool eventFilter(QObject *watched, QEvent *event) override;

    MailProvider &_provider;
    const bool _addingAccount;
    std::optional<QString> _startupError;
    bool _obscurePassword = true;
    ui::TextField *_email;
    ui::TextField *_password;
    QLineEdit *_emailController;
    QLineEdit *_passwordController;
    QToolButton *_reveal;
    QLabel *_errorBox;
    QPushButton *_submit;
    QScrollArea *_scroll;
    QHBoxLayout *_centre;
    QMargins _centreMargins;
    QWidget *_column;
    QVBoxLayout *_form;
    QSpacerItem *_above;  // the space above the form, set by placeForm()
};
