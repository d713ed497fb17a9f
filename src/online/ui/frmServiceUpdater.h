#pragma once
// The small modal window that updates the services package: a progress bar,
// the status text and Cancel. The work runs on a worker thread.

#include "online/uServicesUpdater.h"

#include <QDialog>
#include <QEvent>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

class TServiceUpdaterForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr QEvent::Type WM_START_UPDATE = QEvent::Type(QEvent::User + 1);

    TServiceUpdaterForm(QString server, QWidget *owner = nullptr);
    ~TServiceUpdaterForm() override;

    bool CheckVersions = true;
    TServiceUpdaterResult Result() const { return FUpdaterResult; }

    QProgressBar *ProgressBar = nullptr;
    QLabel *lText = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void UpdateServicesXMLIfNeeded();
    void OnProgress(qint64 bytesRead, qint64 dataSize);
    void OnFinished(int result);

    QString FServer;
    QString FStr;
    QThread *FThread = nullptr;
    TServicesUpdateJob *FJob = nullptr;
    bool FTerminating = false;
    bool FStarted = false;
    bool FDone = false;
    TServiceUpdaterResult FUpdaterResult = surOK;
};

// Shows the updater modally and reports a failure; with no update server set it
// says so and does nothing. Returns the updater's result.
TServiceUpdaterResult RunServicesUpdater(bool checkVersions, QWidget *owner = nullptr);
