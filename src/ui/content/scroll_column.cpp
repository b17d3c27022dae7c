#include "ui/content/scroll_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ui {

ScrollColumn::ScrollColumn(int maxWidth, QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget(this);
    host->setObjectName(QStringLiteral("ruridoScrollColumnHost"));
    auto *outer = new QHBoxLayout(host);
    outer->setContentsMargins(16, 16, 16, 16);
    _column = new QWidget(host);
    _column->setMaximumWidth(maxWidth);
    // The column takes the width up to its maximum; the two stretches share the rest.
    outer->addStretch(1);
    outer->addWidget(_column, 1000);
    outer->addStretch(1);
    _layout = new QVBoxLayout(_column);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(12);
    setWidget(host);
}

}  // namespace ui
