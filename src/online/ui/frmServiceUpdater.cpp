/*
 * Runs one update of the services behind a modal dialog. The first show posts a private event, and
 * its handler starts a thread with a job living on it, whose progress and result signals are
 * handled back on the dialog's thread. Cancel, Escape and a close request all lead to
 * btnCancelClick, which only asks a running job to stop; the dialog itself leaves in OnFinished,
 * once the thread has ended. RunServicesUpdater wraps this up: it needs an update server, runs the
 * dialog and reports a failure.
 */
#include "online/ui/frmServiceUpdater.h"

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

TServiceUpdaterForm::TServiceUpdaterForm(QString server, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FServer(std::move(server))
{
    setObjectName(QStringLiteral("ServiceUpdaterForm"));
    setModal(true);
    setWindowTitle(GetLangString(QStringLiteral("cSUpdatesCaption")));
    FStr = GetLangString(QStringLiteral("cSGettingUpdates"));
    auto *layout = new QVBoxLayout(this);
    lText = new QLabel(FStr, this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 0); // busy until the size is known
    btnCancel = new QPushButton(GetLangString(QStringLiteral("cSUpdatesCancelButton")), this);
    btnCancel->setDefault(true);
    layout->addWidget(lText);
    layout->addWidget(ProgressBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    ConnectGuarded(btnCancel, &QPushButton::clicked, this, &TServiceUpdaterForm::btnCancelClick);
    resize(380, 110);
}

TServiceUpdaterForm::~TServiceUpdaterForm()
{
    // The pointer is still set only if the dialog is destroyed before OnFinished ran. The thread
    // is a child of the dialog, and Qt aborts the program when a running QThread is destroyed, so
    // it has to end here first.
    if (FThread) {
        // The job ends soon after cancel: its request is aborted and no step of it
        // waits on this thread.
        FJob->cancel();
        FThread->quit();
        FThread->wait();
    }
}

void TServiceUpdaterForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, but the update starts once. Posting an event instead
    // of calling directly lets the show finish before the work begins.
    if (!FStarted) {
        FStarted = true;
        QCoreApplication::postEvent(this, new QEvent(WM_START_UPDATE));
    }
}

bool TServiceUpdaterForm::event(QEvent *e)
{
    if (e->type() == WM_START_UPDATE) {
        UpdateServicesXMLIfNeeded();
        return true;
    }
    return QDialog::event(e);
}

void TServiceUpdaterForm::UpdateServicesXMLIfNeeded()
{
    FThread = new QThread(this);
    // Created without a parent because moveToThread refuses an object that has one. The finished
    // connection below deletes it instead.
    FJob = new TServicesUpdateJob(FServer, CheckVersions, GetInfoGrabberFolder(), InfoGrabberFile);
    FJob->moveToThread(FThread);
    connect(FThread, &QThread::started, FJob, &TServicesUpdateJob::run);
    connect(FThread, &QThread::finished, FJob, &QObject::deleteLater);
    connect(FJob, &TServicesUpdateJob::progress, this, &TServiceUpdaterForm::OnProgress);
    connect(FJob, &TServicesUpdateJob::finished, this, &TServiceUpdaterForm::OnFinished);
    FThread->start();
}

void TServiceUpdaterForm::OnProgress(qint64 bytesRead, qint64 dataSize)
{
    // Reports queued before the cancel can still arrive after it.
    if (FTerminating)
        return;
    // The bar counts in int, so sizes are capped at INT_MAX. An unknown size (0 or less) leaves
    // the range, and so the busy display, as it was.
    if (dataSize > 0 && ProgressBar->maximum() != int(std::min<qint64>(dataSize, INT_MAX)))
        ProgressBar->setRange(0, int(std::min<qint64>(dataSize, INT_MAX)));
    const QString text = FStr + QStringLiteral(" %1 / %2")
                                    .arg(FormatFileSize(quint64(bytesRead)),
                                         FormatFileSize(quint64(std::max<qint64>(dataSize, 0))));
    if (lText->text() != text)
        lText->setText(text);
    ProgressBar->setValue(int(std::min<qint64>(bytesRead, INT_MAX)));
}

void TServiceUpdaterForm::OnFinished(int result)
{
    // A cancel wins over the job's own result: an update that completes just after the click still
    // counts as terminated.
    FUpdaterResult = FTerminating ? surTerminated : TServiceUpdaterResult(result);
    FDone = true;
    // The thread must stop before it is deleted. The job goes with the thread's finished signal,
    // so only its pointer is cleared, which also tells the destructor and closeEvent that nothing
    // is left to stop.
    FThread->quit();
    FThread->wait();
    FThread->deleteLater();
    FThread = nullptr;
    FJob = nullptr;
    done(FUpdaterResult == surOK ? Accepted : Rejected);
}

void TServiceUpdaterForm::btnCancelClick()
{
    FTerminating = true;
    FUpdaterResult = surTerminated;
    btnCancel->setEnabled(false);
    // With a job the dialog stays open until OnFinished; without one nothing would ever close it,
    // so it closes at once.
    if (FJob)
        FJob->cancel();
    else
        done(Rejected);
}

void TServiceUpdaterForm::closeEvent(QCloseEvent *event)
{
    // The window goes when its worker has ended; a close request cancels it.
    if (!FDone && FJob) {
        btnCancelClick();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TServiceUpdaterForm::keyPressEvent(QKeyEvent *event)
{
    // Escape cancels the update rather than closing the window under it.
    if (event->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

TServiceUpdaterResult RunServicesUpdater(bool checkVersions, QWidget *owner)
{
    const QString server = ServicesUpdateServer();
    if (server.isEmpty()) {
        MessageBoxByType(owner, GetLangString(QStringLiteral("cSServicesNoUpdateServer")),
                         mtInformation, mbOKOnly, mbOK);
        return surNoUpdates;
    }
    TServiceUpdaterForm form(server, owner);
    form.CheckVersions = checkVersions;
    form.exec();
    const TServiceUpdaterResult result = form.Result();
    // Only a failure is reported here; a cancelled run returns without a message.
    if (result == surFailed)
        MessageBoxByType(owner, GetLangString(QStringLiteral("cSErrorFailedToUpdate")), mtError,
                         mbOKOnly, mbOK);
    return result;
}
