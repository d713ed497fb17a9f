/*
 * A three-page wizard: the user orders and ticks the search actions, picks the picture kinds, and
 * the last page does the work. Entering that page copies the choices into a worker thread, whose
 * signals drive the bar and the text until OnThreadEnded cleans up. The Thread pointer is the
 * state they all share: while it is set the progress page is incomplete, and done() and
 * closeEvent() ask the run to stop instead of closing. IDs must be filled before the progress page
 * is reached, because the run takes its copy there.
 */
#include "online/ui/frmUpdateCoverImagesWizard.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "online/uUpdateCoverImages.h"
#include "platform/ui/forms/ListMoves.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

QString lang(const char *key)
{
    return GetLangString(QString::fromLatin1(key));
}

// The progress page completes only when no run is going on, so Finish waits for it.
class ProgressPage : public QWizardPage
{
public:
    explicit ProgressPage(TUpdateCoverImagesWizardForm *wizard) : m_wizard(wizard) {}
    bool isComplete() const override { return m_wizard->Thread == nullptr; }
    // QWizard asks isComplete() again only when completeChanged is emitted, so this must be called
    // each time Thread is set or cleared.
    void changed() { emit completeChanged(); }

private:
    TUpdateCoverImagesWizardForm *m_wizard;
};

} // namespace

// The data module and the catalogue are kept as plain pointers and handed to the thread. The
// wizard does not delete them, so they must outlive it and its run.
TUpdateCoverImagesWizardForm::TUpdateCoverImagesWizardForm(TDataModuleMain *dataModule,
                                                           QWidget *owner,
                                                           const TInfoGrabber *catalogue)
    : QWizard(owner), FDataModule(dataModule), FCatalogue(catalogue)
{
    setObjectName(QStringLiteral("UpdateCoverImagesWizardForm"));
    setWindowTitle(lang("cSUpdateCoverImagesWizardFormCaption"));
    setWizardStyle(QWizard::ModernStyle);
    setButtonText(QWizard::BackButton, lang("cSImportDlgBack"));
    setButtonText(QWizard::NextButton, lang("cSImportDlgNext"));
    setButtonText(QWizard::CancelButton, lang("cSImportDlgCancel"));
    setButtonText(QWizard::FinishButton, lang("cSImportDlgFinish"));
    if (IsRightToLeftLanguage())
        setLayoutDirection(Qt::RightToLeft);

    auto *priority = new QWizardPage;
    priority->setTitle(lang("cSwpUpdatePriorityTitle"));
    priority->setSubTitle(lang("cSwpUpdatePriorityDesc"));
    auto *options = new QGroupBox(lang("cSwpUpdatePriorityOptions"), priority);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(new QLabel(lang("cSwpUpdatePriorityliActions"), options));
    clbActions = new QListWidget(options);
    for (int number = 1; number <= kImageSearchActionCount; ++number) {
        auto *item = new QListWidgetItem(ImageSearchActionText(number), clbActions);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The action number travels with the item, so it stays right after rows are moved; the row
        // alone gives only the priority.
        item->setData(Qt::UserRole, number);
    }
    clbActions->setCurrentRow(0);
    btnUp = new QPushButton(QIcon::fromTheme(QStringLiteral("go-up")), QString(), options);
    btnDown = new QPushButton(QIcon::fromTheme(QStringLiteral("go-down")), QString(), options);
    btnUp->setAccessibleName(QStringLiteral("Up"));
    btnDown->setAccessibleName(QStringLiteral("Down"));
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(clbActions, 1);
    auto *moveButtons = new QVBoxLayout;
    moveButtons->addWidget(btnUp);
    moveButtons->addWidget(btnDown);
    moveButtons->addStretch();
    listRow->addLayout(moveButtons);
    optionsLayout->addLayout(listRow);
    (new QVBoxLayout(priority))->addWidget(options);
    ConnectGuarded(btnUp, &QPushButton::clicked, this,
                   &TUpdateCoverImagesWizardForm::actMoveActionUpExecute);
    ConnectGuarded(btnDown, &QPushButton::clicked, this,
                   &TUpdateCoverImagesWizardForm::actMoveActionDownExecute);
    connect(clbActions, &QListWidget::currentRowChanged, this,
            &TUpdateCoverImagesWizardForm::ActionListUpdate);

    auto *which = new QWizardPage;
    which->setTitle(lang("cSwpSelectWhichImagesTitle"));
    which->setSubTitle(lang("cSwpSelectWhichImagesDesc"));
    auto *group = new QGroupBox(lang("cSwpSelectWhichImagescgSearchFor"), which);
    auto *groupLayout = new QVBoxLayout(group);
    // The order here fixes the indexes into cgSearchFor and with them the bits of SearchForValue:
    // front 1, back 2, media 4, other 8. StartCoverUpdate tests those bits, so a new order has to
    // change both places.
    for (const char *key : {"cSReleasesFieldPictureFront", "cSReleasesFieldPictureBack",
                            "cSReleasesFieldPictureMedia", "cSTabOtherImages"}) {
        auto *box = new QCheckBox(lang(key), group);
        groupLayout->addWidget(box);
        cgSearchFor << box;
    }
    // Front, back and media ticked; the front cover is always fetched.
    cgSearchFor[0]->setChecked(true);
    cgSearchFor[0]->setEnabled(false);
    cgSearchFor[1]->setChecked(true);
    cgSearchFor[2]->setChecked(true);
    cbOnlyUpdateEmptyCovers =
        new QCheckBox(lang("cSwpSelectWhichImagescbOnlyUpdateEmptyCovers"), which);
    cbOnlyUpdateEmptyCovers->setChecked(true);
    auto *whichLayout = new QVBoxLayout(which);
    whichLayout->addWidget(group);
    whichLayout->addWidget(cbOnlyUpdateEmptyCovers);
    whichLayout->addStretch();

    auto *progress = new ProgressPage(this);
    progress->setTitle(lang("cSwpProgressTitle"));
    progress->setSubTitle(lang("cSwpProgressDesc"));
    liProcessing = new QLabel(lang("cSwpProgressProcessing"), progress);
    pbProgress = new QProgressBar(progress);
    lCurrentItem = new QLabel(progress);
    lCurrentItem->setWordWrap(true);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(liProcessing);
    progressLayout->addWidget(pbProgress);
    progressLayout->addWidget(lCurrentItem);
    progressLayout->addStretch();

    setPage(wpSelectPriority, priority);
    setPage(wpSelectWhichImages, which);
    // This id must hold a ProgressPage, as the run's start and end cast the page to that type
    // without a check.
    setPage(wpProgress, progress);
    connect(this, &QWizard::currentIdChanged, this,
            &TUpdateCoverImagesWizardForm::WizardPageChanged);
    // The first row was selected before currentRowChanged was connected, so the buttons get their
    // first state by hand.
    ActionListUpdate();
    resize(560, 460);
}

TUpdateCoverImagesWizardForm::~TUpdateCoverImagesWizardForm()
{
    // The thread is a child of the wizard and must not be running when the child objects are
    // destroyed. This wait blocks until the run has noticed the stop.
    if (Thread) {
        Thread->Stop();
        Thread->wait();
    }
}

// Up needs a row above and Down a row below. With five rows, row 0 allows only Down and row 4 only
// Up; with no current row (-1) both are off.
void TUpdateCoverImagesWizardForm::ActionListUpdate()
{
    const int row = clbActions->currentRow();
    btnUp->setEnabled(row > 0);
    btnDown->setEnabled(row >= 0 && row < clbActions->count() - 1);
}

void TUpdateCoverImagesWizardForm::MoveSelected(int delta)
{
    // The row change of the move can leave the buttons stale, so they are refreshed once the
    // helper reports that it moved something.
    if (MoveCurrentListRow(clbActions, delta))
        ActionListUpdate();
}

void TUpdateCoverImagesWizardForm::actMoveActionUpExecute()
{
    MoveSelected(-1);
}

void TUpdateCoverImagesWizardForm::actMoveActionDownExecute()
{
    MoveSelected(1);
}

// Adds one bit per ticked box, the first box being bit 0. The defaults front, back and media give
// 1 + 2 + 4 = 7; ticking the last box as well gives 15.
int TUpdateCoverImagesWizardForm::SearchForValue() const
{
    int value = 0;
    for (int i = 0; i < cgSearchFor.size(); ++i) {
        if (cgSearchFor[i]->isChecked())
            value |= 1 << i;
    }
    return value;
}

// Returns the action numbers from top to bottom, which is the order of priority. If the list reads
// 2, 1, 3 and 1 is unticked, the result is 2, 3.
QList<int> TUpdateCoverImagesWizardForm::TickedActions() const
{
    QList<int> actions;
    for (int row = 0; row < clbActions->count(); ++row) {
        const QListWidgetItem *item = clbActions->item(row);
        if (item->checkState() == Qt::Checked)
            actions << item->data(Qt::UserRole).toInt();
    }
    return actions;
}

void TUpdateCoverImagesWizardForm::WizardPageChanged(int id)
{
    // The check keeps a second run from starting beside a live one. Going back after a run and
    // forward again does start a new one, with the choices as they are then.
    if (id == wpProgress && !Thread)
        StartCoverUpdate();
}

void TUpdateCoverImagesWizardForm::StartCoverUpdate()
{
    // All settings are copied into the thread before start(), so the run never reads the wizard's
    // widgets from another thread.
    Thread = new TUpdateCoverImagesThread(FDataModule, FCatalogue, this);
    Thread->FOnlyUpdateIfPicIsEmpty = cbOnlyUpdateEmptyCovers->isChecked();
    Thread->FIDs = IDs;
    const int value = SearchForValue();
    // The front bit is not passed on, since that box cannot be unticked. The default value 7
    // yields 2, 4 and 0 here: back and media wanted, other images not.
    const TCoverPictureTypes types = CoverPictureTypesOfKinds(value & 2, value & 4, value & 8);
    Thread->FCoverPictureTypes = types;
    Thread->FSearchActions = TickedActions();
    connect(Thread, &TUpdateCoverImagesThread::Progress, this,
            [this](int position, int count, const QString &item) {
                // A maximum of 0 would turn the bar into a busy indicator, so an empty run gets 1.
                pbProgress->setMaximum(std::max(count, 1));
                pbProgress->setValue(position);
                lCurrentItem->setText(
                    lang("cSwpProgressCurrentItemFmt").replace(QStringLiteral("%s"), item));
            });
    // This reads its results from Thread, so it has to run before OnThreadEnded clears the
    // pointer. Signals queued to the same object arrive in the order they were sent, and finished
    // comes last.
    connect(Thread, &TUpdateCoverImagesThread::FinishSuccessfully, this, [this] {
        QString text = lang("cSwpProgressDone");
        if (!Thread->NotUpdated().isEmpty())
            text +=
                QLatin1Char('\n') +
                lang("cSwpProgressNotUpdatedFmt")
                    .replace(QStringLiteral("%d"), QString::number(Thread->NotUpdated().size())) +
                QLatin1Char('\n') + Thread->NotUpdated().join(QLatin1Char('\n'));
        lCurrentItem->setText(text);
    });
    connect(Thread, &QThread::finished, this, &TUpdateCoverImagesWizardForm::OnThreadEnded);
    // Thread is set by now, so the page reports itself incomplete. The wizard recomputes its
    // buttons on this signal, which is why Back and Cancel are set after it.
    static_cast<ProgressPage *>(page(wpProgress))->changed();
    button(QWizard::BackButton)->setEnabled(false);
    button(QWizard::CancelButton)->setEnabled(true);
    Thread->start();
}

void TUpdateCoverImagesWizardForm::OnThreadEnded()
{
    // Deleted later rather than at once, because this slot is answering the thread's own signal.
    // The pointer is cleared before changed(), or the page would still count as incomplete and
    // Finish would stay off.
    Thread->deleteLater();
    Thread = nullptr;
    static_cast<ProgressPage *>(page(wpProgress))->changed();
    button(QWizard::BackButton)->setEnabled(true);
    button(QWizard::CancelButton)->setEnabled(false);
    // Completes a cancel or close that was asked for during the run. It ends as Rejected, so
    // refreshRequested is not emitted.
    if (FCloseWhenEnded) {
        QWizard::done(Rejected);
        return;
    }
    button(QWizard::FinishButton)->setFocus();
}

void TUpdateCoverImagesWizardForm::done(int result)
{
    if (Thread) {
        // Cancel while a run goes on: ask it to stop; the window goes when it has.
        Thread->Stop();
        lCurrentItem->setText(lang("cSwpProgressCanceling"));
        // Finish, Cancel and Escape all arrive here. Only a result other than Accepted is
        // remembered, so that OnThreadEnded closes the window.
        FCloseWhenEnded = result != Accepted;
        return;
    }
    if (result == Accepted)
        emit refreshRequested();
    QWizard::done(result);
}

void TUpdateCoverImagesWizardForm::closeEvent(QCloseEvent *event)
{
    // The window must outlast its thread, so the close is refused for now and OnThreadEnded
    // carries it out later.
    if (Thread) {
        Thread->Stop();
        FCloseWhenEnded = true;
        lCurrentItem->setText(lang("cSwpProgressCanceling"));
        event->ignore();
        return;
    }
    QWizard::closeEvent(event);
}
