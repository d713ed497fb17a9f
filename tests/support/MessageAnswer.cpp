/*
 * Answers a modal message box from a zero timer that arms itself again until one is active. Call
 * it before the box opens, and keep `text` alive until then.
 */
#include "support/MessageAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace testsupport {

void answerNextMessage(QMessageBox::StandardButton button, QString *text)
{
    QTimer::singleShot(0, [button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return answerNextMessage(button, text);
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

} // namespace testsupport
