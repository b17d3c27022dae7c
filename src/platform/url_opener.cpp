/*
 * Checks and opens URLs that come from outside. parseUri accepts only absolute URIs with a scheme.
 * isExternalScheme allows mailto with a path, and http or https with a host. openExternalUrl hands
 * an allowed URL to the replaceable handler or to the desktop services.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

namespace platform {

namespace {

UrlHandler &handler()
{
    static UrlHandler h;
    return h;
}

}  // namespace

std::optional<QUrl> parseUri(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.isRelative())
        return std::nullopt;
    return url;
}

bool isExternalScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool openExternalUrl(const QUrl &url)
{
    if (!url.isValid() || !isExternalScheme(url))
        return false;
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlHandler(UrlHandler h)
{
    handler() = std::move(h);
}

}  // namespace platform
