/*
 * Fetches a small JSON manifest over HTTPS and turns it into an update offer only when the
 * manifest names a higher version than the running one. check() builds the request with
 * manifestRequest(), waits on the reply within a time limit, and passes a 200 body to _offerFrom()
 * together with runningVersion(). _offerFrom() validates the "windows" object and leaves the
 * comparison to _isNewer(), which is built on versionPieces(). Every failure path, thrown
 * exceptions included, ends as an empty optional. isOpenableUpdateUrl() is a separate gate for the
 * address that an offer carries.
 */
#include "services/update_checker.h"

#include "mailproto/endpoints.h"
#include "platform/program_version.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// Turns a version text into numbers: "1.4.0+7" becomes [1, 4, 0] and "1.x" becomes [1, 0]. An
// empty text becomes [0], because splitting it still yields one empty piece.
QList<qlonglong> versionPieces(QStringView version)
{
    const qsizetype plus = version.indexOf(u'+');
    if (plus >= 0)
        version = version.first(plus);
    QList<qlonglong> pieces;
    for (const QStringView piece : version.split(u'.')) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok);
        pieces << (ok ? n : 0);
    }
    return pieces;
}

// The reply is finished from inside its own signal, where deleting it (or its manager) is
// not allowed: the manager and with it the reply go when the event loop is next reached.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The URL is assembled from parts, so the connection goes to endpoint.connectHost and port while
// the certificate name is checked against endpoint.peerName, which may differ from that host.
// NoLessSafeRedirectPolicy lets Qt follow redirects, but never from https to http.
QNetworkRequest manifestRequest()
{
    const mailproto::Endpoint endpoint = mailproto::updateEndpoint();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(endpoint.connectHost);
    url.setPort(endpoint.port);
    url.setPath(QString::fromLatin1(UpdateChecker::kManifestPath));

    QNetworkRequest request(url);
    request.setSslConfiguration(mailproto::tlsConfiguration(endpoint));
    request.setPeerVerifyName(endpoint.peerName);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

}  // namespace

bool UpdateChecker::_isNewer(const QString &offered, const QString &installed)
{
    const QList<qlonglong> a = versionPieces(offered);
    const QList<qlonglong> b = versionPieces(installed);
    // Comparing up to the longer length, with missing pieces taken as 0, makes trailing zeros
    // neutral. For example, [1, 3] against [1, 3, 0, 1] reaches the last step as 0 against 1 and
    // returns not newer.
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qlonglong x = i < a.size() ? a[i] : 0;
        const qlonglong y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateInfo> UpdateChecker::_offerFrom(const QByteArray &manifest, const QString &installed)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(manifest, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue windows = doc.object().value(QLatin1String("windows"));
    if (!windows.isObject())
        return std::nullopt;
    const QJsonObject offer = windows.toObject();
    const QJsonValue version = offer.value(QLatin1String("version"));
    const QJsonValue url = offer.value(QLatin1String("url"));
    if (!version.isString() || !url.isString())
        return std::nullopt;
    if (!_isNewer(version.toString(), installed))
        return std::nullopt;
    const QJsonValue notes = offer.value(QLatin1String("notes"));
    // Notes are only type-checked here, but a number or an object in this field still drops an
    // offer that is otherwise newer.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString())
        return std::nullopt;
    return UpdateInfo{version.toString(), url.toString()};
}

QString UpdateChecker::runningVersion()
{
    return platform::programVersion();
}

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::check(std::chrono::milliseconds timeLimit)
{
    try {
        const QNetworkRequest request = manifestRequest();
        const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
        QNetworkReply *reply = manager->get(request);  // owned by the manager
        auto awaitable = qCoro(reply);
        // waitForFinished gives false when timeLimit runs out first; the reply is then aborted so
        // the request stops once the check has given up.
        const bool finished = co_await awaitable.waitForFinished(timeLimit);
        if (!finished) {
            reply->abort();
            co_return std::nullopt;
        }
        // Only an exact 200 counts, so any other final status gives none even when there is no
        // network error.
        if (reply->error() != QNetworkReply::NoError
            || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        const QByteArray body = reply->readAll();
        co_return _offerFrom(body, runningVersion());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

bool isOpenableUpdateUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}
