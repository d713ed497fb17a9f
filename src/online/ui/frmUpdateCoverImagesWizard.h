#pragma once
// The wizard that downloads cover pictures for chosen releases: the search
// actions in priority order, the picture kinds, then the run with its progress.

#include <QList>
#include <QWizard>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TDataModuleMain;
class TInfoGrabber;
class TUpdateCoverImagesThread;

class TUpdateCoverImagesWizardForm : public QWizard
{
    Q_OBJECT
public:
    enum Page { wpSelectPriority, wpSelectWhichImages, wpProgress };

    TUpdateCoverImagesWizardForm(TDataModuleMain *dataModule, QWidget *owner = nullptr,
                                 const TInfoGrabber *catalogue = nullptr);
    ~TUpdateCoverImagesWizardForm() override;

    // Set by the main window before the wizard is shown.
    QList<qint64> IDs;

    QListWidget *clbActions = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    QList<QCheckBox *> cgSearchFor; // front, back, media, other
    QCheckBox *cbOnlyUpdateEmptyCovers = nullptr;
    QLabel *liProcessing = nullptr;
    QProgressBar *pbProgress = nullptr;
    QLabel *lCurrentItem = nullptr;
    TUpdateCoverImagesThread *Thread = nullptr;

    void actMoveActionUpExecute();
    void actMoveActionDownExecute();
    void ActionListUpdate();
    // The bits of the picture-kind group, one per item in order.
    int SearchForValue() const;
    QList<int> TickedActions() const;

    void done(int result) override;

signals:
    // Finish: the views show the new pictures.
    void refreshRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void WizardPageChanged(int id);
    void StartCoverUpdate();
    void OnThreadEnded();
    void MoveSelected(int delta);

    TDataModuleMain *FDataModule;
    const TInfoGrabber *FCatalogue;
    bool FCloseWhenEnded = false;
};
