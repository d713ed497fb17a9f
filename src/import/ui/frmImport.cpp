/*
 * Runs an import as a wizard: the user picks an importer, names a source, may tick releases from a
 * list, then watches the import and reads its log. Entering the album page or the progress page
 * creates an importer, connects its signals and starts it through beginJob; its finished signal
 * ends in jobEnded. Importer points to the running job between those two calls. FHiddenPages
 * decides which optional pages the walk passes over, and UpdateActions derives the buttons from
 * the page, the chosen importer, the fields and the job.
 */
#include "import/ui/frmImport.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uFileCatcher.h"
#include "database/ui/dmStyles.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/forms/FormLayout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString lang(const char *key)
{
    return GetLangString(QLatin1String(key));
}

// A page whose Next follows the wizard's own rules rather than its fields.
class ImportPage : public QWizardPage
{
public:
    using QWizardPage::QWizardPage;
    // QWizard reads this to enable Next, or Finish on the last page, so the flag set by
    // UpdateActions is what opens the way.
    bool isComplete() const override { return FCanNext; }
    void setCanNext(bool canNext)
    {
        // completeChanged makes the wizard work out its buttons again, and UpdateActions runs on
        // each change of the source text, so an unchanged answer stays silent.
        if (canNext == FCanNext)
            return;
        FCanNext = canNext;
        emit completeChanged();
    }

private:
    bool FCanNext = false;
};

// The cast is unchecked. It holds because buildPages creates the pages through makePage, which
// makes each one an ImportPage; a page of another type added with setPage would break it.
ImportPage *asImportPage(QWizardPage *page)
{
    return static_cast<ImportPage *>(page);
}

QString errorLine(const QString &error)
{
    return lang("cSDlgTypeError") + QStringLiteral(": ") + error;
}

} // namespace

TZRVImportForm::TZRVImportForm(QWidget *owner, TDataModuleMain *dataModule,
                               QList<TZRVImporterClass> classes)
    : QWizard(owner), FDataModule(dataModule), FClasses(std::move(classes))
{
    setObjectName(QStringLiteral("TZRVImportForm"));
    setWizardStyle(QWizard::ClassicStyle);
    // The wizard's own Back cannot be held back while a job runs, so Back is ours.
    setOption(QWizard::HaveCustomButton1, true);
    setButtonLayout({QWizard::Stretch, QWizard::CustomButton1, QWizard::NextButton,
                     QWizard::FinishButton, QWizard::CancelButton});
    // With independent pages Qt initializes a page just once and does no cleanup on Back. Work
    // that must happen again on a later entry therefore hangs on currentIdChanged, not on
    // initializePage.
    setOption(QWizard::IndependentPages, true);
    ConnectGuarded(BackButton(), &QAbstractButton::clicked, this, [this] {
        if (!IsJobRunning())
            back();
    });

    // The pages come first, because InitLanguage and the loop below write into widgets created
    // there.
    buildPages();
    InitLanguage();
    ApplyStylesBackground(this);
    // One row per class in the order of FClasses: GetSelectedImporterClass uses the row number as
    // an index into that list, so sorting or filtering the rows would pick the wrong importer.
    for (const TZRVImporterClass &c : std::as_const(FClasses))
        lbImportType->addItem(c.GetDisplayName());
    PrepareCSVPages();

    // No importer is chosen yet, so the optional pages start out hidden; lbImportTypeClick brings
    // in those that the choice needs.
    for (int id : {pImportCSVId, pImportCSV2Id, pImportCSV3Id, pSelectAlbumsToImportId})
        setPageShown(id, false);

    connect(this, &QWizard::currentIdChanged, this, &TZRVImportForm::WizardControlPageChanging);
    connect(lbImportType, &QListWidget::itemSelectionChanged, this, [this] {
        lbImportTypeClick();
        UpdateActions();
    });
    // These fire for text set by code as well as for typing, so browsing for a source needs no
    // refresh of its own.
    connect(edtSelectSource, &QLineEdit::textChanged, this, &TZRVImportForm::UpdateActions);
    connect(memoSource, &QPlainTextEdit::textChanged, this, &TZRVImportForm::UpdateActions);
    ConnectGuarded(cbChooseFile, &QRadioButton::toggled, this, &TZRVImportForm::cbChooseFileClick);
    ConnectGuarded(btnSelectSource, &QToolButton::clicked, this, &TZRVImportForm::browseSource);
    ConnectGuarded(btnCheckAll, &QPushButton::clicked, this, [this] { checkRows(true, false); });
    ConnectGuarded(btnUncheckAll, &QPushButton::clicked, this, [this] { checkRows(false, false); });
    ConnectGuarded(btnCheckSelected, &QPushButton::clicked, this,
                   [this] { checkRows(true, true); });
    ConnectGuarded(btnUncheckSelected, &QPushButton::clicked, this,
                   [this] { checkRows(false, true); });
    UpdateActions();
}

TZRVImportForm::~TZRVImportForm()
{
    // Normally the window only goes once its job has ended; should its owner delete it
    // earlier, the job is told to stop and frees itself, and none of its reports reach
    // this window any more.
    if (Importer) {
        Importer->disconnect(this);
        Importer->Terminate();
    }
    // After the disconnect jobEnded will not run for this job, and the override cursor belongs to
    // the whole application, so it has to be given back here.
    if (FCursorSet)
        QApplication::restoreOverrideCursor();
}

void TZRVImportForm::buildPages()
{
    const auto makePage = [this](int id, const char *name) {
        auto *page = new ImportPage(this);
        page->setObjectName(QLatin1String(name));
        setPage(id, page);
        return page;
    };

    // Welcome: the importer list.
    pWelcome = makePage(pWelcomeId, "pWelcome");
    {
        auto *layout = new QVBoxLayout(pWelcome);
        lImportType = new QLabel(pWelcome);
        lbImportType = new QListWidget(pWelcome);
        lbImportType->setObjectName(QStringLiteral("lbImportType"));
        lImportTypeDesc = new QLabel(pWelcome);
        lImportTypeDesc->setObjectName(QStringLiteral("lImportTypeDesc"));
        lImportTypeDesc->setWordWrap(true);
        layout->addWidget(lImportType);
        layout->addWidget(lbImportType, 1);
        layout->addWidget(lImportTypeDesc);
    }

    // Source: a path or text to type or browse for, or pasted data.
    pSelectSource = makePage(pSelectSourceId, "pSelectSource");
    {
        auto *layout = new QVBoxLayout(pSelectSource);
        lcSource = new FormLayoutControl(pSelectSource);
        layout->addWidget(lcSource, 1);
        FormLayoutGroup *root = lcSource->root();

        cbChooseFile = new QRadioButton;
        cbChooseFile->setObjectName(QStringLiteral("cbChooseFile"));
        liChooseFile = root->addItem(QStringLiteral("liChooseFile"), QString(), cbChooseFile);

        // The edit and its browse button go in as one layout item, so lSelectSource stands for
        // both.
        auto *sourceBox = new QWidget;
        auto *sourceRow = flushRow(sourceBox);
        edtSelectSource = new QLineEdit(sourceBox);
        edtSelectSource->setObjectName(QStringLiteral("edtSelectSource"));
        btnSelectSource = new QToolButton(sourceBox);
        btnSelectSource->setObjectName(QStringLiteral("btnSelectSource"));
        btnSelectSource->setText(QStringLiteral("..."));
        sourceRow->addWidget(edtSelectSource, 1);
        sourceRow->addWidget(btnSelectSource);
        lSelectSource = root->addItem(QStringLiteral("lSelectSource"), QString(), sourceBox);

        cbCopyPasteData = new QRadioButton;
        cbCopyPasteData->setObjectName(QStringLiteral("cbCopyPasteData"));
        liCopyPasteData =
            root->addItem(QStringLiteral("liCopyPasteData"), QString(), cbCopyPasteData);

        memoSource = new QPlainTextEdit;
        memoSource->setObjectName(QStringLiteral("memoSource"));
        lMemo = root->addItem(QStringLiteral("lMemo"), QString(), memoSource);

        lSelectSourceDesc = new QLabel;
        lSelectSourceDesc->setObjectName(QStringLiteral("lSelectSourceDesc"));
        lSelectSourceDesc->setWordWrap(true);
        root->addItem(QStringLiteral("liSelectSourceDesc"), QString(), lSelectSourceDesc);
        root->addStretch();
        // The toggled signal is not connected yet, so this sets the choice alone; the enabled
        // states follow when configureSourcePage runs.
        cbChooseFile->setChecked(true);
    }

    // The CSV pages are filled by their own unit.
    pImportCSV = makePage(pImportCSVId, "pImportCSV");
    pImportCSV2 = makePage(pImportCSV2Id, "pImportCSV2");
    pImportCSV3 = makePage(pImportCSV3Id, "pImportCSV3");

    // Album selection.
    pSelectAlbumsToImport = makePage(pSelectAlbumsToImportId, "pSelectAlbumsToImport");
    {
        auto *layout = new QVBoxLayout(pSelectAlbumsToImport);
        TLSelectAlbum = new QTreeWidget(pSelectAlbumsToImport);
        TLSelectAlbum->setObjectName(QStringLiteral("TLSelectAlbum"));
        TLSelectAlbum->setColumnCount(4);
        TLSelectAlbum->setRootIsDecorated(false);
        TLSelectAlbum->setUniformRowHeights(true);
        // Selection and ticks are separate things. Several rows can be selected for the two
        // "selected" buttons to work on, while the check box in column 0 decides what is imported.
        TLSelectAlbum->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(TLSelectAlbum, 1);

        auto *buttons = new QHBoxLayout;
        btnCheckAll = new QPushButton(pSelectAlbumsToImport);
        btnUncheckAll = new QPushButton(pSelectAlbumsToImport);
        btnCheckSelected = new QPushButton(pSelectAlbumsToImport);
        btnUncheckSelected = new QPushButton(pSelectAlbumsToImport);
        for (QPushButton *b : {btnCheckAll, btnUncheckAll, btnCheckSelected, btnUncheckSelected})
            buttons->addWidget(b);
        buttons->addStretch();
        layout->addLayout(buttons);

        liProgressBarSelectAlbums = new QWidget(pSelectAlbumsToImport);
        auto *barRow = flushRow(liProgressBarSelectAlbums);
        ProgressBarSelectAlbums = new QProgressBar(liProgressBarSelectAlbums);
        barRow->addWidget(ProgressBarSelectAlbums);
        layout->addWidget(liProgressBarSelectAlbums);

        liSelectAlbumsError = new QLabel(pSelectAlbumsToImport);
        liSelectAlbumsError->setObjectName(QStringLiteral("liSelectAlbumsError"));
        liSelectAlbumsError->setWordWrap(true);
        liSelectAlbumsError->hide();
        layout->addWidget(liSelectAlbumsError);
    }

    // Progress.
    pProgress = makePage(pProgressId, "pProgress");
    {
        auto *layout = new QVBoxLayout(pProgress);
        lProgress = new QLabel(pProgress);
        ProgressBar = new QProgressBar(pProgress);
        ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
        // A range of 0 to 0 shows a busy bar without a percentage. It lasts until a progress
        // report brings a count other than 0.
        ProgressBar->setRange(0, 0);
        lProgressText = new QLabel(pProgress);
        lProgressText->setObjectName(QStringLiteral("lProgressText"));
        lProgressText->setWordWrap(true);
        layout->addWidget(lProgress);
        layout->addWidget(ProgressBar);
        layout->addWidget(lProgressText, 1, Qt::AlignTop);
    }

    // Finish: the summary and the log of the import job.
    pFinish = makePage(pFinishId, "pFinish");
    {
        auto *layout = new QVBoxLayout(pFinish);
        lFinishText = new QLabel(pFinish);
        lFinishText->setObjectName(QStringLiteral("lFinishText"));
        lFinishText->setWordWrap(true);
        memoLog = new QPlainTextEdit(pFinish);
        memoLog->setObjectName(QStringLiteral("memoLog"));
        memoLog->setReadOnly(true);
        layout->addWidget(lFinishText);
        layout->addWidget(memoLog, 1);
    }
}

void TZRVImportForm::InitLanguage()
{
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(lang("cSImportDlgCaption"));
    setButtonText(QWizard::CustomButton1, lang("cSImportDlgBack"));
    setButtonText(QWizard::NextButton, lang("cSImportDlgNext"));
    setButtonText(QWizard::FinishButton, lang("cSImportDlgFinish"));
    setButtonText(QWizard::CancelButton, lang("cSImportDlgCancel"));
    lImportType->setText(lang("cSImportDlgSelectImportSource"));
    lSelectSource->setCaption(lang("cSImportDlgSelectSource"));
    lProgress->setText(lang("cSImportDlgProgress"));
    lProgressText->setText(lang("cSImportDlgImportingData"));
    // setPlainText replaces the whole log, so calling InitLanguage again later would wipe what a
    // job has reported.
    memoLog->setPlainText(lang("cSImportDlgImportingData"));
    pWelcome->setTitle(lang("cSImportDlgWelcomeTitle"));
    pWelcome->setSubTitle(lang("cSImportDlgWelcomeDesc"));
    pSelectSource->setTitle(lang("cSImportDlgSourceTitle"));
    pSelectSource->setSubTitle(lang("cSImportDlgSourceDesc"));
    pProgress->setTitle(lang("cSImportDlgImportingTitle"));
    pProgress->setSubTitle(lang("cSImportDlgImportingDesc"));
    pFinish->setTitle(lang("cSImportDlgFinishTitle"));
    pFinish->setSubTitle(lang("cSImportDlgFinishDesc"));
    pSelectAlbumsToImport->setTitle(lang("cSImportSelectAlbumsTabTitle"));
    pSelectAlbumsToImport->setSubTitle(lang("cSImportSelectAlbumsTabDesc"));
    cbChooseFile->setText(lang("cSImportcbChooseFile"));
    cbCopyPasteData->setText(lang("cSImportcbCopyPasteData"));
    lMemo->setCaption(lang("cSImportlMemo"));
    btnCheckAll->setText(lang("cSCheckAll"));
    btnUncheckAll->setText(lang("cSUncheckAll"));
    btnCheckSelected->setText(lang("cSCheckSelected"));
    btnUncheckSelected->setText(lang("cSUncheckSelected"));
    TLSelectAlbum->setHeaderLabels(
        {lang("cSReleasesFieldArtist"), lang("cSReleasesFieldReleaseName"),
         lang("cSReleasesFieldReleaseYear"), lang("cSReleasesInfoFieldTotalTracksCount")});
}

void TZRVImportForm::showEvent(QShowEvent *event)
{
    QWizard::showEvent(event);
    // PreselectImporter and HandDroppedFiles can move the wizard on before it is shown, so the
    // list takes the focus only if its page is still the current one.
    if (currentId() == pWelcomeId)
        lbImportType->setFocus();
}

// --- importer choice and page order -----------------------------------------------------

const TZRVImporterClass *TZRVImportForm::GetSelectedImporterClass() const
{
    // Focus alone makes a row current; only a selected row is a choice.
    const QList<QListWidgetItem *> chosen = lbImportType->selectedItems();
    const int row = chosen.isEmpty() ? -1 : lbImportType->row(chosen.constFirst());
    // The pointer leads into FClasses, so it is good only while that list stays unchanged. With
    // nothing selected row is -1 and the result is nullptr, which the callers here take as no
    // importer chosen.
    return row >= 0 && row < FClasses.size() ? &FClasses.at(row) : nullptr;
}

// Besides showing the description this sets the route through the wizard. The optional pages are
// shown or hidden afresh on each call, so those of an earlier choice vanish when another importer,
// or none, is selected.
void TZRVImportForm::lbImportTypeClick()
{
    lImportTypeDesc->clear();
    const TZRVImporterClass *c = GetSelectedImporterClass();
    if (c)
        lImportTypeDesc->setText(c->GetDisplayDesc());
    // By class identity: a descendant of the CSV importer brings no CSV pages.
    const bool csv = c && c->ClassName == QLatin1String("TZRVImporter_CSV");
    for (int id : {pImportCSVId, pImportCSV2Id, pImportCSV3Id})
        setPageShown(id, csv);
    setPageShown(pSelectAlbumsToImportId, c && c->CanSelectWhichAlbumsToImport);
}

void TZRVImportForm::setPageShown(int id, bool shown)
{
    if (shown)
        FHiddenPages.remove(id);
    else
        FHiddenPages.insert(id);
}

// Walks up from the current id to the first page not hidden, so the numeric order of the ids is
// the page order and pFinishId has to stay the highest. With the CSV and album pages hidden, the
// source page leads straight to the progress page. On the finish page the result is -1, which
// QWizard takes as the last page.
int TZRVImportForm::nextId() const
{
    // Before the start currentId() is -1; without this test the loop would begin at id 0 and
    // report a next page for a wizard that has no current one.
    if (currentId() < 0)
        return -1;
    for (int id = currentId() + 1; id <= pFinishId; ++id)
        if (!FHiddenPages.contains(id))
            return id;
    return -1;
}

void TZRVImportForm::EnsureStarted()
{
    // A wizard not shown yet has no page, and its Next would go nowhere: the main window
    // moves it on before showing it.
    if (currentId() < 0)
        restart();
}

void TZRVImportForm::PreselectImporter(int index)
{
    EnsureStarted();
    lbImportType->setCurrentRow(index);
    // These two calls repeat what the selection signal does, for the case where the row was
    // already selected and no signal comes.
    lbImportTypeClick();
    UpdateActions();
    // click() does nothing on a disabled button, so UpdateActions must have enabled Next before
    // this line.
    button(QWizard::NextButton)->click();
}

void TZRVImportForm::HandDroppedFiles(const QStringList &paths)
{
    EnsureStarted();
    // Entering the source page clears the drop mark: the page is entered first, so the
    // dropped names arrive on it and stay marked as dropped.
    if (currentId() == pWelcomeId) {
        UpdateActions();
        button(QWizard::NextButton)->click();
    }
    QString text;
    // Each path gets a bar after it, the last one too: a.mp3 and b.mp3 give "a.mp3|b.mp3|". Such a
    // text does not pass as an existing file or folder, so it is FJustDragNDropped that lets Next
    // through.
    for (const QString &path : paths)
        text += path + QLatin1Char('|');
    edtSelectSource->setText(text);
    // setText has already run UpdateActions, but with the mark possibly still false. Hence the
    // second call below, without which Next could stay disabled and the click be lost.
    FJustDragNDropped = true;
    UpdateActions();
    button(QWizard::NextButton)->click();
}

// Runs after the page has changed. The old id is swapped out first so that it tells the direction:
// EnterImportCSV runs only when coming from the source page, and configureSourcePage only when
// coming from the welcome page. Going Back to either page thus keeps what was entered there.
void TZRVImportForm::WizardControlPageChanging(int newId)
{
    const int from = std::exchange(FLastPageId, newId);
    switch (newId) {
    case pSelectAlbumsToImportId:
        StartReleasesListJob();
        break;
    case pProgressId:
        // If no importer can be created, the error report calls next() from within this call, and
        // this handler runs again for the finish page. The UpdateActions at the end reads the
        // current page afresh, so it still fits after that.
        StartImportJob();
        break;
    case pImportCSVId:
        if (from == pSelectSourceId)
            EnterImportCSV();
        break;
    case pImportCSV3Id:
        EnterImportCSV3();
        break;
    case pSelectSourceId:
        if (from == pWelcomeId)
            configureSourcePage();
        break;
    default:
        break;
    }
    UpdateActions();
}

void TZRVImportForm::configureSourcePage()
{
    const TZRVImporterClass *c = GetSelectedImporterClass();
    if (!c)
        return;
    switch (c->ImporterType) {
    case iitFile:
        // The choice between file and pasted text is offered only if the importer takes both;
        // otherwise the path field stands alone.
        lMemo->setVisible(c->CanCopyAndPasteData);
        liChooseFile->setVisible(c->CanCopyAndPasteData);
        liCopyPasteData->setVisible(c->CanCopyAndPasteData);
        cbChooseFile->setChecked(true);
        lSelectSource->setVisible(true);
        btnSelectSource->setVisible(true);
        break;
    case iitFolder:
    case iitString:
    case iitLink:
        lMemo->setVisible(false);
        liChooseFile->setVisible(false);
        liCopyPasteData->setVisible(false);
        // The radio buttons count even while hidden: cbChooseFileClick enables the fields by them,
        // and StartImportJob takes the pasted text by them. Setting the choice here keeps one made
        // for an earlier importer from carrying over.
        cbChooseFile->setChecked(true);
        lSelectSource->setVisible(true);
        btnSelectSource->setVisible(c->ImporterType == iitFolder);
        break;
    case iitMemo:
        lMemo->setVisible(true);
        liChooseFile->setVisible(false);
        liCopyPasteData->setVisible(false);
        // With the memo as the only source, this choice is what enables it and what makes
        // StartImportJob pass its text on.
        cbCopyPasteData->setChecked(true);
        lSelectSource->setVisible(false);
        break;
    }
    if (c->AllowsDragNDrop) {
        FJustDragNDropped = false;
        // Once on, drops stay accepted for the life of the window.
        setAcceptDrops(true);
    }
    lSelectSourceDesc->setText(c->GetSelectSourceDescription());
    // setChecked signals only when the state changes, so the enabled states are brought into line
    // here in either case.
    cbChooseFileClick();
}

void TZRVImportForm::cbChooseFileClick()
{
    lSelectSource->control()->setEnabled(cbChooseFile->isChecked());
    lMemo->control()->setEnabled(cbCopyPasteData->isChecked());
    UpdateActions();
}

void TZRVImportForm::browseSource()
{
    const TZRVImporterClass *c = GetSelectedImporterClass();
    if (!c)
        return;
    if (c->ImporterType == iitFile) {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(c->FileExt);
        const QString filter = c->GetImporterFileExtFilter();
        if (!filter.isEmpty())
            dialog.setNameFilter(filter);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edtSelectSource->setText(dialog.selectedFiles().constFirst());
    } else if (c->ImporterType == iitFolder) {
        // The dialog opens at the folder already typed. Cancelling returns an empty string, which
        // leaves the field as it was.
        const QString folder =
            QFileDialog::getExistingDirectory(this, QString(), edtSelectSource->text());
        if (!folder.isEmpty())
            edtSelectSource->setText(folder);
    }
}

// Works out the buttons from scratch and remembers nothing between calls, so code that changes the
// page, the choice, a source field, the album rows or the job state has to see that this runs
// afterwards.
void TZRVImportForm::UpdateActions()
{
    bool canNext = true;
    // visitedIds includes the current page: 1 entry on the first page means there is nothing to go
    // back to, 2 on the next page allows Back.
    bool canBack = visitedIds().size() > 1;
    const TZRVImporterClass *c = GetSelectedImporterClass();
    const int page = currentId();
    switch (page) {
    case pWelcomeId:
        canNext = c != nullptr;
        break;
    case pSelectSourceId: {
        const QString text = edtSelectSource->text();
        const bool pasted = !memoSource->toPlainText().isEmpty();
        if (!c) {
            canNext = false;
            break;
        }
        switch (c->ImporterType) {
        case iitFolder:
            canNext = QFileInfo(text).isDir() || FJustDragNDropped;
            break;
        case iitString:
        case iitLink:
            // Free text and links cannot be checked on disk, so here it is enough that something
            // was entered.
            canNext = !text.isEmpty();
            break;
        case iitMemo:
            canNext = pasted;
            break;
        case iitFile:
            // With the file choice the text must name something that exists, or be a drop the
            // importer allows: "a.mp3|" fails the exists test but passes while FJustDragNDropped
            // is set. With the paste choice the path field is ignored and the memo must not be
            // empty.
            canNext = (cbChooseFile->isChecked() && !text.isEmpty() &&
                       (QFileInfo::exists(text) || (c->AllowsDragNDrop && FJustDragNDropped))) ||
                      (cbCopyPasteData->isChecked() && pasted);
            break;
        }
        break;
    }
    case pImportCSV3Id:
        canNext = ImportCSV3CanGoNext();
        break;
    case pSelectAlbumsToImportId:
        // Next waits until the listing has ended and needs at least one row, ticked or not. Back
        // waits too, as the job still reports into this page.
        canNext = !IsJobRunning() && TLSelectAlbum->topLevelItemCount() > 0;
        canBack = canBack && !IsJobRunning();
        break;
    case pProgressId:
        // The user does not leave this page by Next. The job's reports call next() instead, and
        // that does not ask isComplete.
        canNext = false;
        canBack = canBack && !IsJobRunning();
        break;
    case pFinishId:
        // The last page: "complete" enables Finish, there is no Next.
        canNext = true;
        canBack = false;
        break;
    default:
        break;
    }
    // Next is switched through the page, because QWizard sets its own buttons from isComplete and
    // would undo a direct setEnabled. Before the start there is no current page and nothing to
    // switch.
    if (QWizardPage *p = currentPage())
        asImportPage(p)->setCanNext(canNext);
    // Once closing has been agreed, Back and Cancel stay disabled until the job has ended and
    // jobEnded closes the window.
    BackButton()->setEnabled(canBack && !FCloseWhenJobEnds);
    BackButton()->setVisible(page != pWelcomeId);
    button(QWizard::CancelButton)->setEnabled(page != pFinishId && !FCloseWhenJobEnds);
}

// --- closing ------------------------------------------------------------------------------

bool TZRVImportForm::askDiscard()
{
    return MessageBoxByType(this, lang("cSDiscardChangesConfirmation"), mtWarning, mbYesNo, mbNo) ==
           mrYes;
}

// Cancel and Escape arrive here. During a job a confirmed cancel stops the job but leaves the
// window open, whereas closeEvent also closes it once the job has ended. On the finish page there
// is no question.
void TZRVImportForm::reject()
{
    if (currentId() == pFinishId) {
        QWizard::reject();
        return;
    }
    if (FCloseWhenJobEnds || !askDiscard())
        return;
    // Tested after the question rather than before it, since the job can end while the box is up
    // and Importer is null from then on.
    if (IsJobRunning()) {
        // The importer ends after its current release; its reports move the pages on.
        Importer->Terminate();
        return;
    }
    QWizard::reject();
}

void TZRVImportForm::closeEvent(QCloseEvent *event)
{
    if (!IsJobRunning()) {
        // The dialog's own close handling calls the virtual reject(), so the question still comes
        // up without a job, and answering No keeps the window open.
        QWizard::closeEvent(event);
        return;
    }
    // The job's reports point at this window: it goes only once the job has ended.
    event->ignore();
    if (FCloseWhenJobEnds || !askDiscard())
        return;
    if (!IsJobRunning()) { // it ended while the question was up
        // The qualified call passes over this class's reject(), which would ask a second time.
        QWizard::reject();
        return;
    }
    // jobEnded reads this flag and then closes the window. Until then further attempts to close
    // end at the test above, without another question.
    FCloseWhenJobEnds = true;
    Importer->Terminate();
    UpdateActions();
}

// --- drops --------------------------------------------------------------------------------

void TZRVImportForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (TFileCatcher::CanAccept(event->mimeData()))
        event->acceptProposedAction();
}

void TZRVImportForm::dropEvent(QDropEvent *event)
{
    const TFileCatcher catcher(*event);
    event->acceptProposedAction();
    QStringList paths;
    for (int i = 0; i < catcher.FileCount(); ++i)
        paths << catcher.Files(i);
    HandDroppedFiles(paths);
}

// --- jobs ---------------------------------------------------------------------------------

bool TZRVImportForm::DriverCheck()
{
    const TZRVImporterClass *c = GetSelectedImporterClass();
    // True means the job may go on. That includes having no importer chosen, a case createImporter
    // answers with nullptr.
    if (!c || !c->NeedToCheckForMissingDrivers || c->DriversPresent())
        return true;
    QString text = lang("cSImportMissingDriverFmt");
    text.replace(QLatin1String("%s"), c->MissingDriversName);
    MessageBoxByType(this, text, mtWarning, mbOKOnly, mbOK);
    ShellOpen(c->MissingDriversURL);
    // This runs while the wizard is still handling its page change, so the closing is queued until
    // control is back in the event loop. The false result keeps the caller from starting a job in
    // the meantime.
    QMetaObject::invokeMethod(
        this, [this] { QWizard::reject(); }, Qt::QueuedConnection);
    return false;
}

// On nullptr, failure holds the reason, or stays as it was if no importer is selected. The caller
// owns the importer while setting it up and gives it up with release() just before connecting and
// starting it.
std::unique_ptr<TZRVImporter> TZRVImportForm::createImporter(QString &failure)
{
    const TZRVImporterClass *c = GetSelectedImporterClass();
    if (!c)
        return nullptr;
    std::unique_ptr<TZRVImporter> importer = c->Create ? c->Create() : nullptr;
    if (!importer) {
        failure = ImporterNotAvailableText(*c);
        return nullptr;
    }
    importer->SetDataModule(FDataModule);
    importer->InputPath = edtSelectSource->text();
    return importer;
}

void TZRVImportForm::beginJob(TZRVImporter *importer)
{
    // Set before the start, because the terminate handlers compare their sender with it. The
    // object frees itself when its thread ends, so this pointer does not own it and jobEnded has
    // to clear it.
    Importer = importer;
    importer->SetFreeOnTerminate(true);
    // Override cursors stack up, and each one set needs one restore. The flag keeps this window at
    // one.
    if (!FCursorSet) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        FCursorSet = true;
    }
    importer->start();
    UpdateActions();
}

void TZRVImportForm::StartReleasesListJob()
{
    if (!DriverCheck())
        return;
    liSelectAlbumsError->hide();
    ProgressBarSelectAlbums->setRange(0, 0);
    ProgressBarSelectAlbums->setValue(0);
    liProgressBarSelectAlbums->show();
    // Emptied before the importer is created, so that a failure leaves no old rows behind and Next
    // stays disabled.
    TLSelectAlbum->clear();

    QString failure;
    std::unique_ptr<TZRVImporter> importer = createImporter(failure);
    if (!importer) {
        // Without a job no finished signal will come to hide the bar, so it is hidden here.
        liProgressBarSelectAlbums->hide();
        ImporterListError(failure);
        return;
    }
    importer->Data = memoSource->toPlainText();
    importer->JobType = ijtGetReleasesList;
    TZRVImporter *job = importer.release();
    // The signals are connected before the start so that no report is missed. With this window as
    // the context object, a report raised on the job's thread is queued and handled on the
    // window's own thread, where widgets may be touched.
    connect(job, &TZRVImporter::Progress, this,
            [this](int position, int count, bool, const QString &) {
                ImporterListProgress(position, count);
            });
    connect(job, &TZRVImporter::ReleasesFound, this, &TZRVImportForm::ImporterReleasesFound);
    connect(job, &TZRVImporter::Error, this, &TZRVImportForm::ImporterListError);
    connect(job, &QThread::finished, this, &TZRVImportForm::ImporterListTerminate);
    beginJob(job);
}

void TZRVImportForm::StartImportJob()
{
    if (!DriverCheck())
        return;
    QString failure;
    std::unique_ptr<TZRVImporter> importer = createImporter(failure);
    if (!importer) {
        ImporterImportError(failure);
        return;
    }
    // Text left in the memo is not passed on when a file is chosen; InputPath is filled in either
    // case.
    importer->Data = cbCopyPasteData->isChecked() ? memoSource->toPlainText() : QString();
    importer->JobType = ijtImport;
    for (int i = 0; i < TLSelectAlbum->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = TLSelectAlbum->topLevelItem(i);
        // Ticked rows are passed on by the id that ImporterReleasesFound stored in column 0, not
        // by their position. With none ticked, IDsArray stays empty.
        if (row->checkState(0) == Qt::Checked)
            importer->IDsArray.append(row->data(0, AlbumIdRole));
    }
    const TZRVImporterClass *c = GetSelectedImporterClass();
    if (c && c->ClassName == QLatin1String("TZRVImporter_CSV"))
        HandCSVOptions(importer.get());

    TZRVImporter *job = importer.release();
    connect(job, &TZRVImporter::Progress, this,
            [this](int position, int count, bool, const QString &items) {
                ImporterImportProgress(position, count, items);
            });
    // Reset before the start, so that losses from an earlier job do not add to this one's summary.
    FReleasesNotStored = 0;
    connect(job, &TZRVImporter::ReleaseFailed, this,
            [this](const QString &item, const QString &reason) {
                ImporterImportNote(item, reason, true);
            });
    connect(job, &TZRVImporter::ItemSkipped, this,
            [this](const QString &item, const QString &reason) {
                ImporterImportNote(item, reason, false);
            });
    connect(job, &TZRVImporter::Done, this, &TZRVImportForm::ImporterImportDone);
    connect(job, &TZRVImporter::Error, this, &TZRVImportForm::ImporterImportError);
    connect(job, &QThread::finished, this, &TZRVImportForm::ImporterImportTerminate);
    beginJob(job);
}

// Serves all four buttons: checked is the new state, and selectedOnly leaves rows outside the
// selection as they are.
void TZRVImportForm::checkRows(bool checked, bool selectedOnly)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < TLSelectAlbum->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = TLSelectAlbum->topLevelItem(i);
        if (!selectedOnly || row->isSelected())
            row->setCheckState(0, state);
    }
}

// --- list job reports ---------------------------------------------------------------------

void TZRVImportForm::ImporterListProgress(int Position, int Count)
{
    ProgressBarSelectAlbums->setMaximum(Count);
    ProgressBarSelectAlbums->setValue(Position);
}

void TZRVImportForm::ImporterReleasesFound(const QList<TReleaseFoundItem> &Releases)
{
    QList<QTreeWidgetItem *> rows;
    rows.reserve(Releases.size());
    for (const TReleaseFoundItem &r : Releases) {
        auto *row = new QTreeWidgetItem(
            {r.Artist, r.ReleaseName, r.ReleaseYear, QString::number(r.TracksCount)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // Found releases start out ticked, so the user takes away what is not wanted.
        row->setCheckState(0, Qt::Checked);
        row->setData(0, AlbumIdRole, r.ReleaseID);
        rows << row;
    }
    TLSelectAlbum->setUpdatesEnabled(false);
    // Rows are added to those already there, so several reports from one job add up; the tree is
    // emptied when the listing starts. From here on the tree owns the rows.
    TLSelectAlbum->addTopLevelItems(rows);
    TLSelectAlbum->setUpdatesEnabled(true);
}

// Shows the text and no more: rows already found remain, and ending the job is left to
// ImporterListTerminate.
void TZRVImportForm::ImporterListError(const QString &Error)
{
    liSelectAlbumsError->setText(errorLine(Error));
    liSelectAlbumsError->show();
}

void TZRVImportForm::ImporterListTerminate()
{
    // A late finished signal from an earlier job must not end the current one. On a direct call
    // sender() is null and the test lets it through.
    if (sender() && sender() != Importer)
        return;
    liProgressBarSelectAlbums->hide();
    jobEnded();
}

// --- import job reports -------------------------------------------------------------------

void TZRVImportForm::ImporterImportProgress(int Position, int Count, const QString &CurrentItem)
{
    if (ProgressBar->maximum() != Count)
        ProgressBar->setMaximum(Count);
    ProgressBar->setValue(Position);
    QString text = CurrentItem;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memoLog->setUpdatesEnabled(false);
    memoLog->appendPlainText(text);
    memoLog->setUpdatesEnabled(true);
    // For "a\nb" the break is at 1, so the text from 2 on gives "b". Without a break lastIndexOf
    // returns -1 and the text from 0 on is the whole of it.
    const QString lastLine = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
    lProgressText->setText(lang("cSImportDlgImportingData") + QStringLiteral("\n\n") + lastLine);
}

void TZRVImportForm::ImporterImportDone(int ReleasesCount, int TracksCount)
{
    // The two %d are filled one after the other, releases first: "%d releases, %d tracks" with 3
    // and 40 becomes "3 releases, 40 tracks". A translation without a placeholder merely lacks
    // that number.
    QString text = lang("cSImportDlgFinishedFmt");
    const qsizetype first = text.indexOf(QLatin1String("%d"));
    if (first >= 0)
        text.replace(first, 2, QString::number(ReleasesCount));
    const qsizetype second = text.indexOf(QLatin1String("%d"));
    if (second >= 0)
        text.replace(second, 2, QString::number(TracksCount));
    // What was read but not stored is said on the summary page, not only in the log.
    if (FReleasesNotStored > 0)
        text += QStringLiteral("\n") +
                QStringLiteral("%1 releases could not be stored; the log names them.")
                    .arg(FReleasesNotStored);
    lFinishText->setText(text);
    // Done, an error and the end of the thread can each move the wizard on. The first to come does
    // so, and the page test stops the others from going further.
    if (currentId() == pProgressId)
        next();
}

// A lost release is counted for the summary that ImporterImportDone writes, so these reports have
// to arrive before it; a passed over item is only logged. Two losses and five items passed over
// give a count of 2.
void TZRVImportForm::ImporterImportNote(const QString &Item, const QString &Reason, bool Lost)
{
    if (Lost) {
        ++FReleasesNotStored;
        // Both values go into one arg call, which fills the places in a single pass, so a "%2"
        // inside an item's name is not taken for a placeholder.
        memoLog->appendPlainText(
            errorLine(QStringLiteral("%1 was not stored: %2").arg(Item, Reason)));
    } else {
        memoLog->appendPlainText(QStringLiteral("Passed over %1: %2").arg(Item, Reason));
    }
}

// StartImportJob also calls this when no importer could be created. No finished signal follows
// then, so the step to the summary page has to happen here.
void TZRVImportForm::ImporterImportError(const QString &Error)
{
    const QString line = errorLine(Error);
    lProgressText->setText(line);
    memoLog->appendPlainText(line);
    // The summary page shows the error; the progress page never stays up without a job.
    lFinishText->setText(line);
    if (currentId() == pProgressId)
        next();
}

void TZRVImportForm::ImporterImportTerminate()
{
    if (sender() && sender() != Importer)
        return;
    jobEnded();
    // Covers a job that ended with neither Done nor Error. If the window was waiting to close,
    // jobEnded has already closed it and the page stays put.
    if (currentId() == pProgressId && !FCloseWhenJobEnds)
        next();
}

void TZRVImportForm::jobEnded()
{
    // Cleared before anything below can ask IsJobRunning, since the importer frees itself and the
    // pointer must not be used again.
    Importer = nullptr;
    if (FCursorSet) {
        QApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    // Carries out the close that closeEvent put off; the user has already agreed, so the question
    // is not asked again.
    if (FCloseWhenJobEnds) {
        QWizard::reject();
        return;
    }
    UpdateActions();
}
