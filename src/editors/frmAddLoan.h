#pragma once
// Lends one or more releases to one friend: a row of the loans dataset for each ticked
// release, inside whatever transaction level the caller has open.

#include "core/ui/frmAbstractLayoutForm.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;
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
    // Opens the friends list; a friend added there can be chosen at once.
    QToolButton *btnEditFriends = nullptr;
    // Says to add a friend first while there is none to lend to.
    QLabel *lblNoFriends = nullptr;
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
    // Lists the friends by name; keeps `choose` (a friend's ID) chosen when it is listed.
    void FillFriends(const QVariant &choose);
    void EditFriends();
};
