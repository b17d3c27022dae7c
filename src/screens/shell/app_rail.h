#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class MailProvider;
class QToolButton;

namespace ui {
class Badge;
}

// The narrow strip at the left of the wide mail screen that switches between areas.
class AppRail : public QWidget {
    Q_OBJECT
public:
    struct _AppRailItem {
        int glyph;  // ui::Glyph
        QString label;
        bool enabled;
    };
    static const QList<_AppRailItem> &items();

    explicit AppRail(MailProvider &provider, QWidget *parent = nullptr);

    QToolButton *buttonFor(const QString &label) const;
    ui::Badge *mailBadge() const { return _badge; }

private:
    void _onTap(const _AppRailItem &item);
    void _showComingSoon(const QString &label);
    void redraw();

    MailProvider &_provider;
    QList<QToolButton *> _buttons;
    ui::Badge *_badge;
};
