#pragma once

// Whether the maker offers a newer version of the program. The inbox runs check() once per
// run and offers the download in a banner; every failure is silent.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// A newer version on offer and where to get it.
struct UpdateInfo {
    QString version;
    QString url;  // from the network: open it only when isOpenableUpdateUrl(url)
};

class UpdateChecker {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{6000};
    static constexpr const char *kManifestPath = "/descargas/version.json";

    // One HTTPS GET of kManifestPath on mailproto::updateEndpoint() (the build's update host;
    // tests and the demo override it there), bounded as a whole by timeLimit, with the
    // certificate and host name checked. The manifest is a JSON object:
    //   {"windows": {"version": "1.4.0", "url": "https://…", "notes": "…"}}
    // Gives an UpdateInfo when the status is 200, "windows" is an object whose "version" and
    // "url" are strings, "version" is newer than runningVersion() by _isNewer, and "notes" is
    // a string, null or absent. Other keys are ignored. Anything else — no network, a time-out,
    // another status, a body that is not JSON, a value of the wrong type, an untrusted
    // certificate — gives none. Never throws. Redirects are followed to https only.
    static QCoro::Task<std::optional<UpdateInfo>> check(std::chrono::milliseconds timeLimit = kTimeLimit);

    // True when `offered` is a higher version than `installed`. Each text is cut at its first
    // "+" (the build part never counts), split at "." into whole numbers (a piece that is not
    // a number counts as 0) and compared piece by piece from the left, a missing piece being
    // 0: 1.2.10 > 1.2.9; 1.3 is not newer than 1.3.0; 2.0 > 1.9.9+15.
    static bool _isNewer(const QString &offered, const QString &installed);

    // Steps after the GET: the offer in a manifest body, judged against `installed`.
    static std::optional<UpdateInfo> _offerFrom(const QByteArray &manifest, const QString &installed);

    // The version of the running program: QCoreApplication::applicationVersion(), which main
    // sets from the project version; the project version itself when it is empty.
    static QString runningVersion();
};

// Whether the banner may hand `url` to the system's browser: only an absolute http or
// https address with a host. Anything else (file:, a custom scheme, a relative or malformed
// address) counts as not a valid address, and the button then does nothing: the manifest
// comes from the network, and the system's handler would start whatever a scheme names.
bool isOpenableUpdateUrl(const QString &url);
