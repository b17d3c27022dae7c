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
    m_column = new QWidget(host);
    m_column->setMaximumWidth(maxWidth);
    // The column takes the width up to its maximum; the two stretches share the rest.
    outer->addStretch(1);
    outer->addWidget(m_column, 1000);
    outer->addStretch(1);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    setWidget(host);
}

}  // namespace ui
