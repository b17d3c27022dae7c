#pragma once

#include <QWidget>

namespace ui {

// A small count in the error colour: the number below 100, "99+" from 100 on, hidden at 0.
class Badge : public QWidget {
    Q_OBJECT

public:
    explicit Badge(QWidget *parent = nullptr);

    static QString textFor(int count);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const { return textFor(m_count); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

}  // namespace ui
