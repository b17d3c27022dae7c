/*
 * Builds a centred, scrollable sign-in column with an icon, a heading, e-mail and password fields,
 * an error box, a submit button and a footnote. placeForm keeps the form vertically centred as it
 * would stand without messages, and runs from eventFilter whenever the column or viewport resizes
 * or the vertical scroll bar shows or hides. redraw mirrors the provider's status, setting the
 * button's busy state and the error text. _submit_ validates the fields, awaits provider.login,
 * and then either closes the page or emits signedIn.
 */
#include "screens/shell/login_screen.h"

#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns a centred, word-wrapped, plain-text label. A tone, when given, is set as the string
// property "tone".
QLabel *textLine(const QString &text, QWidget *parent, const char *tone = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (tone)
        label->setProperty("tone", QString::fromLatin1(tone));
    return label;
}

}  // namespace

LoginScreen::LoginScreen(MailProvider &provider, bool addingAccount, std::optional<QString> startupError,
                         QWidget *parent)
    : ui::Page(parent), _provider(provider), _addingAccount(addingAccount), _startupError(std::move(startupError))
{
    setObjectName(QStringLiteral("LoginScreen"));
    if (_addingAccount)
        setTitle(QStringLiteral("Agregar cuenta"));
    else
        setTitleBarVisible(false);

    // One centred column that scrolls when the window is low.
    auto *scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("loginHost"));
    auto *outer = new QHBoxLayout(host);
    _centre = outer;
    // The layout's original margins are kept so placeForm adds its shift to this base instead of
    // piling it up on earlier shifts.
    _centreMargins = outer->contentsMargins();
    auto *column = new QWidget(host);
    _column = column;
    // The stretches on both sides centre the column once the window is wider than 420.
    column->setMaximumWidth(420);
    outer->addStretch();
    outer->addWidget(column, 1);
    outer->addStretch();
    auto *layout = new QVBoxLayout(column);
    _form = layout;
    layout->setSpacing(12);
    // The spacer starts at zero height with a fixed vertical policy. Only placeForm resizes it.
    _above = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(_above);

    auto *icon = new ui::IconLabel(ui::glyphIcon(ui::Glyph::Mail, theme::liveColor(&theme::ColorScheme::primary)), 72,
                                   column);
    icon->setObjectName(QStringLiteral("loginIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto *heading = textLine(QStringLiteral("Tu correo, en tu celular"), column);
    heading->setObjectName(QStringLiteral("loginHeading"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *subtitle = textLine(QStringLiteral("Ingresa con tu correo y contraseña de siempre"), column, "muted");
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    layout->addWidget(subtitle);
    layout->addSpacing(12);

    _email = new ui::TextField(QStringLiteral("Correo electrónico"), column);
    _email->setObjectName(QStringLiteral("emailInput"));
    _email->setLeadingGlyph(ui::Glyph::AtSign);
    _emailController = _email->lineEdit();
    _emailController->setObjectName(QStringLiteral("emailField"));
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText
                                          | Qt::ImhNoAutoUppercase);
    layout->addWidget(_email);

    _password = new ui::TextField(QStringLiteral("Contraseña"), column);
    _password->setObjectName(QStringLiteral("passwordInput"));
    _password->setLeadingGlyph(ui::Glyph::Lock);
    _passwordController = _password->lineEdit();
    _passwordController->setObjectName(QStringLiteral("passwordField"));
    _passwordController->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    auto *reveal = new ui::IconButton({}, QString());
    reveal->setObjectName(QStringLiteral("revealButton"));
    reveal->setIconSize(QSize(22, 22));
    // The fields' own Tab order stays e-mail → password → "Entrar"; the eye is for the mouse.
    reveal->setFocusPolicy(Qt::NoFocus);
    _reveal = reveal;
    _password->setTrailingWidget(_reveal);
    layout->addWidget(_password);
    // This must run after _reveal exists, because it sets that button's icon. The password starts
    // masked.
    setObscured(true);
    connect(_reveal, &QToolButton::clicked, this, [this] { setObscured(!_obscurePassword); });

    _errorBox = new QLabel(column);
    _errorBox->setObjectName(QStringLiteral("errorBox"));
    _errorBox->setProperty("box", QStringLiteral("error"));
    // Server and system texts: shown as they are, never as markup.
    _errorBox->setTextFormat(Qt::PlainText);
    _errorBox->setWordWrap(true);
    // The error text can be selected with the mouse so it can be copied.
    _errorBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _errorBox->hide();
    layout->addWidget(_errorBox);

    _submit = ui::makeButton(QStringLiteral("Entrar"), ui::ButtonStyle::Filled, column);
    _submit->setObjectName(QStringLiteral("submitButton"));
    _submit->setMinimumHeight(48);
    _submit->setDefault(true);
    layout->addWidget(_submit);

    auto *foot = textLine(
        QStringLiteral("No necesitas configurar servidores ni puertos: se detectan automáticamente."), column, "muted");
    foot->setObjectName(QStringLiteral("loginFoot"));
    QFont small = foot->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    foot->setFont(small);
    layout->addWidget(foot);
    layout->addStretch();

    scroll->setWidget(host);
    setContent(scroll);
    // Focusing the page sends focus to the e-mail field.
    setFocusProxy(_emailController);
    // These three filters feed eventFilter, which calls placeForm on the resize and show/hide
    // events it cares about.
    scroll->viewport()->installEventFilter(this);
    scroll->verticalScrollBar()->installEventFilter(this);
    column->installEventFilter(this);

    connect(_submit, &QPushButton::clicked, this, [this] { _submit_(); });
    // Pressing Return in the password field submits just like the button. Repeat submits are
    // ignored while connecting.
    connect(_passwordController, &QLineEdit::returnPressed, this, [this] { _submit_(); });
    // The error box and busy state are redrawn on every provider change and once now.
    connect(&_provider, &MailProvider::changed, this, &LoginScreen::redraw);
    redraw();
}

QLabel *LoginScreen::emailError() const
{
    return _email->errorLabel();
}

QLabel *LoginScreen::passwordError() const
{
    return _password->errorLabel();
}

void LoginScreen::setObscured(bool obscured)
{
    _obscurePassword = obscured;
    _passwordController->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    _reveal->setIcon(ui::glyphIcon(obscured ? ui::Glyph::Eye : ui::Glyph::EyeOff,
                                   theme::liveColor(&theme::ColorScheme::onSurfaceVariant)));
    // The accessible name follows the tooltip.
    _reveal->setToolTip(obscured ? QStringLiteral("Mostrar contraseña") : QStringLiteral("Ocultar contraseña"));
}

// The form stands centred as it is without messages; the fields' messages and the error box
// then open downwards, so that nothing the user is looking at moves.
void LoginScreen::placeForm()
{
    const int width = _column->width();
    const QMargins margins = _form->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // This is the whole form's height at the column's current width, including the spacer and any
    // visible messages.
    int whole = _form->hasHeightForWidth() ? _form->totalHeightForWidth(width) : _form->totalSizeHint().height();
    // The spacer's current height is removed so the result does not feed back into itself.
    whole -= _above->sizeHint().height();
    // The visible error box and its spacing are removed so that showing it does not move the form.
    if (!_errorBox->isHidden())
        whole -= _errorBox->heightForWidth(inner) + _form->spacing();
    for (ui::TextField *field : {_email, _password}) {
        if (!field->errorLabel()->isHidden())
            whole -= field->errorLabel()->heightForWidth(inner);
    }
    // Example: a viewport 800 high and a form 500 high give 150 above. A form taller than the
    // viewport gives 0.
    const int above = qMax(0, (_scroll->viewport()->height() - whole) / 2);
    // The size is changed and the layout invalidated only on a real difference, so the resize this
    // causes does not trigger another relayout.
    if (above != _above->sizeHint().height()) {
        _above->changeSize(0, above, QSizePolicy::Minimum, QSizePolicy::Fixed);
        _form->invalidate();
    }

    // A scroll bar that comes with the messages takes its width from the right; where there
    // is room the column gives up as much on the left, and stays where it stood.
    QScrollBar *bar = _scroll->verticalScrollBar();
    const int barWidth = bar->isVisible() ? bar->width() : 0;
    const int room = _scroll->width() - _centreMargins.left() - _centreMargins.right() - _column->maximumWidth();
    // Example: with zero base margins, a scroll area 600 wide and a column at most 420 wide, room
    // is 180. A 12-wide bar fits 2×12, so the left margin grows by 12. If room were 20, the shift
    // would be 0.
    const int shift = room >= 2 * barWidth ? barWidth : 0;
    if (_centre->contentsMargins().left() != _centreMargins.left() + shift)
        _centre->setContentsMargins(_centreMargins + QMargins(shift, 0, 0, 0));
}

bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize && (watched == _column || watched == _scroll->viewport()))
        || ((type == QEvent::Show || type == QEvent::Hide) && watched == _scroll->verticalScrollBar()))
        placeForm();
    // Every event still reaches the base class; none is consumed here.
    return ui::Page::eventFilter(watched, event);
}

void LoginScreen::redraw()
{
    const bool connecting = _provider.status() == SessionStatus::connecting;
    ui::setButtonBusy(_submit, connecting);

    std::optional<QString> error;
    // A provider error takes precedence. The startup error shows only when there is no provider
    // error and no sign-in is under way.
    if (_provider.status() == SessionStatus::error && _provider.errorMessage())
        error = _provider.errorMessage();
    else if (_startupError && !connecting)
        error = _startupError;
    // An empty result hides the box and clears its text.
    _errorBox->setVisible(error.has_value());
    _errorBox->setText(error.value_or(QString()));
}

QCoro::Task<> LoginScreen::_submit_()
{
    if (_provider.status() == SessionStatus::connecting)
        co_return;  // a sign-in is under way
    const QString email = _emailController->text();
    const QString password = _passwordController->text();
    // The e-mail only needs an '@'. Each attempt sets or clears both field errors.
    const bool emailValid = email.contains(QLatin1Char('@'));
    const bool passwordValid = !password.isEmpty();
    _email->setErrorText(emailValid ? QString() : QStringLiteral("Escribe un correo válido"));
    _password->setErrorText(passwordValid ? QString() : QStringLiteral("Escribe tu contraseña"));
    if (!emailValid || !passwordValid)
        co_return;

    // Dropping the startup error on the first real attempt stops redraw from showing it again.
    _startupError.reset();
    // The QPointer detects whether the screen was deleted during the await.
    QPointer<LoginScreen> self(this);
    const bool ok = co_await _provider.login(email.trimmed(), password);
    // A failed login returns here; its message reaches the error box through the provider's change
    // and redraw.
    if (!ok || !self || isClosed() || !stack())
        co_return;
    // The add-account form closes itself, while the first sign-in form leaves the next screen to
    // whoever handles signedIn.
    if (_addingAccount)
        closePage();
    else
        Q_EMIT signedIn();
}
