#pragma once

#include "ui/navigation/page.h"

#include <QCoroTask>

class MailProvider;

// The first screen of every run: a spinner while the stored accounts are restored, then
// the inbox (at least one account stored) or the sign-in form, never to be shown again.
class SplashScreen : public ui::Page {
    Q_OBJECT
public:
    explicit SplashScreen(MailProvider &provider, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _restore();
    MailProvider &_provider;
    bool _started = false;
};
