/*
 * Submits one message over SMTP on a TlsStream. sendMail sets one deadline and a stage pointer and
 * hands them to submit. submit checks both envelope addresses and builds the DATA block before
 * connecting, then goes through greeting, EHLO, AUTH, MAIL FROM, RCPT TO, DATA and QUIT. Each
 * answer is read by readReply and checked by expect, which closes the stream before throwing. The
 * EHLO reply is scanned again by offeredMechanisms and offersExtension to choose the
 * authentication exchange and to decide whether SMTPUTF8 is needed.
 */
#include "mailproto/smtp_client.h"

#include "mailproto/address.h"
#include "mailproto/errors.h"
#include "mailproto/tls_stream.h"

#include <QDeadlineTimer>
#include <QMessageAuthenticationCode>

#include <cctype>

namespace mailproto {

namespace {

// A reply may have many lines (EHLO); more than this is not a mail server talking.
constexpr int kMaxReplyLines = 1000;

struct Reply {
    int code = 0;
    QByteArrayList lines;  // text after the code and its separator
    QByteArrayList raw;    // the lines as they came

    bool is(int expected) const { return code == expected; }
    // Joins the lines as received, codes included, so error texts show the server's reply as sent.
    QByteArray text() const { return raw.join('\n'); }
};

// Reads one reply: "250-first", "250-second", "250 last" (RFC 5321 4.2).
QCoro::Task<Reply> readReply(TlsStream &stream, QDeadlineTimer deadline)
{
    Reply reply;
    for (;;) {
        const QByteArray line = co_await stream.readLine(deadline);
        // A line must be three digits followed by nothing or a space (the last line), or a hyphen
        // (more lines follow); anything else closes the stream.
        const bool wellFormed = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
                                && std::isdigit(static_cast<unsigned char>(line[1]))
                                && std::isdigit(static_cast<unsigned char>(line[2]))
                                && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!wellFormed) {
            stream.close();
            throw ProtocolError("malformed SMTP reply");
        }
        const int code = line.left(3).toInt();
        // Every line of one reply must carry the code of its first line.
        if (!reply.raw.isEmpty() && code != reply.code) {
            stream.close();
            throw ProtocolError("SMTP reply lines with different codes");
        }
        reply.code = code;
        reply.raw.append(line);
        reply.lines.append(line.mid(4));
        if (line.size() == 3 || line[3] == ' ')
            co_return reply;
        // Only continuation lines reach this check, so a reply may have at most kMaxReplyLines
        // lines, the last being its final line.
        if (reply.raw.size() >= kMaxReplyLines) {
            stream.close();
            throw ProtocolError("SMTP reply too long");
        }
    }
}

QCoro::Task<Reply> command(TlsStream &stream, QByteArray line, QDeadlineTimer deadline)
{
    stream.write(line + "\r\n");
    co_return co_await readReply(stream, deadline);
}

void expect(TlsStream &stream, const Reply &reply, int code)
{
    // Closes the stream before throwing CommandFailed with the whole reply text, so a refused step
    // leaves no connection open.
    if (!reply.is(code)) {
        stream.close();
        throw CommandFailed(reply.text());
    }
}

// Mechanisms named by the EHLO reply ("AUTH PLAIN LOGIN", also the old "AUTH=PLAIN").
SmtpAuthMechanisms offeredMechanisms(const Reply &ehlo)
{
    SmtpAuthMechanisms offered;
    // Starts after the first line, which answers the EHLO itself rather than naming an extension.
    // Example: "AUTH=PLAIN LOGIN" gives Plain from its first word and Login from the rest; unknown
    // names are ignored.
    for (qsizetype i = 1; i < ehlo.lines.size(); ++i) {
        const QByteArrayList words = ehlo.lines[i].toUpper().simplified().split(' ');
        if (words.isEmpty())
            continue;
        QByteArrayList names = words.mid(1);
        if (words[0].startsWith("AUTH="))
            names.append(words[0].mid(5));
        else if (words[0] != "AUTH")
            continue;
        for (const QByteArray &name : names) {
            if (name == "PLAIN")
                offered |= SmtpAuth::Plain;
            else if (name == "LOGIN")
                offered |= SmtpAuth::Login;
            else if (name == "CRAM-MD5")
                offered |= SmtpAuth::CramMd5;
        }
    }
    return offered;
}

QCoro::Task<void> authenticate(TlsStream &stream, SmtpAuthMechanisms usable, const QString &user,
                               const QString &password, QDeadlineTimer deadline)
{
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    Reply reply;
    // Preference runs PLAIN, then LOGIN, then CRAM-MD5; usable is non-empty and can hold only
    // these three flags, so the last branch is reached only for CRAM-MD5.
    if (usable.testFlag(SmtpAuth::Plain)) {
        // NUL, user, NUL, password (an empty authorisation identity) in base64, sent as the
        // initial response.
        const QByteArray token = (QByteArray(1, '\0') + userBytes + QByteArray(1, '\0') + passwordBytes)
                                     .toBase64();
        reply = co_await command(stream, "AUTH PLAIN " + token, deadline);
        if (reply.is(334))  // a server that ignores the initial response asks for it again
            reply = co_await command(stream, token, deadline);
    } else if (usable.testFlag(SmtpAuth::Login)) {
        // The prompts' texts vary between servers: only their order counts.
        reply = co_await command(stream, "AUTH LOGIN", deadline);
        expect(stream, reply, 334);
        reply = co_await command(stream, userBytes.toBase64(), deadline);
        expect(stream, reply, 334);
        reply = co_await command(stream, passwordBytes.toBase64(), deadline);
    } else {
        reply = co_await command(stream, "AUTH CRAM-MD5", deadline);
        expect(stream, reply, 334);
        // The challenge is the base64 text after "334 "; text that does not decode ends the
        // exchange.
        const auto challenge = QByteArray::fromBase64Encoding(reply.lines.value(0).trimmed(),
                                                             QByteArray::AbortOnBase64DecodingErrors);
        if (!challenge) {
            stream.close();
            throw ProtocolError("malformed CRAM-MD5 challenge");
        }
        const QByteArray digest =
            QMessageAuthenticationCode::hash(*challenge, passwordBytes, QCryptographicHash::Md5).toHex();
        reply = co_await command(stream, (userBytes + ' ' + digest).toBase64(), deadline);
    }
    // All three branches end here: only 235 counts as authenticated.
    expect(stream, reply, 235);
}

// An address goes into "<...>" on a command line: nothing in it may end the line or the
// brackets. The domain goes in its IDNA form.
WireAddress envelopeAddress(const QString &address)
{
    const std::optional<WireAddress> wire = wireAddress(address);
    if (!wire)
        throw InvalidAddressError("invalid envelope address");
    return *wire;
}

bool offersExtension(const Reply &ehlo, const char *name)
{
    // Looks only at the first word of each line after the first, without regard to case.
    for (qsizetype i = 1; i < ehlo.lines.size(); ++i) {
        const QByteArrayList words = ehlo.lines[i].simplified().split(' ');
        if (!words.isEmpty() && words[0].compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QCoro::Task<void> submit(TlsStream &stream, Endpoint endpoint, SmtpSubmission s, QDeadlineTimer deadline,
                         SmtpStage *stage)
{
    *stage = SmtpStage::Sender;
    // The stage is set before each address check, so an InvalidAddressError is reported against
    // its own address before any connection is made.
    const WireAddress from = envelopeAddress(s.from);
    *stage = SmtpStage::Recipient;
    const WireAddress to = envelopeAddress(s.to);
    const QByteArray data = smtpDataBlock(s.message);

    *stage = SmtpStage::Connecting;
    co_await stream.connectEncrypted(std::move(endpoint), deadline);
    *stage = SmtpStage::Greeting;
    expect(stream, co_await readReply(stream, deadline), 220);

    *stage = SmtpStage::Hello;
    const Reply ehlo = co_await command(stream, QByteArray("EHLO ") + RURIDO_SMTP_CLIENT_DOMAIN, deadline);
    expect(stream, ehlo, 250);

    // An address with a non-ASCII local part travels only where the server takes UTF-8
    // (RFC 6531); elsewhere the message is not sent at all.
    const bool utf8 = from.needsUtf8 || to.needsUtf8;
    if (utf8 && !offersExtension(ehlo, "SMTPUTF8")) {
        *stage = from.needsUtf8 ? SmtpStage::Sender : SmtpStage::Recipient;
        stream.close();
        throw Utf8AddressRefused("the server does not offer SMTPUTF8");
    }

    *stage = SmtpStage::Authenticating;
    // Only mechanisms that the server offers and the submission allows are tried.
    const SmtpAuthMechanisms usable = offeredMechanisms(ehlo) & s.mechanisms;
    if (!usable) {
        stream.close();
        throw ProtocolError("the SMTP server offers no usable authentication mechanism");
    }
    co_await authenticate(stream, usable, s.user, s.password, deadline);

    *stage = SmtpStage::Sender;
    // SMTPUTF8 is asked for whenever either envelope address needs it.
    const QByteArray mailFrom = "MAIL FROM:<" + from.bytes + ">" + (utf8 ? " SMTPUTF8" : "");
    expect(stream, co_await command(stream, mailFrom, deadline), 250);
    *stage = SmtpStage::Recipient;
    const Reply rcpt = co_await command(stream, "RCPT TO:<" + to.bytes + ">", deadline);
    // 251 is accepted as well as 250; any other code goes through expect, which closes and throws.
    if (!rcpt.is(250) && !rcpt.is(251))
        expect(stream, rcpt, 250);
    *stage = SmtpStage::Data;
    expect(stream, co_await command(stream, "DATA", deadline), 354);
    *stage = SmtpStage::Message;
    // The block ends with its own dot line, so the next reply is the server's verdict on the
    // message.
    stream.write(data);
    expect(stream, co_await readReply(stream, deadline), 250);
    *stage = SmtpStage::Done;

    // The message is accepted; a server that does not answer QUIT properly changes nothing.
    try {
        // Only ProtocolError is caught; a TimeoutError or ConnectionError from QUIT still reaches
        // the caller, with the stage already Done.
        co_await command(stream, "QUIT", deadline);
    } catch (const ProtocolError &) {
    }
    stream.close();
}

}  // namespace

// Writes CRLF for each LF, lone CR or CRLF, doubles a dot at the start of a line and appends the
// end marker. Example: "a\n.b" becomes "a\r\n..b\r\n.\r\n"; an empty message gives only ".\r\n".
QByteArray smtpDataBlock(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 50 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out.append("\r\n");
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out.append('.');
        out.append(c);
        lineStart = false;
    }
    // A last line without a line end gets one, so the dot stands on a line of its own.
    if (!lineStart)
        out.append("\r\n");
    out.append(".\r\n");
    return out;
}

QCoro::Task<void> sendMail(Endpoint endpoint, SmtpSubmission submission, std::chrono::milliseconds timeout,
                           SmtpStage *stage)
{
    // One deadline covers the whole exchange, from connecting to QUIT.
    const QDeadlineTimer deadline(timeout);
    // Lets submit always write through the stage pointer when the caller passes none.
    SmtpStage ownStage = SmtpStage::Sender;
    TlsStream stream;
    co_await submit(stream, std::move(endpoint), std::move(submission), deadline, stage ? stage : &ownStage);
}

}  // namespace mailproto
