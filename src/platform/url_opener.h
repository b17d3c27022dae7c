#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace platform {

// Parses text as an absolute URI (a scheme and what follows); nullopt when it is not one.
std::optional<QUrl> parseUri(const QString &text);

// Hands a URL to the system's handler as an external application would take it (the web
// browser for a web address, the mail program for "mailto:"), and tells whether the system
// took it. Only http, https and mailto are handed over: the addresses come from outside
// (a message's unsubscribe header, the update manifest), and other schemes (file:, smb:,
// a registered custom handler) could open or run things on this computer.
bool openExternalUrl(const QUrl &url);

bool isExternalScheme(const QUrl &url);

// Tests stand in for the system's handler; an empty function restores it.
using UrlHandler = std::function<bool(const QUrl &)>;
void setUrlHandler(UrlHandler handler);

}  // namespace platform
