/*
 * Edits the current record of the friends dataset through widgets that are not bound to it. The
 * constructor copies the fields into the widgets, and OK writes them back and posts, so the
 * dataset must already be in insert or edit state. Until then the picture lives in FPicture as
 * file bytes, changed through SetPictureBytes alone. Leaving by reject cancels the pending edit.
 */
#include "editors/frmAddFriend.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAddFriendForm::TAddFriendForm(Dataset &friends, QWidget *owner)
    : TAbstractLayoutForm(owner), FFriends(friends)
{
    setObjectName(QStringLiteral("AddFriendForm"));
    FGroup = new QGroupBox;
    auto *form = new QFormLayout(FGroup);
    imgPicture = new QLabel;
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setFixedSize(128, 128);
    imgPicture->setFrameShape(QFrame::StyledPanel);
    imgPicture->setAlignment(Qt::AlignCenter);
    auto *pictureButtons = new QHBoxLayout;
    btnLoadPicture = new QPushButton(QStringLiteral("..."));
    btnClearPicture = new QPushButton(QStringLiteral("×"));
    pictureButtons->addWidget(imgPicture);
    auto *column = new QVBoxLayout;
    column->addWidget(btnLoadPicture);
    column->addWidget(btnClearPicture);
    column->addStretch();
    pictureButtons->addLayout(column);
    pictureButtons->addStretch();
    form->addRow(pictureButtons);
    edtName = new QLineEdit;
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(100);
    edtDescription = new QPlainTextEdit;
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    form->addRow(QStringLiteral("Name:"), edtName);
    form->addRow(QStringLiteral("Description:"), edtDescription);
    lgContainerLayout->addWidget(FGroup);

    edtName->setText(FFriends.value(QStringLiteral("Name")).toString());
    edtDescription->setPlainText(FFriends.value(QStringLiteral("Description")).toString());
    // Loading through SetPictureBytes also fills FPicture. Without that, OK would write a null
    // picture over the stored one even if the user changed only the name.
    SetPictureBytes(FFriends.value(QStringLiteral("Picture")).toByteArray());

    ConnectGuarded(btnLoadPicture, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QString(), QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif)"));
        // A cancelled file dialog gives an empty path; then, or when the file can't be opened, the
        // current picture stays.
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
            SetPictureBytes(file.readAll());
    });
    ConnectGuarded(btnClearPicture, &QPushButton::clicked, this, [this] { SetPictureBytes({}); });
    SetOKHandler([this] { btnOKClick(); });
    FormCreate();
}

void TAddFriendForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSAddFriendCaption")));
    FGroup->setTitle(GetLangString(QStringLiteral("cSgbAddFriend")));
    // The cast relies on the constructor having given the group a form layout, so this can run
    // only after the widgets are built.
    auto *form = static_cast<QFormLayout *>(FGroup->layout());
    // The row label takes the dataset's display label and a colon; if the dataset lacks the field,
    // the text given in the constructor stays.
    const auto caption = [&](QWidget *w, const QString &field) {
        if (auto *label = qobject_cast<QLabel *>(form->labelForField(w)))
            if (Field *f = FFriends.findField(field))
                label->setText(f->displayLabel() + QLatin1Char(':'));
    };
    caption(edtName, QStringLiteral("Name"));
    caption(edtDescription, QStringLiteral("Description"));
}

// Empty bytes clear the picture, and bytes that decode replace it. Bytes that do not decode bring
// a warning and change neither FPicture nor the image shown.
void TAddFriendForm::SetPictureBytes(const QByteArray &bytes)
{
    QPixmap pixmap;
    if (!bytes.isEmpty() && !pixmap.loadFromData(bytes)) {
        MessageBoxByType(this, QStringLiteral("The file is not a picture."), mtWarning, mbOKOnly,
                         mbOK);
        return;
    }
    // The bytes are kept as they came, and OK stores these rather than the scaled preview.
    FPicture = bytes;
    // The preview fits the fixed 128 by 128 label with its proportions kept: a picture of 640 by
    // 480 is shown as 128 by 96, and a smaller one is enlarged.
    imgPicture->setPixmap(pixmap.isNull() ? QPixmap()
                                          : pixmap.scaled(imgPicture->size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
}

void TAddFriendForm::btnOKClick()
{
    // Trimming serves only this test; the name is stored as typed. A name of spaces alone counts
    // as missing, and the dialog stays open with nothing written.
    if (edtName->text().trimmed().isEmpty()) {
        MessageBoxByType(this, GetLangString(QStringLiteral("cSNameMissing")), mtInformation,
                         mbOKOnly, mbOK);
        return;
    }
    FFriends.setValue(QStringLiteral("Name"), edtName->text());
    // An empty description or picture is stored as null rather than as an empty value.
    FFriends.setValue(QStringLiteral("Description"), edtDescription->toPlainText().isEmpty()
                                                         ? QVariant()
                                                         : QVariant(edtDescription->toPlainText()));
    FFriends.setValue(QStringLiteral("Picture"),
                      FPicture.isEmpty() ? QVariant() : QVariant(FPicture));
    FFriends.post();
    accept();
}

// Escape and the window's close button also end here in a Qt dialog, so the dataset is not left in
// insert or edit state whichever way the user backs out.
void TAddFriendForm::reject()
{
    // The test leaves a dataset alone that is no longer being edited.
    if (FFriends.isEditing())
        FFriends.cancel();
    TAbstractLayoutForm::reject();
}
