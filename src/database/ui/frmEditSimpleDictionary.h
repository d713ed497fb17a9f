#pragma once
// The lookup-list editor: one list entry per line, OK drops the blank lines, Reset to
// defaults (after a confirmation) shows the built-in list again.

#include "core/uDefaults.h"
#include "core/ui/frmAbstractLayoutForm.h"

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TEditSimpleDictionaryForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TEditSimpleDictionaryForm(QWidget *owner = nullptr);

    void SetValues(const TDict &dict);
    void SetDictionaryFieldName(const QString &name);
    void InitLanguage() override;

    void btnOKClick();
    void btnResetToDefaultClick();
    // The memo's lines as the list stores them: CR LF after each.
    QString ValuesText() const;

    QPlainTextEdit *Memo = nullptr;
    QPushButton *btnResetToDefault = nullptr;
    QLabel *liDesc = nullptr;
    QLabel *liField = nullptr;

    // Asks the reset question and gives the modal result; tests answer for the user.
    std::function<int(const QString &question)> Confirm;

private:
    QString FDefaultValues;
};
