#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace platform {

// One running program per user session. The first start owns a name on the session bus
// and answers the freedesktop Application interface there; a later start hands its
// arguments to it and ends. Without a session bus every start runs on its own.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // service: a reverse-DNS name, also the object path's source ("a.b.C" → "/a/b/C").
    explicit SingleInstance(QString service, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another start owns the name and took the arguments: this one should end.
    // False when this start is the one (the name is now its own) or there is no bus.
    bool handOver(const QStringList &arguments);
    bool ownsName() const { return _owns; }

public Q_SLOTS:
    // The interface other starts (and launchers) call.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData);

Q_SIGNALS:
    // Another start's arguments (empty: it only wants the window).
    void received(const QStringList &arguments);

private:
    void _takeActivationToken(const QVariantMap &platformData);

    QString _service;
    QString _path;
    QDBusConnection _bus;
    bool _owns = false;
};

}  // namespace platform
