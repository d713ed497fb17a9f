#pragma once
// Lends one or more releases to one friend: a row of the loans dataset for each ticked
// release, inside whatever transaction level the caller has open.

#include "core/ui/frmAbstractLayoutForm.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class TDataModuleMain;

class TAddLoanForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    TAddLoanForm(TDataModuleMain &dm, QWidget *owner = nullptr);
    void InitLanguage() override;

    // A ticked item with the text `Str` for the release `ID`.
    void AddAlbum(qint64 ID, const QString &Str);

    QListWidget *clbAlbums = nullptr;
    QComboBox *cbFriend = nullptr;
    QDateEdit *deLoanDate = nullptr;
    QDateEdit *deDueDate = nullptr;    // blank: none
    QDateEdit *deReturnDate = nullptr; // blank: none
    QPlainTextEdit *mDescription = nullptr;

    // Writes the loans and closes with OK; a refused loan shows its message and keeps the
    // dialog open.
    void btnOKClick();

private:
    TDataModuleMain &FDM;
    QGroupBox *FGroup = nullptr;
    void UpdateOK();
};
