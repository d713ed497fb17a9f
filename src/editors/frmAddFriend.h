#pragma once
// One friend's name, description and picture, edited on the friends dataset that the
// caller has put into insert or edit state. Posting here does not commit.

#include "core/ui/frmAbstractLayoutForm.h"

class Dataset;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QGroupBox;

class TAddFriendForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    TAddFriendForm(Dataset &friends, QWidget *owner = nullptr);
    void InitLanguage() override;
    void reject() override;

    QLineEdit *edtName = nullptr;
    QPlainTextEdit *edtDescription = nullptr;
    QLabel *imgPicture = nullptr;
    QPushButton *btnLoadPicture = nullptr;
    QPushButton *btnClearPicture = nullptr;

    // Sets the picture from file bytes (the load button, tests).
    void SetPictureBytes(const QByteArray &bytes);

private:
    Dataset &FFriends;
    QGroupBox *FGroup = nullptr;
    QByteArray FPicture;
    void btnOKClick();
};
