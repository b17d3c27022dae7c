/*
 * Sign-in form shown at startup or when adding an account: a centred scrolling column with e-mail
 * and password fields, per-field error lines, an error box and a submit button that turns into a
 * spinner. Submitting checks both fields locally and then awaits MailProvider::login. redraw, run
 * on each MailProvider::changed, reflects the provider's connecting and error states. On success
 * the screen closes itself when adding an account, and otherwise replaces itself with the inbox. A
 * startup error passed in is shown until a new attempt starts.
 */
#include "screens/login_screen.h"

#include "screens/inbox_screen.h"
#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/icons.h"
#include "ui/page_stack.h"
#include "ui/pull_to_refresh.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor primary()
{
    // Each call reads the theme that is current then. Both helpers are also passed as functions to
    // ui::glyphIcon, not as colours.
    return theme::currentTheme().scheme.primary;
}

QColor secondaryText()
{
    return theme::currentTheme().scheme.onSurfaceVariant;
}

QLabel *fieldError(QWidget *parent)
{
    // Hidden until _submit_ finds its field invalid.
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldError"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

}  // namespace

LoginScreen::LoginScreen(MailProvider &provider, bool addingAccount, std::optional<QString> startupError,
                         QWidget *parent)
    : ui::Page(parent), _provider(provider), _addingAccount(addingAccount), _startupError(std::move(startupError))
{
    setObjectName(QStringLiteral("LoginScreen"));
    // When adding an account the page has a titled bar. The first sign-in hides the bar.
    if (_addingAccount)
        setTitle(QStringLiteral("Agregar cuenta"));
    else
        setTitleBarVisible(false);

    // One centred column that scrolls when the window is low.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("loginHost"));
    auto *outer = new QHBoxLayout(host);
    auto *column = new QWidget(host);
    // The column is capped at 420 pixels, and the stretches on both sides keep it centred.
    column->setMaximumWidth(420);
    outer->addStretch();
    outer->addWidget(column, 1);
    outer->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    // This stretch and the one at the end centre the column vertically when the window is taller
    // than the form.
    layout->addStretch();

    auto *icon = new QLabel(column);
    icon->setPixmap(ui::glyphIcon(ui::Glyph::Mail, primary).pixmap(72, 72));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto *heading = new QLabel(QStringLiteral("Tu correo, en tu celular"), column);
    heading->setObjectName(QStringLiteral("loginHeading"));
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *subtitle = new QLabel(QStringLiteral("Ingresa con tu correo y contraseña de siempre"), column);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssColor(secondaryText())));
    layout->addWidget(subtitle);
    layout->addSpacing(12);

    // E-mail field with its floating label.
    auto *emailLabel = new QLabel(QStringLiteral("Rurido electrónico"), column);
    emailLabel->setObjectName(QStringLiteral("fieldLabel"));
    _emailController = new QLineEdit(column);
    _emailController->setObjectName(QStringLiteral("emailField"));
    _emailController->addAction(ui::glyphIcon(ui::Glyph::AtSign, secondaryText), QLineEdit::LeadingPosition);
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                          | Qt::ImhNoAutoUppercase);
    emailLabel->setBuddy(_emailController);
    _emailError = fieldError(column);
    layout->addWidget(emailLabel);
    layout->addWidget(_emailController);
    layout->addWidget(_emailError);

    // Password field with the show/hide button behind it.
    auto *passwordLabel = new QLabel(QStringLiteral("Contraseña"), column);
    passwordLabel->setObjectName(QStringLiteral("fieldLabel"));
    _passwordController = new QLineEdit(column);
    _passwordController->setObjectName(QStringLiteral("passwordField"));
    _passwordController->addAction(ui::glyphIcon(ui::Glyph::Lock, secondaryText), QLineEdit::LeadingPosition);
    _passwordController->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    passwordLabel->setBuddy(_passwordController);
    // The button is a child of the line edit, laid out inside it by the row below, so it sits at
    // the field's right edge.
    _reveal = new QToolButton(_passwordController);
    _reveal->setObjectName(QStringLiteral("revealButton"));
    _reveal->setCursor(Qt::PointingHandCursor);
    _reveal->setAutoRaise(true);
    // Clicking the button does not take focus from the password field.
    _reveal->setFocusPolicy(Qt::NoFocus);
    auto *passwordRow = new QHBoxLayout(_passwordController);
    passwordRow->setContentsMargins(0, 0, 6, 0);
    passwordRow->addStretch();
    passwordRow->addWidget(_reveal);
    // The right text margin keeps typed characters from running under the reveal button.
    _passwordController->setTextMargins(0, 0, 32, 0);
    _passwordError = fieldError(column);
    layout->addWidget(passwordLabel);
    layout->addWidget(_passwordController);
    layout->addWidget(_passwordError);
    // This runs after _reveal exists, because setObscured sets the button's icon and tooltip.
    setObscured(true);
    connect(_reveal, &QToolButton::clicked, this, [this] { setObscured(!_obscurePassword); });

    _errorBox = new QLabel(column);
    _errorBox->setObjectName(QStringLiteral("errorBox"));
    _errorBox->setWordWrap(true);
    // The error text can be selected and copied.
    _errorBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _errorBox->hide();
    layout->addWidget(_errorBox);

    _submit = new QPushButton(QStringLiteral("Entrar"), column);
    _submit->setObjectName(QStringLiteral("submitButton"));
    _submit->setProperty("filled", true);
    _submit->setMinimumHeight(48);
    _submit->setDefault(true);
    _spinner = new ui::RefreshSpinner(_submit);
    _spinner->setFixedSize(24, 24);
    // The spinner sits inside the button. While connecting, redraw empties the button text so the
    // spinner shows alone.
    auto *buttonLayout = new QHBoxLayout(_submit);
    buttonLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _spinner->hide();
    layout->addWidget(_submit);

    auto *foot = new QLabel(
        QStringLiteral("No necesitas configurar servidores ni puertos: se detectan automáticamente."), column);
    foot->setWordWrap(true);
    foot->setAlignment(Qt::AlignCenter);
    QFont small = foot->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    foot->setFont(small);
    foot->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssColor(secondaryText())));
    layout->addWidget(foot);
    layout->addStretch();

    scroll->setWidget(host);
    setContent(scroll);

    connect(_submit, &QPushButton::clicked, this, [this] { _submit_(); });
    // Return in the password field submits. Return in the e-mail field does not.
    connect(_passwordController, &QLineEdit::returnPressed, this, [this] { _submit_(); });
    connect(&_provider, &MailProvider::changed, this, &LoginScreen::redraw);
    redraw();
}

void LoginScreen::setObscured(bool obscured)
{
    _obscurePassword = obscured;
    _passwordController->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    const QString tip = obscured ? QStringLiteral("Mostrar contraseña") : QStringLiteral("Ocultar contraseña");
    _reveal->setIcon(ui::glyphIcon(obscured ? ui::Glyph::Eye : ui::Glyph::EyeOff, secondaryText));
    _reveal->setToolTip(tip);
    _reveal->setAccessibleName(tip);
}

void LoginScreen::redraw()
{
    const bool connecting = _provider.status() == SessionStatus::connecting;
    _submit->setEnabled(!connecting);
    _submit->setText(connecting ? QString() : QStringLiteral("Entrar"));
    _spinner->setVisible(connecting);
    _spinner->setSpinning(connecting);

    // The provider's error wins when the status is error and a message exists. Otherwise the
    // startup error shows, but not while connecting. For example, a startup error with status
    // connecting hides the box.
    std::optional<QString> error;
    if (_provider.status() == SessionStatus::error && _provider.errorMessage())
        error = _provider.errorMessage();
    else if (_startupError && !connecting)
        error = _startupError;
    const auto &scheme = theme::currentTheme().scheme;
    // The styles are set again on each redraw, so they take the colours of the theme current at
    // that moment.
    _errorBox->setStyleSheet(QStringLiteral("QLabel#errorBox { background: %1; color: %2; border-radius: 12px; "
                                            "padding: 12px; }")
                                 .arg(theme::cssColor(scheme.errorContainer), theme::cssColor(scheme.onErrorContainer)));
    for (QLabel *label : {_emailError, _passwordError})
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::cssColor(scheme.error)));
    _errorBox->setVisible(error.has_value());
    _errorBox->setText(error.value_or(QString()));
}

QCoro::Task<> LoginScreen::_submit_()
{
    // The button is disabled while connecting, but Return in the password field still reaches
    // here.
    if (_provider.status() == SessionStatus::connecting)
        co_return;  // a sign-in is under way
    const QString email = _emailController->text();
    const QString password = _passwordController->text();
    // The only check is for an '@' (for example "a@" passes). The address is trimmed only when it
    // is handed to login.
    const bool emailValid = email.contains(QLatin1Char('@'));
    const bool passwordValid = !password.isEmpty();
    // Both texts are always set, and only visibility depends on validity.
    _emailError->setText(QStringLiteral("Escribe un correo válido"));
    _emailError->setVisible(!emailValid);
    _passwordError->setText(QStringLiteral("Escribe tu contraseña"));
    _passwordError->setVisible(!passwordValid);
    if (!emailValid || !passwordValid)
        co_return;

    // Once a new attempt starts, only the provider's own error can be shown.
    _startupError.reset();
    // The page may be deleted during the await. self is checked first, and the short-circuit keeps
    // isClosed() and stack() from touching a deleted page.
    QPointer<LoginScreen> self(this);
    const bool ok = co_await _provider.login(email.trimmed(), password);
    if (!ok || !self || isClosed() || !stack())
        co_return;
    // Adding an account returns to the page below. A first sign-in replaces the login page, so
    // going back does not return to it.
    if (_addingAccount)
        closePage();
    else
        stack()->replace(new InboxScreen(_provider));
}
