#pragma once

#include "ui/controls/buttons.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

class QWidget;

namespace ui {

// Ready-made questions built on ui::Dialog. context is the page (or any widget of the
// window) that asks: when it closes while the question is open, the dialog goes away and
// the task completes with nullopt. Escape, a press outside and the back action give
// nullopt too.

// true for the confirm button, false for the cancel button, nullopt without an answer.
// confirmStyle Danger gives the error-coloured filled button ("Borrar todo").
QCoro::Task<std::optional<bool>> askConfirm(QWidget *context, QString title, QString text,
                                            QString confirmText = QStringLiteral("Aceptar"),
                                            QString cancelText = QStringLiteral("Cancelar"),
                                            ButtonStyle confirmStyle = ButtonStyle::Filled);

// The text typed (possibly empty); nullopt when cancelled.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label,
                                            QString initialText = {}, QString placeholder = {},
                                            QString confirmText = QStringLiteral("Aceptar"),
                                            QString cancelText = QStringLiteral("Cancelar"));

// The index of the chosen item; nullopt when cancelled.
QCoro::Task<std::optional<int>> chooseFromList(QWidget *context, QString title, QStringList items,
                                               int current = -1);

// Date and time pickers (ui::DatePicker, ui::TimePicker): "Elegir fecha" and "Elegir hora",
// in Spanish, weeks from Monday, 24-hour times. Both work from the keyboard: arrows and
// Page Up/Down move the day, digits or Up/Down change the focused hour or minute, Enter
// confirms. Days outside [first, last] cannot be picked.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first = {},
                                           QDate last = {});
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);

// A time of day as the program shows it everywhere ("09:05", "17:30").
QString timeOfDayText(QTime time);

}  // namespace ui
