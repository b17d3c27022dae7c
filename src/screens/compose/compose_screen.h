#pragma once

#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QVariantMap>

#include <optional>

class MailProvider;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class SignaturePreview;

namespace ui {
class IconButton;
class TextField;
}  // namespace ui

// What a compose screen opens with; absent means an empty field.
struct ComposeValues {
    std::optional<QString> initialTo;
    std::optional<QString> initialSubject;
    std::optional<QString> initialBody;
    // The account that sends: a reply's or a forward's is the message's own. Absent: the
    // account current when the screen opens.
    std::optional<QString> accountEmail;
};

// The two bodies of an outgoing message. Without signature: the body alone and no HTML.
// With one: the plain body, "\n\n" and the plain signature (nothing when that is empty);
// the HTML body is one block that keeps the typed spacing (white-space: pre-wrap) holding
// the body HTML-escaped ("&", "<", ">") with "\n" as "<br>" and its web addresses as links
// (the reading pane's rule), then "<br><br>" and the HTML signature, whose logo tag refers
// to the inline part kSignatureLogoCid when logoAttached.
struct ComposedBodies {
    QString plain;
    std::optional<QString> html;
};
ComposedBodies composeBodies(const QString &body, const std::optional<QVariantMap> &signature, bool logoAttached);

// The editor of a new message, a reply or a forward. It sends from one account, named at
// the top of the form and fixed when the screen opens, with that account's signature (shown
// under the form once read; a send before that waits for it) and its logo as an inline
// part; on success it closes and says "Correo enviado", on failure it keeps the form and
// says why under the subject. A message that went out without its copy in Enviados closes
// the screen with that sentence instead. Ctrl+Enter sends.
//
// Nothing typed is lost without asking: the back action or closing the window over a form
// whose fields differ from what it opened with asks "¿Descartar este mensaje?" first, and
// while a send runs the screen stays until the send has ended and shown how it went.
class ComposeScreen : public ui::Page {
    Q_OBJECT
public:
    // The answers to the question before a typed message is dropped.
    enum class LeaveChoice { Discard, KeepWriting };

    explicit ComposeScreen(MailProvider &provider, ComposeValues values = {}, QWidget *parent = nullptr);

    // The account that sends; absent when no account was signed in at opening.
    const std::optional<QString> &accountEmail() const { return _account; }
    // Whether any field holds something other than what the screen opened with.
    bool hasTypedContent() const;

    bool mayLeave() const override;
    void leaveRequested(LeaveReason reason) override;

    // The widgets a test or a screen reader acts on.
    QLabel *fromLine() const { return _fromLine; }
    QLineEdit *toField() const { return _toController; }
    QLineEdit *subjectField() const { return _subjectController; }
    QPlainTextEdit *bodyField() const { return _bodyController; }
    ui::IconButton *sendButton() const { return _sendButton; }
    QLabel *errorLine() const { return _errorLine; }
    SignaturePreview *signaturePreview() const { return _preview; }

    const std::optional<QVariantMap> &signature() const { return _signature; }
    // The signature read has ended (with or without data).
    bool isSignatureRead() const { return _signatureRead; }
    bool isSending() const { return _sending; }

Q_SIGNALS:
    // The question before dropping the message was answered (or dismissed).
    void leaveAnswered();

private:
    QCoro::Task<> _loadSignature();
    QCoro::Task<> _send();
    QCoro::Task<> _confirmLeave(LeaveReason reason);
    // The question itself; nullopt when it was dismissed (Escape, a press outside).
    QCoro::Task<std::optional<LeaveChoice>> _askLeave();
    void redraw();

    MailProvider &_provider;
    const std::optional<QString> _account;
    // The fields as the screen filled them: anything else was typed.
    QString _openedTo;
    QString _openedSubject;
    QString _openedBody;
    QLabel *_fromLine;
    ui::TextField *_to;
    ui::TextField *_subject;
    ui::TextField *_body;
    QLineEdit *_toController;
    QLineEdit *_subjectController;
    QPlainTextEdit *_bodyController;
    QLabel *_errorLine;
    QWidget *_signatureBox;
    SignaturePreview *_preview;
    ui::IconButton *_sendButton;

    std::optional<QVariantMap> _signature;
    bool _signatureRead = false;
    bool _sending = false;
    std::optional<QString> _error;
    bool _asking = false;     // the question before dropping the message is open
    bool _discarded = false;  // the user chose to drop it: the screen may go
};
