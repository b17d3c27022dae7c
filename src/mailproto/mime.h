#pragma once

// Reading received messages and building outgoing ones, over GMime.

#include "mailproto/received_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace mailproto {

// Initialises GMime once for the process; safe to call from any thread, any number of times.
// parseMessage and buildMessage call it themselves.
void initMime();

// Parses one message as fetched from the server. Text bodies come with "\n" line ends.
// Never throws and never fails: input that is not a message gives a record with empty fields.
// uid, flags and size are left for the caller.
// Safe to run on a worker thread (each call works on its own objects).
ReceivedMessage parseMessage(const QByteArray &raw);

// One message to send: one sender, one recipient, a plain-text body, optionally an HTML
// alternative and an inline logo the HTML refers to as "cid:" + logoCid.
struct OutgoingMessage {
    QString fromName;   // display name of the sender
    QString fromEmail;  // sender's address
    QString to;         // the one recipient's address
    QString subject;
    QString body;                      // plain text
    std::optional<QString> bodyHtml;   // HTML alternative
    std::optional<QByteArray> logoBytes;
    std::optional<QString> logoCid;    // without angle brackets
    std::optional<QString> logoFilename;
    QDateTime date;  // the Date header; the current local time when invalid
};

// The message as it goes on the wire: CRLF line ends, text parts in UTF-8 (7bit when plain
// ASCII, quoted-printable otherwise). Shapes:
//   body only                  text/plain
//   body + logo                multipart/mixed(text/plain, image)
//   body + HTML                multipart/alternative(text/plain, text/html)
//   body + HTML + logo         multipart/alternative(text/plain, multipart/related(text/html, image))
// The logo is added only when both its bytes and its content id are non-empty and the bytes
// are an image of a type imageSubtype() knows; its part is labelled with that type.
QByteArray buildMessage(const OutgoingMessage &message);

// The image type the bytes start with, as the subtype of "image/": "png", "jpeg", "gif" or
// "webp"; nullopt for anything else (the file's name says nothing about it).
std::optional<QString> imageSubtype(const QByteArray &bytes);

}  // namespace mailproto
