#pragma once
// The application's main form: the first window the start-up makes. Windows that must
// find it (the debug window raises it when it closes) ask here, not the start-up.

class QWidget;

QWidget *ApplicationMainForm();
void SetApplicationMainForm(QWidget *form);
