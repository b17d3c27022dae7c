// libFuzzer entry: any bytes given to the message parser must neither crash nor leak.

#include "mailproto/mime.h"

#include <QByteArray>

#include <glib.h>

#include <cstddef>
#include <cstdint>

// A GLib "critical" means GMime or GLib was called with arguments it refuses: a bug on our
// side even when nothing crashes, so it stops the run like a crash.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                   static_cast<qsizetype>(size));
    const mailproto::ReceivedMessage message = mailproto::parseMessage(raw);
    // Touch what was produced so that reads of freed or invalid memory surface here.
    qsizetype total = 0;
    for (const auto &h : message.headers)
        total += h.name.size() + h.value.size();
    for (const auto &a : message.from)
        total += a.name.size() + a.email.size();
    for (const auto &a : message.to)
        total += a.name.size() + a.email.size();
    total += message.subject.value_or(QString()).size();
    total += message.plainText.value_or(QString()).size();
    total += message.htmlText.value_or(QString()).size();
    return total < 0 ? -1 : 0;
}
