#pragma once

#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class MailProvider;

// The first screen of every run: a spinner while the stored accounts are restored, then it
// says how that went; the application root shows what follows, and this never again.
class SplashScreen : public ui::Page {
    Q_OBJECT
public:
    explicit SplashScreen(MailProvider &provider, QWidget *parent = nullptr);

Q_SIGNALS:
    // At least one stored account is signed in.
    void signedIn();
    // No account is signed in; `startupError` says why the stored ones could not be read.
    void signedOut(const std::optional<QString> &startupError);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _restore();
    MailProvider &_provider;
    bool _started = false;
};
