#include "platform/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cstdio>
#include <utility>

namespace platform {

namespace {
constexpr const char *kInterface = "org.freedesktop.Application";
// A running program that does not answer within this is taken as gone or stuck.
constexpr int kCallTimeoutMs = 5000;
}

SingleInstance::SingleInstance(QString service, QDBusConnection bus, QObject *parent)
    : QObject(parent),
      _service(std::move(service)),
      _path(QLatin1Char('/') + QString(_service).replace(QLatin1Char('.'), QLatin1Char('/'))),
      _bus(std::move(bus))
{
}

SingleInstance::~SingleInstance()
{
    if (_owns) {
        _bus.unregisterObject(_path);
        _bus.unregisterService(_service);
    }
}

bool SingleInstance::handOver(const QStringList &arguments)
{
    if (!_bus.isConnected() || !_bus.interface())
        return false;
    // The object answers before the name is claimed, so that no call finds the name without it.
    _bus.registerObject(_path, this, QDBusConnection::ExportScriptableSlots);
    const auto claim = _bus.interface()->registerService(_service, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        _owns = true;
        return false;
    }
    _bus.unregisterObject(_path);

    // Its window may only come forward with the token the launcher gave this start.
    QVariantMap platformData;
    if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        platformData.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    if (const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"); !id.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(id));
    QDBusMessage call =
        QDBusMessage::createMethodCall(_service, _path, QString::fromLatin1(kInterface),
                                       arguments.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!arguments.isEmpty())
        call << arguments;
    call << platformData;
    const QDBusMessage reply = _bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // The owner went away or hangs: better a second window than none.
    std::fprintf(stderr, "Rurido: the running program did not answer (%s); starting another.\n",
                 qPrintable(reply.errorMessage()));
    return false;
}

void SingleInstance::_takeActivationToken(const QVariantMap &platformData)
{
    // Wayland brings a window forward only with a launcher's token, read from here when the
    // window asks to be activated.
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    _takeActivationToken(platformData);
    Q_EMIT received({});
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platformData)
{
    _takeActivationToken(platformData);
    Q_EMIT received(uris);
}

void SingleInstance::ActivateAction(const QString &name, const QVariantList &, const QVariantMap &platformData)
{
    _takeActivationToken(platformData);
    // The launcher's one action: an empty new message.
    Q_EMIT received(name == u"new-message" ? QStringList{QStringLiteral("mailto:")} : QStringList{});
}

}  // namespace platform
