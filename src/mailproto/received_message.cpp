/*
 * Looks up a parsed message's headers and flags by a linear scan, comparing without regard to
 * case; firstHeader returns the earliest match in message order.
 */
#include "mailproto/received_message.h"

namespace mailproto {

std::optional<QByteArray> ReceivedMessage::firstHeader(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (QByteArrayView(h.name).compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return std::nullopt;
}

bool ReceivedMessage::hasFlag(QStringView flag) const
{
    for (const auto &f : flags) {
        if (f.compare(flag, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace mailproto
