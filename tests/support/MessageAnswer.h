#pragma once
// Answers message boxes that the code under test opens modally.

#include <QMessageBox>
#include <QString>

namespace testsupport {

// Clicks `button` of the next message box as soon as one is the active modal window and
// keeps its text in `text` when given.
void answerNextMessage(QMessageBox::StandardButton button, QString *text = nullptr);

} // namespace testsupport
