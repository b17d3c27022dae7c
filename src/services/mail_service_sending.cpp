#include "services/mail_service.h"

#include "mailproto/imap_client.h"
#include "mailproto/mime.h"
#include "mailproto/smtp_client.h"
#include "services/mail_service_internal.h"
#include "services/sentences.h"

using namespace mail_service_internal;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

// The Message-ID of a message built here, as the header carries it.
QString messageIdOf(const QByteArray &raw)
{
    const std::optional<QByteArray> id = mailproto::parseMessage(raw).firstHeader("Message-ID");
    return id ? QString::fromLatin1(id->trimmed()) : QString();
}

}  // namespace

// What the step a send failed at says about the failure, in the user's words. Once the
// message went (the Message step), a time-out or a lost connection leaves its fate unknown.
QString sendFailureSentence(const std::exception_ptr &error, mailproto::SmtpStage stage, const QString &host,
                            const QString &from, const QString &to)
{
    using mailproto::SmtpStage;
    try {
        std::rethrow_exception(error);
    } catch (const mailproto::TimeoutError &) {
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendTimedOut;
    } catch (const mailproto::CertificateError &) {
        return sentences::sendCertificateRefused(host);
    } catch (const mailproto::Utf8AddressRefused &) {
        return sentences::sendAddressNeedsUtf8(stage == SmtpStage::Sender ? from.trimmed() : to.trimmed());
    } catch (const mailproto::InvalidAddressError &) {
        return stage == SmtpStage::Sender ? sentences::kSendSenderInvalid
                                          : sentences::sendRecipientInvalid(to.trimmed());
    } catch (const mailproto::CommandFailed &) {
        switch (stage) {
        case SmtpStage::Authenticating:
            return sentences::sendLoginRefused(host);
        case SmtpStage::Sender:
            return sentences::kSendSenderRefused;
        case SmtpStage::Recipient:
            return sentences::sendRecipientRefused(to.trimmed());
        case SmtpStage::Data:
        case SmtpStage::Message:
            return sentences::kSendMessageRefused;
        default:
            return sentences::kSendServerRefused;
        }
    } catch (const mailproto::ConnectionError &) {
        if (stage == SmtpStage::Connecting)
            return sentences::sendConnectFailed(host);
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendConnectionLost;
    } catch (const mailproto::ProtocolError &) {
        if (stage == SmtpStage::Authenticating)
            return sentences::sendNoLoginMethod(host);
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendUnexpectedAnswer;
    } catch (...) {
        return sentences::kSendUnexpectedAnswer;
    }
}

// --- sending ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MailService::send(QString body, QString fromName, QString subject, QString to,
                                                      std::optional<QString> bodyHtml,
                                                      std::optional<QByteArray> logoBytes,
                                                      std::optional<QString> logoCid,
                                                      std::optional<QString> logoFilename)
{
    const auto self = _keepAlive();
    _requireAccount();

    mailproto::OutgoingMessage outgoing;
    outgoing.fromName = fromName;
    outgoing.fromEmail = *_email;
    outgoing.to = to;
    outgoing.subject = subject;
    outgoing.body = body;
    outgoing.bodyHtml = bodyHtml;
    outgoing.logoBytes = logoBytes;
    outgoing.logoCid = logoCid;
    outgoing.logoFilename = logoFilename;
    const QByteArray raw = mailproto::buildMessage(outgoing);

    mailproto::SmtpSubmission submission;
    submission.user = *_email;
    submission.password = *_password;
    submission.from = *_email;
    submission.to = to;
    submission.message = raw;
    const QString host = guessMailHost(*_email);
    const mailproto::Endpoint endpoint = mailproto::smtpEndpoint(host);
    const std::optional<Folder> sentFolder = firstFolder(_mailboxes, &Folder::isSent);

    // The submission first: only a message the server accepted goes to the sent folder, and
    // once it is accepted nothing may report it as unsent.
    mailproto::SmtpStage stage = mailproto::SmtpStage::Sender;
    try {
        co_await mailproto::sendMail(endpoint, submission, _sendTimeout, &stage);
    } catch (...) {
        throw MailConnectionException(sendFailureSentence(std::current_exception(), stage, host, *_email, to));
    }
    if (!sentFolder)
        co_return std::nullopt;

    SentCopy copy{*sentFolder, messageIdOf(raw), raw};
    const CopyOutcome outcome = co_await _storeSentCopy(copy, false);
    if (outcome == CopyOutcome::Stored)
        co_return std::nullopt;
    if (outcome == CopyOutcome::NotStored)
        co_return sentences::kSentWithoutCopy;
    _pendingCopies.push_back(std::move(copy));
    co_return sentences::kSentCopyUnconfirmed;
}

// The copy of a sent message in the sent folder. An APPEND that timed out or lost its
// connection may still be stored (the server was only slow, or its answer was lost): before
// it is stored again, the folder is searched for the message's Message-ID on the connection
// opened next. `mayBeStored` says an earlier APPEND of it went unanswered.
QCoro::Task<MailService::CopyOutcome> MailService::_storeSentCopy(SentCopy copy, bool mayBeStored)
{
    const auto self = _keepAlive();
    const QDeadlineTimer deadline(_sendTimeout);
    QStringList seen{QStringLiteral("\\Seen")};
    ImapClient *failed = nullptr;
    for (int attempt = 0; attempt < 2 && !deadline.hasExpired(); ++attempt) {
        // Held from the search to the APPEND, so that no other operation selects meanwhile.
        std::optional<Selection> lookedIn;
        ImapClient *client = nullptr;
        try {
            if (mayBeStored && !copy.messageId.isEmpty()) {
                Selection selection = co_await _selected(copy.folder, deadline);
                lookedIn = std::move(selection);
                client = lookedIn->client;
                QByteArray header("Message-ID");
                const QList<qint64> found =
                    co_await client->uidSearchHeader(header, copy.messageId, remaining(deadline));
                if (!found.isEmpty())
                    co_return CopyOutcome::Stored;
            } else {
                bool reopened = false;
                client = co_await _session(failed, &reopened);
            }
        } catch (...) {
            // Not looked at: an unanswered APPEND stays unknown; none sent, nothing stored.
            co_return mayBeStored ? CopyOutcome::Unknown : CopyOutcome::NotStored;
        }
        try {
            co_await client->append(copy.folder, copy.raw, seen, remaining(deadline));
            co_return CopyOutcome::Stored;
        } catch (const mailproto::CommandFailed &) {
            co_return CopyOutcome::NotStored;
        } catch (...) {
            mayBeStored = true;
            failed = client;
        }
    }
    co_return mayBeStored ? CopyOutcome::Unknown : CopyOutcome::NotStored;
}

// Copies whose APPEND went unanswered, looked for once a new connection is open; one that is
// missing is stored then. Only a copy the server refuses is reported.
QCoro::Task<> MailService::_settleSentCopies()
{
    const auto self = _keepAlive();
    if (_settlingCopies)
        co_return;
    _settlingCopies = true;
    while (!_pendingCopies.empty() && _email) {
        const SentCopy copy = _pendingCopies.front();
        const CopyOutcome outcome = co_await _storeSentCopy(copy, true);
        if (outcome == CopyOutcome::Unknown)
            break;  // the next connection tries again
        _pendingCopies.pop_front();
        if (outcome == CopyOutcome::NotStored)
            Q_EMIT sentCopyMissing(sentences::kSentWithoutCopy);
    }
    _settlingCopies = false;
}
