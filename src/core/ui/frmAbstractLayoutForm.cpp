/*
 * Builds the frame of a dialog in the constructor and leaves the rest to two steps that run once,
 * each kept by its own flag. FormCreate colours and translates the form, called from Create or by
 * the Polish event; FormShow fills it on the first show. Both steps reach virtual methods, so they
 * have to wait until the descendant's constructor has run.
 */
#include "core/ui/frmAbstractLayoutForm.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/ui/dmStyles.h"
#include "platform/ui/forms/FlushLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TAbstractLayoutForm::TAbstractLayoutForm(QWidget *owner) : QDialog(owner)
{
    resize(500, 350);

    auto *formLayout = flushColumn(this);
    LayoutControl = new QWidget(this);
    LayoutControl->setObjectName(QStringLiteral("LayoutControl"));
    formLayout->addWidget(LayoutControl);

    auto *root = new QVBoxLayout(LayoutControl);
    lgContainer = new QWidget(LayoutControl);
    lgContainer->setObjectName(QStringLiteral("lgContainer"));
    lgContainerLayout = flushColumn(lgContainer);
    root->addWidget(lgContainer, 1);

    lgBottomButtons = new QHBoxLayout;
    lgBottomButtons->addStretch(1);
    btnOK = new QPushButton(tr("&OK"), LayoutControl);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), LayoutControl);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    lgBottomButtons->addWidget(btnOK);
    lgBottomButtons->addWidget(btnCancel);
    root->addLayout(lgBottomButtons);

    ConnectGuarded(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    ConnectGuarded(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TAbstractLayoutForm::FormCreate()
{
    if (FCreated)
        return;
    // Set before the virtual calls, so that a Polish event arriving while they run does not start
    // them again.
    FCreated = true;
    ApplyBackgroundColor();
    InitLanguage();
}

void TAbstractLayoutForm::InitLanguage()
{
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
    btnOK->setText(GetLangString(QStringLiteral("cSbtnOK")));
    btnCancel->setText(GetLangString(QStringLiteral("cSbtnCancel")));
}

void TAbstractLayoutForm::SetOKHandler(std::function<void()> handler)
{
    // Drops the connections from the button to this form, an earlier handler included, so that a
    // second call replaces the first instead of adding to it.
    disconnect(btnOK, nullptr, this, nullptr);
    connect(btnOK, &QPushButton::clicked, this, [this, handler = std::move(handler)] {
        RunGuarded(QStringLiteral("btnOK"), handler, this);
    });
}

void TAbstractLayoutForm::ApplyBackgroundColor()
{
    // Until a theme has set the styles module's colour, the platform's window colour stays.
    ApplyStylesBackground(this);
}

void TAbstractLayoutForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    EnsureFormShown();
}

void TAbstractLayoutForm::EnsureFormShown()
{
    if (FShown)
        return;
    // A dialog that is hidden and shown again keeps its contents, because later shows stop at this
    // flag.
    FShown = true;
    FormShow();
}

bool TAbstractLayoutForm::event(QEvent *event)
{
    // Polish comes before the first show, after every constructor has run.
    if (event->type() == QEvent::Polish)
        FormCreate();
    return QDialog::event(event);
}
