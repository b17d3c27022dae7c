#include "screens/compose/compose_screen.h"

#include "mailproto/mime.h"
#include "screens/compose/signature_preview.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "services/signature_render.h"
#include "services/white_space.h"
#include "theme/app_theme.h"
#include "ui/content/body_document.h"
#include "ui/content/scroll_column.h"
#include "ui/controls/buttons.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/snack_bar.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr int kMaxFormWidth = 960;
// The HTML body is one block that keeps runs of blanks, tabs and indentation as typed.
const QString kBodyBlockStart = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
const QString kBodyBlockEnd = QStringLiteral("</div>");

// Typed text inside HTML: shown as typed, never taken for markup.
void appendEscaped(QString &html, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': html += QLatin1String("&amp;"); break;
        case u'<': html += QLatin1String("&lt;"); break;
        case u'>': html += QLatin1String("&gt;"); break;
        case u'\n': html += QLatin1String("<br>"); break;
        default: html += c;
        }
    }
}

// The typed text as HTML, its web addresses as links by the reading pane's rule.
QString typedTextAsHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + text.size() / 8);
    qsizetype at = 0;
    for (const auto &address : ui::findWebAddresses(text)) {
        appendEscaped(html, QStringView(text).mid(at, address.start - at));
        html += QLatin1String("<a href=\"");
        appendEscaped(html, address.url.toString(QUrl::FullyEncoded));
        html += QLatin1String("\">");
        appendEscaped(html, QStringView(text).mid(address.start, address.length));
        html += QLatin1String("</a>");
        at = address.start + address.length;
    }
    appendEscaped(html, QStringView(text).mid(at));
    return html;
}

// The signature's logo as it can go in a message.
struct LogoFile {
    bool readable = false;
    std::optional<QByteArray> image;  // none when the file is no image
    QString fileName;                 // its name, with the extension of the image type
};

// Reads the logo file. An image of a type mail programs show goes as it is; another
// image goes as PNG; a file that is no image (stored by an older version) goes not at all.
LogoFile readLogo(const QString &path)
{
    LogoFile out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return out;
    out.readable = true;
    std::optional<QString> type = mailproto::imageSubtype(bytes);
    if (!type) {
        const QImage decoded = QImage::fromData(bytes);
        if (decoded.isNull())
            return out;
        QBuffer buffer(&bytes);
        bytes.clear();
        if (!buffer.open(QIODevice::WriteOnly) || !decoded.save(&buffer, "PNG"))
            return out;
        type = QStringLiteral("png");
    }
    out.image = bytes;
    out.fileName = QFileInfo(path).completeBaseName() + QLatin1Char('.')
                   + (*type == u"jpeg" ? QStringLiteral("jpg") : *type);
    return out;
}

std::optional<QString> logoPathOf(const std::optional<QVariantMap> &signature)
{
    return signature ? SignatureContent::fromData(*signature).logoPath : std::nullopt;
}

}  // namespace

ComposedBodies composeBodies(const QString &body, const std::optional<QVariantMap> &signature, bool logoAttached)
{
    if (!signature)
        return {body, std::nullopt};
    const QString plainSignature = buildSignaturePlainText(*signature);
    const std::optional<QString> cid =
        logoAttached ? std::optional<QString>(QString::fromLatin1(kSignatureLogoCid)) : std::nullopt;
    ComposedBodies out;
    out.plain = plainSignature.isEmpty() ? body : body + QStringLiteral("\n\n") + plainSignature;
    out.html = kBodyBlockStart + typedTextAsHtml(body) + QStringLiteral("<br><br>") +
               buildSignatureHtml(*signature, cid) + kBodyBlockEnd;
    return out;
}

ComposeScreen::ComposeScreen(MailProvider &provider, ComposeValues values, QWidget *parent)
    : ui::Page(parent), _provider(provider), _account(values.accountEmail ? values.accountEmail : provider.currentEmail())
{
    setObjectName(QStringLiteral("ComposeScreen"));
    setTitle(QStringLiteral("Redactar"));
    _sendButton = addTitleAction(ui::glyphIcon(ui::Glyph::Send, theme::liveColor(&theme::Components::onTitleBar)),
                                 QStringLiteral("Enviar (Ctrl+Intro)"));
    _sendButton->setObjectName(QStringLiteral("sendButton"));

    // One column, as wide as a comfortable line at most; it scrolls when the window is low.
    auto *scroll = new ui::ScrollColumn(kMaxFormWidth, this);
    QWidget *form = scroll->column();
    QVBoxLayout *column = scroll->columnLayout();

    // Who sends: with several accounts signed in it need not be the one on screen.
    _fromLine = new QLabel(form);
    _fromLine->setObjectName(QStringLiteral("composeFrom"));
    _fromLine->setProperty("tone", QStringLiteral("muted"));
    _fromLine->setTextFormat(Qt::PlainText);
    _fromLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _fromLine->setText(QStringLiteral("De: ") + _account.value_or(QString()));
    _fromLine->setVisible(_account.has_value());
    column->addWidget(_fromLine);

    _to = new ui::TextField(QStringLiteral("Para"), form);
    _to->setObjectName(QStringLiteral("toInput"));
    _toController = _to->lineEdit();
    _toController->setObjectName(QStringLiteral("toField"));
    _toController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(_to);

    _subject = new ui::TextField(QStringLiteral("Asunto"), form);
    _subject->setObjectName(QStringLiteral("subjectInput"));
    _subjectController = _subject->lineEdit();
    _subjectController->setObjectName(QStringLiteral("subjectField"));
    column->addWidget(_subject);

    _errorLine = new QLabel(form);
    _errorLine->setObjectName(QStringLiteral("composeError"));
    _errorLine->setProperty("tone", QStringLiteral("error"));
    // Carries a server's words: never markup.
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setWordWrap(true);
    _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _errorLine->hide();
    column->addWidget(_errorLine);

    _body = ui::TextField::filling(QStringLiteral("Mensaje"), 6, form);
    _body->setObjectName(QStringLiteral("bodyInput"));
    _bodyController = _body->textEdit();
    _bodyController->setObjectName(QStringLiteral("bodyField"));
    column->addWidget(_body, 1);

    _signatureBox = new QWidget(form);
    auto *signatureColumn = new QVBoxLayout(_signatureBox);
    signatureColumn->setContentsMargins(0, 0, 0, 0);
    signatureColumn->setSpacing(12);
    auto *divider = new QFrame(_signatureBox);
    divider->setProperty("divider", true);
    signatureColumn->addWidget(divider);
    _preview = buildSignaturePreview({}, _signatureBox);
    signatureColumn->addWidget(_preview);
    _signatureBox->hide();
    column->addWidget(_signatureBox);

    setContent(scroll);

    _to->setText(values.initialTo.value_or(QString()));
    _subject->setText(values.initialSubject.value_or(QString()));
    _body->setText(values.initialBody.value_or(QString()));
    _openedTo = _toController->text();
    _openedSubject = _subjectController->text();
    _openedBody = _bodyController->toPlainText();
    // A reply starts in the body; a new message or a forward at the recipient.
    setFocusProxy(_toController->text().isEmpty() ? static_cast<QWidget *>(_toController) : _bodyController);
    _bodyController->moveCursor(QTextCursor::Start);
    setTabOrder(_toController, _subjectController);
    setTabOrder(_subjectController, _bodyController);

    connect(_sendButton, &QToolButton::clicked, this, [this] { _send(); });
    connect(_body->textEdit(), &ui::GrowingTextEdit::submitted, this, [this] { _send(); });
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { _send(); });
    }

    redraw();
    _loadSignature();
}

void ComposeScreen::redraw()
{
    _sendButton->setBusy(_sending);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    _signatureBox->setVisible(_signature.has_value());
    if (_signature)
        _preview->setData(*_signature);
}

bool ComposeScreen::hasTypedContent() const
{
    return _toController->text() != _openedTo || _subjectController->text() != _openedSubject ||
           _bodyController->toPlainText() != _openedBody;
}

bool ComposeScreen::mayLeave() const
{
    return !_sending && (_discarded || !hasTypedContent());
}

void ComposeScreen::leaveRequested(LeaveReason reason)
{
    if (_sending) {
        // The send's outcome is shown here once it ends: the screen stays till then.
        ui::showSnackBar(this, sentences::kSendStillRunning);
        return;
    }
    _confirmLeave(reason);
}

QCoro::Task<std::optional<ComposeScreen::LeaveChoice>> ComposeScreen::_askLeave()
{
    ui::Owned<ui::Dialog> dialog(new ui::Dialog(this, sentences::kDiscardQuestion));
    dialog->setObjectName(QStringLiteral("discardDialog"));
    dialog->addButton(sentences::kDiscard, LeaveChoice::Discard, ui::ButtonStyle::DangerText);
    // The filled one keeps the message, and the focus starts on it: Enter, which presses the
    // focused button, must never throw away what was typed.
    QPushButton *keep = dialog->addButton(sentences::kKeepWriting, LeaveChoice::KeepWriting, ui::ButtonStyle::Filled);
    dialog->setInitialFocus(keep);
    QCoro::Task<std::optional<LeaveChoice>> asking = dialog->ask<LeaveChoice>(this);
    const std::optional<LeaveChoice> choice = co_await std::move(asking);
    co_return choice;
}

QCoro::Task<> ComposeScreen::_confirmLeave(LeaveReason reason)
{
    if (_asking)
        co_return;
    _asking = true;
    QPointer<ComposeScreen> self(this);
    QCoro::Task<std::optional<LeaveChoice>> asking = _askLeave();
    const std::optional<LeaveChoice> choice = co_await std::move(asking);
    if (!self)
        co_return;
    _asking = false;
    Q_EMIT leaveAnswered();
    if (isClosed() || choice != LeaveChoice::Discard || _sending)
        co_return;
    _discarded = true;
    if (reason == LeaveReason::Back)
        closePage();
    else if (QWidget *w = window())
        w->close();
}

QCoro::Task<> ComposeScreen::_loadSignature()
{
    const std::optional<QString> email = _account;
    if (!email) {
        _signatureRead = true;
        co_return;
    }
    QPointer<ComposeScreen> self(this);
    std::optional<QVariantMap> data;
    try {
        QCoro::Task<std::optional<QVariantMap>> reading = _provider.cache().getSignatureData(*email);
        data = co_await std::move(reading);
    } catch (...) {
        // An unreadable signature: the message goes without one.
    }
    if (!self || isClosed())
        co_return;
    _signatureRead = true;
    if (data) {
        _signature = data;
        redraw();
    }
}

QCoro::Task<> ComposeScreen::_send()
{
    if (_sending)
        co_return;
    const QString toText = _toController->text();
    const QString to = text::trimmedString(toText);
    if (to.isEmpty() || !toText.contains(u'@')) {
        _error = sentences::kInvalidRecipient;
        redraw();
        co_return;
    }
    _sending = true;
    _error.reset();
    redraw();

    std::optional<QVariantMap> signature = _signature;
    const QString body = _bodyController->toPlainText();
    const QString subject = text::trimmedString(_subjectController->text());

    QPointer<ComposeScreen> self(this);
    // Where the outcome is told should the screen be taken away all the same.
    QPointer<QWidget> window(this->window());
    if (!_signatureRead && _account) {
        // Sent before the signature was read (the store busy with a sync): it still goes
        // with it. The store runs in order, so this read ends after the first one.
        MessageCache &cache = _provider.cache();
        try {
            QCoro::Task<std::optional<QVariantMap>> reading = cache.getSignatureData(*_account);
            signature = co_await std::move(reading);
        } catch (...) {
            // Unreadable: it goes without one, as when the screen read it.
        }
        if (!self || isClosed())
            co_return;
    }
    const std::optional<QString> logoPath = logoPathOf(signature);
    std::optional<QByteArray> logoBytes;
    std::optional<QString> logoCid;
    std::optional<QString> logoFilename;
    if (logoPath && QFileInfo::exists(*logoPath)) {
        QFuture<LogoFile> reading = QtConcurrent::run(readLogo, *logoPath);
        const LogoFile logo = co_await reading;
        if (!self || isClosed())
            co_return;
        if (!logo.readable) {
            // Sending without it would break the image the HTML part refers to.
            _sending = false;
            _error = sentences::kSignatureLogoUnreadable;
            redraw();
            co_return;
        }
        if (logo.image) {
            logoBytes = logo.image;
            logoCid = QString::fromLatin1(kSignatureLogoCid);
            logoFilename = logo.fileName;
        }
    }
    const ComposedBodies bodies = composeBodies(body, signature, logoBytes.has_value());

    std::optional<QString> failure;
    std::optional<QString> warning;  // it went out, but the copy in Enviados was not stored
    try {
        if (!_account)
            throw MailConnectionException(sentences::kNoSession);
        QCoro::Task<std::optional<QString>> sending = _provider.sendMailFrom(
            *_account, bodies.plain, subject, to, bodies.html, logoBytes, logoCid, logoFilename);
        warning = co_await std::move(sending);
    } catch (...) {
        failure = sentences::kSendFailedPrefix + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (isClosed()) {
        if (window)
            ui::showSnackBar(window, failure.value_or(warning.value_or(sentences::kMailSent)));
        co_return;
    }
    if (failure) {
        _error = failure;
        _sending = false;
        redraw();
        co_return;
    }
    QWidget *host = this->window();
    closePage();
    ui::showSnackBar(host, warning.value_or(sentences::kMailSent));
}
