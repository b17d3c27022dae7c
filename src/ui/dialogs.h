#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

class QWidget;

namespace ui {

// Modal questions that complete with the answer. context is the page (or any widget of
// the window) that asks: when it closes while the question is open, the dialog goes away
// and the task completes with nullopt. The dialog's object name is "ruridoDialog".

// true for the confirm button, false for cancel or Escape.
QCoro::Task<std::optional<bool>> askConfirm(QWidget *context, QString title, QString text,
                                            QString confirmText = QStringLiteral("Aceptar"),
                                            QString cancelText = QStringLiteral("Cancelar"));

// The text typed (possibly empty); nullopt when cancelled.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label,
                                            QString initialText = {}, QString placeholder = {},
                                            QString confirmText = QStringLiteral("Aceptar"),
                                            QString cancelText = QStringLiteral("Cancelar"));

// The index of the chosen item; nullopt when cancelled.
QCoro::Task<std::optional<int>> chooseFromList(QWidget *context, QString title, QStringList items,
                                               int current = -1);

// Date and time pickers; the toolkit's own texts are English (United States).
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first = {},
                                           QDate last = {});
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);

}  // namespace ui
