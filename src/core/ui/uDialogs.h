#pragma once
// The one routine through which the program asks or tells the user something: a message
// dialog whose caption and buttons follow the UI language, centred on the active window.

#include "core/uDialogTypes.h"

#include <QString>

class QWidget;

int MessageDlgKW(QWidget *owner, const QString &message, const QString &caption,
                 TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
// MessageDlgKW with the caption of the dialog type.
int MessageBoxByType(QWidget *owner, const QString &message, TMsgDlgType dlgType,
                     TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
// An information with OK.
void InfoBox(QWidget *owner, const QString &message);
