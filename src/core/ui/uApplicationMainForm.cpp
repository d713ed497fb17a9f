/*
 * Keeps the registered main window in a QPointer, which reads null once that window is destroyed.
 */
#include "core/ui/uApplicationMainForm.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget> mainForm;

} // namespace

QWidget *ApplicationMainForm()
{
    return mainForm;
}

void SetApplicationMainForm(QWidget *form)
{
    mainForm = form;
}
