#pragma once

#include "ui/navigation/overlay.h"

namespace ui {

// The slide-in drawer of a page: a panel that slides in from the start edge over a scrim,
// holding the given content. A press on the scrim, Escape and the back action close it
// before anything else happens to the page. Pages make one with Page::setDrawer(); the
// menu button in the title bar opens it. Content that navigates closes it first
// (dismiss()). Its object name is "ruridoDrawer".
class Drawer : public Overlay {
    Q_OBJECT

public:
    Drawer(QWidget *page, QWidget *content);

    static constexpr int kMaxWidth = 304;

    QWidget *content() const { return _content; }
    QWidget *drawerPanel() const { return _panel; }

protected:
    QWidget *panel() const override { return _panel; }
    void place() override;
    void animateIn() override;

private:
    QWidget *_panel;
    QWidget *_content;
};

}  // namespace ui
