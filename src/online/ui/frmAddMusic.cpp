/*
 * Runs the add-music window: the user types a text or picks a drive, ticks services, and the cards
 * found fill a result tab. The search object holds the tabs and cards; a view's source reads them
 * by tab number and row, and the search object's signals tell the view, found through FViews, what
 * changed. Commands are actions, and code that starts one goes through Run, which respects its
 * enabled state. Actions must exist before the ribbon is built, and a view must be deleted before
 * its tab is closed in the search object. Focusing a card fills the details pane.
 */
#include "online/ui/frmAddMusic.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uOptions.h"
#include "core/ui/frmPic.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmImages.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "online/uDiscId.h"
#include "online/uHTTPDownloader.h"
#include "online/ui/frmAddBarcodes.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// The cards of one result tab as rows of the grid engine. Rows are read from
// the search object by position at the moment they are drawn; the card id row
// is what the window keeps.
class TAddMusicCardSource : public GridRowSource
{
public:
    // The order is shared with names[] in fieldName() and keys[] in value(), so a new field needs
    // its entry at the same place in those tables. Fetched must stay last, because fieldCount() is
    // derived from it, and the fields read through keys[] must stay below CardId.
    enum Field {
        Cover,
        DataProvider,
        Artist,
        ReleaseName,
        ReleaseYear,
        Label,
        Type,
        CardId,
        Fetched
    };

    // The search object is borrowed and must outlive this source. The tab is held by number and
    // looked up on each call, so a tab that is gone gives no rows instead of a dangling pointer.
    TAddMusicCardSource(TAddMusicSearch *search, quint64 tab, QObject *parent)
        : GridRowSource(parent), FSearch(search), FTab(tab)
    {
    }
    quint64 tab() const { return FTab; }
    const TAddMusicCard *card(int row) const
    {
        const TAddMusicTab *t = FSearch->Tab(FTab);
        // The sign is tested before the cast to size_t, since a grid without focus passes a
        // negative record that would turn into a huge index. The pointer stays good only until the
        // tab's cards change, so callers keep the Id instead.
        return t && row >= 0 && size_t(row) < t->Cards.size() ? t->Cards[size_t(row)].get()
                                                              : nullptr;
    }
    int rowOf(quint64 card) const
    {
        const TAddMusicTab *t = FSearch->Tab(FTab);
        // Turns a card id into its present row, as rows shift when cards are removed; -1 means the
        // tab or the card is gone, and card(-1) then gives null.
        return t ? t->IndexOf(card) : -1;
    }

    int rowCount() const override
    {
        const TAddMusicTab *t = FSearch->Tab(FTab);
        return t ? int(t->Cards.size()) : 0;
    }
    int fieldCount() const override { return Fetched + 1; }
    QString fieldName(int field) const override
    {
        // These are the names the items in NewTab bind to. Two differ from the enum: Type is
        // served as "MediaType" and CardId as "DataPointer".
        static const char *const names[] = {"Cover",       "DataProvider", "Artist",
                                            "ReleaseName", "ReleaseYear",  "Label",
                                            "MediaType",   "DataPointer",  "Fetched"};
        return field >= 0 && field <= Fetched ? QLatin1String(names[field]) : QString();
    }
    bool isBlobField(int field) const override { return field == Cover; }
    QVariant value(int row, int field) const override
    {
        const TAddMusicCard *c = card(row);
        if (!c)
            return {};
        // Indexed by field, with null for the first two because the switch answers them itself.
        // Label is 5 and so reads keys[5], "Label". The test against CardId keeps the index inside
        // the table's seven entries.
        static const char *const keys[] = {nullptr,       nullptr, "Artist",   "ReleaseName",
                                           "ReleaseYear", "Label", "MediaType"};
        switch (field) {
        case Cover:
            return c->Cover.isNull() ? QVariant() : QVariant(c->Cover);
        case DataProvider:
            return c->DataProvider;
        case CardId:
            return c->Id;
        case Fetched:
            return c->Fetched;
        default:
            return field < CardId && c->Release ? c->Release->Items2(QLatin1String(keys[field]))
                                                : QVariant();
        }
    }

private:
    TAddMusicSearch *FSearch;
    quint64 FTab;
};

namespace {

TAddMusicCardSource *sourceOf(const GridCardView *view)
{
    // The cast relies on NewTab giving each view a TAddMusicCardSource. A null view gives a null
    // source, which ActiveTab() depends on when no tab is open.
    return view ? static_cast<TAddMusicCardSource *>(view->controller()->source()) : nullptr;
}

QString lang(const char *key)
{
    return GetLangString(QLatin1String(key));
}

QString formatNumber(const char *key, int n)
{
    // Plain text replacement instead of printf formatting, so a translation that lacks "%d" just
    // shows without the number.
    return lang(key).replace(QLatin1String("%d"), QString::number(n));
}

// An action and a name that goes with it: the program command whose icon it shares, or
// its language key.
struct ActionName {
    QAction *action;
    const char *name;
};

} // namespace

// The order matters: the search object exists first because the service lists come from it, then
// the actions, then the ribbon that places them, then the widgets and connections. Texts are set
// once all of these are there, and the first result tab is made last.
TAddMusicForm::TAddMusicForm(QWidget *parent, const TInfoGrabber *catalogue)
    : QDialog(parent), FSearch(std::make_unique<TAddMusicSearch>(catalogue))
{
    setObjectName(QStringLiteral("AddMusicForm"));
    resize(1280, 800);
    CreateActions();
    CreateRibbon();

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    SearchGrid = new QTabWidget(splitter);
    SearchGrid->setObjectName(QStringLiteral("SearchGrid"));
    SearchGrid->setDocumentMode(true);
    SearchGrid->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    TLInfo = new QTreeWidget(splitter);
    TLInfo->setObjectName(QStringLiteral("TLInfo"));
    TLInfo->setColumnCount(2);
    TLInfo->setHeaderHidden(true);
    TLInfo->setRootIsDecorated(false);
    TLInfo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TLInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TLInfo->setWordWrap(true);
    TLInfo->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TLInfo->header()->setStretchLastSection(true);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({900, 380});

    auto *status = new QStatusBar(this);
    StatusPanel0 = new QLabel(status);
    StatusPanel1 = new QLabel(status);
    ProgressBar = new QProgressBar(status);
    ProgressBar->setTextVisible(true);
    ProgressBar->setMaximumWidth(260);
    ProgressBar->hide();
    status->addWidget(StatusPanel0);
    status->addWidget(StatusPanel1, 1);
    status->addPermanentWidget(ProgressBar);

    auto *layout = flushColumn(this);
    layout->setSpacing(0);
    layout->addWidget(RibbonControl);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);

    FCardMenu = new QMenu(this);
    FCardMenu->addAction(actSaveAndContinue);
    FCardMenu->addAction(actRemoveSelection);
    FCardMenu->addSeparator();
    FCardMenu->addAction(actSelectAll);
    FCardMenu->addAction(actClearSelection);
    FCardMenu->addSeparator();
    FCardMenu->addAction(actClear);
    connect(SearchGrid->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                QMenu menu;
                menu.addAction(actNewTab);
                menu.addAction(actCloseAllTabs);
                menu.addAction(actCloseTab);
                menu.exec(SearchGrid->tabBar()->mapToGlobal(pos));
            });
    // Switching tabs makes the details follow the focused card of the tab now in front. With no
    // tab left there is no view, and with no focused card OnFocusedCard returns without touching
    // the pane.
    connect(SearchGrid, &QTabWidget::currentChanged, this, [this] {
        if (GridCardView *view = ActiveView())
            OnFocusedCard(view);
    });
    // The kind of a row is kept in the user data of its first column, written by
    // UpdateRightPaneData, so one handler can tell a picture from a link. For a link the shown
    // text is itself the address to open.
    ConnectGuarded(TLInfo, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->data(0, Qt::UserRole).toInt() == int(TDetailKind::Picture))
            OnPictureClick();
        else if (item && item->data(0, Qt::UserRole).toInt() == int(TDetailKind::Link))
            QDesktopServices::openUrl(QUrl(item->text(1)));
    });

    // The search object's reports.
    TAddMusicSearch &s = *FSearch;
    // Reports name a tab by number, and the tab may have been closed since. FViews then returns
    // null and the report is dropped. This holds for the reset and card reports below as well.
    connect(&s, &TAddMusicSearch::cardsAppended, this, [this](quint64 tab, int first, int count) {
        if (GridCardView *view = FViews.value(tab))
            emit sourceOf(view)->rowsInserted(first, count);
    });
    connect(&s, &TAddMusicSearch::cardsReset, this, [this](quint64 tab) {
        if (GridCardView *view = FViews.value(tab))
            emit sourceOf(view)->reset();
    });
    // The report carries a card id, not a row, so the row is looked up at this moment; a card
    // removed meanwhile gives -1 and nothing is redrawn.
    connect(&s, &TAddMusicSearch::cardChanged, this, [this](quint64 tab, quint64 card) {
        if (GridCardView *view = FViews.value(tab))
            if (const int row = sourceOf(view)->rowOf(card); row >= 0)
                emit sourceOf(view)->rowChanged(row);
    });
    connect(&s, &TAddMusicSearch::releaseChanged, this, [this](quint64 tab, quint64 card) {
        // The details pane belongs to the active tab. A release that changes elsewhere is picked
        // up when the user switches to its tab, as that calls OnFocusedCard.
        if (tab != ActiveTab())
            return;
        if (const TAddMusicTab *t = FSearch->Tab(tab))
            if (const TAddMusicCard *c = t->Card(card); c && c->Release)
                UpdateRightPaneData(*c->Release);
    });
    connect(&s, &TAddMusicSearch::downloadStarted, this, [this] {
        // With minimum and maximum both 0 the bar shows a busy animation. It lasts until
        // OnThreadsCountChange learns how many downloads there are and sets a real maximum.
        ProgressBar->setMaximum(0);
        ProgressBar->show();
    });
    connect(&s, &TAddMusicSearch::allDownloadsDone, this, [this] { ProgressBar->hide(); });
    connect(&s, &TAddMusicSearch::statusText, this, [this](int panel, const QString &text) {
        (panel <= 0 ? StatusPanel0 : StatusPanel1)->setText(text);
    });
    connect(&s, &TAddMusicSearch::threadsCountChanged, this, &TAddMusicForm::OnThreadsCountChange);
    connect(&s, &TAddMusicSearch::answerFailed, this,
            [this](const QString &message) { StatusPanel0->setText(QLatin1Char(' ') + message); });
    connect(&s, &TAddMusicSearch::noDiscFound, this, [this](const QString &drive) {
        const QString text = lang("cSNoDiscFoundFmt").replace(QLatin1String("%s"), drive);
        StatusPanel0->setText(QLatin1Char(' ') + text);
        MessageBoxByType(this, text, mtInformation, mbOKOnly, mbOK);
    });
    // Override cursors are stacked by Qt, so each report of reading starting needs one of reading
    // ended, or the wait cursor stays over the whole program.
    connect(&s, &TAddMusicSearch::discReadingChanged, this, [](bool reading) {
        if (reading)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    // Icons of the program's table that stand for the same kind of command.
    const ActionName icons[] = {
        {actSearchByArtistOrRelease, "actSearch"},
        {actSearchByBarcode, "actSearch"},
        {actSearchByCatalogNo, "actSearch"},
        {actSearchByCD, "actSearch"},
        {actEjectCD, "actAddByCDROM"},
        {actStop, "actPlayerStop"},
        {actClear, "actShowAll"},
        {actClearAllTabs, "actShowAll"},
        {actSaveAndContinue, "actAddMain"},
        {actSaveAndClose, "actSaveDatabase"},
        {actRemoveSelection, "actRemoveSelected"},
        {actSelectAll, "actSelectAll"},
        {actClearSelection, "actClearSelection"},
        {actAddBarcodes, "actAddByBarcode"},
        {actConfigureServices, "actOptions"},
        {actProxySettings, "actOptions"},
        {actTestConnection, "actRefresh"},
        {actHelp, "actHelp"},
        {actTabsTop, "actDetailPanelTop"},
        {actTabsLeft, "actDetailPanelRight"},
    };
    for (const auto &i : icons)
        i.action->setIcon(ActionIcons::icon(QLatin1String(i.name)));

    FUpdater = new ActionUpdater([this] { UpdateActions(); }, this);
    InitLanguage();
    // No tab exists yet, so this closes nothing and just opens the first one with an empty details
    // pane.
    Run(actClearAllTabs);
}

// The views read the search object's tabs: they go first.
TAddMusicForm::~TAddMusicForm()
{
    delete SearchGrid;
    // Cleared because ActiveView() tests this pointer; anything that asks for the view during the
    // rest of the teardown gets null instead of a deleted widget.
    SearchGrid = nullptr;
    FViews.clear();
    FSearch.reset();
}

void TAddMusicForm::CreateActions()
{
    // Creates an action, stores it in the member and returns it, so that it can be connected in
    // the same expression. The object name is not decoration: InitLanguage builds the keys of the
    // screen tips from it.
    auto make = [this](QAction *&action, const char *name, const QKeySequence &key = {}) {
        action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Adding the action to the window itself makes its shortcut work even when no visible
        // button carries it, and puts it into actions(), which InitLanguage walks for the tips.
        addAction(action);
        return action;
    };
    ConnectGuarded(
        make(actSearchByArtistOrRelease, "actSearchByArtistOrRelease"),
        [this] {
            // Spaces alone count as empty here. The kind of search follows from which boxes are
            // filled, and with both empty the command does nothing.
            const bool artist = !edtArtist->text().trimmed().isEmpty();
            const bool release = !edtRelease->text().trimmed().isEmpty();
            if (artist && release)
                StartSearch(stArtistAndRelease);
            else if (release)
                StartSearch(stRelease);
            else if (artist)
                StartSearch(stArtist);
        },
        this);
    ConnectGuarded(
        make(actSearchByBarcode, "actSearchByBarcode"), [this] { StartSearch(stBarcode); }, this);
    ConnectGuarded(
        make(actSearchByCatalogNo, "actSearchByCatalogNo"), [this] { StartSearch(stCatNo); }, this);
    ConnectGuarded(
        make(actSearchByCD, "actSearchByCD"),
        [this] {
            // Goes straight to the search object, so unlike the text searches this command doesn't
            // run actClear or set the tab's text here.
            FSearch->SearchByCD(dxBarComboCDROM->currentText(), ActiveTab(), Texts(),
                                ComboMask(ccbCDROMSearchThrough));
        },
        this);
    ConnectGuarded(
        make(actEjectCD, "actEjectCD"), [this] { EjectCD(dxBarComboCDROM->currentText()); }, this);
    ConnectGuarded(
        make(actStop, "actStop"), [this] { FSearch->Stop(); }, this);
    ConnectGuarded(
        make(actClear, "actClear"),
        [this] {
            FSearch->ClearTab(ActiveTab());
            // The details pane holds its own copy of the texts, so removing the cards doesn't
            // empty it; an empty release does.
            UpdateRightPaneData(EmptyRelease());
        },
        this);
    ConnectGuarded(
        make(actClearAllTabs, "actClearAllTabs"),
        [this] {
            // Index 0 is closed repeatedly because the remaining tabs move down. A fresh tab
            // follows, since searches write into the active tab and need one to exist.
            while (SearchGrid->count() > 0)
                CloseTab(0);
            NewTab();
            UpdateRightPaneData(EmptyRelease());
        },
        this);
    ConnectGuarded(
        make(actNewTab, "actNewTab"), [this] { NewTab(); }, this);
    ConnectGuarded(
        make(actCloseTab, "actCloseTab"),
        [this] {
            CloseTab(SearchGrid->currentIndex());
            // Closing the last tab closes the window. It is left without a tab, which showEvent
            // makes good by running actClearAllTabs at the next showing.
            if (SearchGrid->count() == 0)
                close();
        },
        this);
    ConnectGuarded(
        make(actCloseAllTabs, "actCloseAllTabs"),
        [this] {
            while (SearchGrid->count() > 0)
                CloseTab(0);
            NewTab();
        },
        this);
    ConnectGuarded(
        make(actSaveAndContinue, "actSaveAndContinue", QKeySequence(Qt::CTRL | Qt::Key_S)),
        [this] { SaveSelected(false); }, this);
    ConnectGuarded(
        make(actSaveAndClose, "actSaveAndClose", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
        [this] { SaveSelected(true); }, this);
    ConnectGuarded(
        make(actRemoveSelection, "actRemoveSelection", QKeySequence(Qt::Key_Delete)),
        [this] {
            if (GridCardView *view = ActiveView())
                FSearch->RemoveCards(ActiveTab(), SelectedCards(view));
        },
        this);
    // A selection command on the active tab's cards; nothing without a tab.
    const auto onCards = [this](QAction *action, void (GridController::*step)()) {
        ConnectGuarded(
            action,
            [this, step] {
                // The controller is taken from the view at the moment of the command, since tabs
                // come and go after the connection is made.
                if (GridCardView *view = ActiveView())
                    (view->controller()->*step)();
            },
            this);
    };
    onCards(make(actSelectAll, "actSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)),
            &GridController::selectAll);
    onCards(make(actClearSelection, "actClearSelection"), &GridController::clearSelection);
    ConnectGuarded(
        make(actAddBarcodes, "actAddBarcodes"),
        [this] {
            TAddBarcodesForm dialog(this);
            if (dialog.exec() != QDialog::Accepted)
                return;
            for (const QString &line : dialog.Barcodes()) {
                // NewTab makes the new tab current, so the search that follows writes there and
                // each barcode gets its own results. StartSearch is called directly because
                // actSearchByBarcode is disabled while a search runs and would hold back the
                // second line.
                NewTab();
                edtBarcode->setText(line);
                StartSearch(stBarcode);
            }
        },
        this);
    // The options window opens on one page; the start-up connects these two requests.
    ConnectGuarded(
        make(actConfigureServices, "actConfigureServices"),
        [this] { emit configureServicesRequested(); }, this);
    ConnectGuarded(
        make(actProxySettings, "actProxySettings"), [this] { emit proxySettingsRequested(); },
        this);
    ConnectGuarded(
        make(actTestConnection, "actTestConnection"),
        [this] {
            // The test downloads a page, so it runs on a worker; the command waits for it.
            actTestConnection->setEnabled(false);
            TestInternetConnectionAsync(
                this, InternetTestURL, [this](bool ok, const QString &error) {
                    // Enabled again before a message box can open, so the command isn't left
                    // disabled when the result is an error or the box stays open.
                    actTestConnection->setEnabled(true);
                    // The command that started the test has long returned, so its guard no longer
                    // covers this callback. A guard of its own is needed for the exception thrown
                    // below to be reported.
                    RunGuarded(
                        QStringLiteral("actTestConnection"),
                        [this, ok, error] {
                            // An error text takes precedence over the flag: it is raised with its
                            // reason, while a plain false gets the general warning.
                            if (!error.isEmpty())
                                throw std::runtime_error(error.toStdString());
                            if (ok)
                                MessageBoxByType(this, lang("cSInternetOK"), mtInformation,
                                                 mbOKOnly, mbOK);
                            else
                                MessageBoxByType(this, lang("cSInternetFail"), mtWarning, mbOKOnly,
                                                 mbOK);
                        },
                        this);
                });
        },
        this);
    ConnectGuarded(
        make(actHelp, "actHelp", QKeySequence(Qt::Key_F1)),
        [this] {
            ShowHelpTopic(this, GetHelpFileName(),
                          QStringLiteral("adding-album-by-searching-online"));
        },
        this);
    // An action group is exclusive by default, so checking one position unchecks the other. The
    // top position is checked to match where a QTabWidget puts its tabs when it is new.
    auto *position = new QActionGroup(this);
    make(actTabsTop, "actTabsTop")->setCheckable(true);
    make(actTabsLeft, "actTabsLeft")->setCheckable(true);
    position->addAction(actTabsTop);
    position->addAction(actTabsLeft);
    actTabsTop->setChecked(true);
    ConnectGuarded(
        actTabsTop, [this] { SearchGrid->setTabPosition(QTabWidget::North); }, this);
    ConnectGuarded(
        actTabsLeft, [this] { SearchGrid->setTabPosition(QTabWidget::West); }, this);
}

// Builds a combo whose rows are the services of one search list, each with a tick. The ticks are
// stored in the option as a bit mask by row: rows 0 and 2 ticked give 1 + 4 = 5. A stored mask
// therefore means the same services only while the list keeps its order.
QComboBox *TAddMusicForm::ServicesCombo(TInfoGrabberSearchType type, const QString &option,
                                        TZRVOptions *options)
{
    const int mask = options->Value(option).toInt();
    auto *combo = new QComboBox(this);
    auto *model = new QStandardItemModel(combo);
    const TInfoGrabberSearch &list = FSearch->SearchList(type);
    for (int i = 0; i < list.Count(); ++i) {
        auto *item = new QStandardItem(list.GetItem(i)->Name);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Bits 0 to 30 fit a positive int; shifting by 31 would overflow. A service from row 31 on
        // starts unticked, and ComboMask leaves it out as well.
        item->setCheckState(i < 31 && (mask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
        model->appendRow(item);
    }
    combo->setModel(model);
    combo->setMinimumWidth(150);
    // A mark by which showEvent finds these combos among all the combos of the window; the drive
    // list doesn't carry it.
    combo->setProperty("zrvServicesCombo", true);
    DrawServicesAsText(combo);
    // A click ticks or unticks a service; the combo names the ticked ones.
    auto caption = [combo] {
        QStringList ticked;
        auto *m = static_cast<QStandardItemModel *>(combo->model());
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->item(i)->checkState() == Qt::Checked)
                ticked << m->item(i)->text();
        // The ticked names appear as placeholder text, which Qt shows only while no row is
        // current. Picking a row makes it current, so the index has to go back to -1 after each
        // click.
        combo->setPlaceholderText(ticked.join(QLatin1String(", ")));
        combo->setCurrentIndex(-1);
    };
    ConnectGuarded(combo, qOverload<int>(&QComboBox::activated), combo,
                   [combo, caption](int index) {
                       auto *m = static_cast<QStandardItemModel *>(combo->model());
                       if (QStandardItem *item = m->item(index))
                           item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked
                                                                                 : Qt::Checked);
                       caption();
                   });
    // Qt calls slots in the order they were connected. This one must stay after the toggle above,
    // or the option would store the mask from before the click.
    ConnectGuarded(combo, qOverload<int>(&QComboBox::activated), this,
                   [combo, option, options] { options->SetValue(option, ComboMask(combo)); });
    caption();
    return combo;
}

// The counterpart of the loop in ServicesCombo: row i ticked sets bit i. Nothing ticked gives 0,
// which is passed on as it is. It suits only combos made there, because the model is cast without
// a check.
int TAddMusicForm::ComboMask(const QComboBox *combo)
{
    int mask = 0;
    const auto *m = static_cast<const QStandardItemModel *>(combo->model());
    for (int i = 0; i < m->rowCount() && i < 31; ++i)
        if (m->item(i)->checkState() == Qt::Checked)
            mask |= 1 << i;
    return mask;
}

// Builds the tabs and creates the edits and combos on the way, so the actions must exist already.
// Tabs and bars start with empty captions, and the labels hold language keys; InitLanguage fills
// in the texts later.
void TAddMusicForm::CreateRibbon()
{
    RibbonControl = TdxRibbonHelper::CreateWindowRibbon(this, actHelp);
    Ribbon &r = *RibbonControl;
    r.addQuickAccessAction(actSaveAndContinue);

    auto *clearMenu = new QMenu(this);
    // The split button already stands for actClear, so its menu gets an action of its own that
    // passes the click on. Going through Run means it does nothing while actClear is disabled.
    auto *clearResults = clearMenu->addAction(QString());
    clearResults->setObjectName(QStringLiteral("actClearResults"));
    ConnectGuarded(
        clearResults, [this] { Run(actClear); }, this);
    clearMenu->addAction(actClearAllTabs);
    RibbonBar *actionsBar = r.addBar(QStringLiteral("BarActions"), QString());
    // The same bar is put on each search tab as a new group, so saving, clearing and stopping are
    // at hand whichever search is in front.
    auto actionsGroup = [&](RibbonTab *tab) {
        RibbonGroup *g = tab->addGroup(actionsBar);
        g->addLargeButton(actSaveAndClose);
        g->addLargeButton(actSaveAndContinue);
        g->addSplitButton(actClear, clearMenu);
        g->addLargeButton(actStop);
    };
    auto edit = [this](QLineEdit *&e, const char *name, QAction *enter) {
        e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMinimumWidth(200);
        e->setClearButtonEnabled(true);
        // Enter acts like a click on the search button and does nothing while that action is
        // disabled. A QLineEdit emits this signal only when its validator, if it has one, accepts
        // the text.
        ConnectGuarded(e, &QLineEdit::returnPressed, enter, [enter] { Run(enter); });
    };

    // A search tab: the actions, then the group of its search.
    auto searchTab = [&](RibbonTab *&tab, const char *name, const char *bar) {
        tab = r.addTab(QLatin1String(name), QString());
        actionsGroup(tab);
        return tab->addGroup(r.addBar(QLatin1String(bar), {}));
    };

    // The services ticked for each search and the drive are options of their own.
    auto *options = new TZRVOptions(this);
    RibbonGroup *g = searchTab(rtSearchOnline, "rtSearchOnline", "BarArtistRelease");
    edit(edtArtist, "edtArtist", actSearchByArtistOrRelease);
    edit(edtRelease, "edtRelease", actSearchByArtistOrRelease);
    // One list serves the searches by artist, by release and by both: the combo shows the services
    // of stRelease, and StartSearch reads its ticks for each of the three kinds.
    ccbArtistRelease = ServicesCombo(stRelease, QStringLiteral("SearchByArtistRelease"), options);
    g->addWidget(edtArtist, QStringLiteral("cSByArtist"));
    g->addWidget(edtRelease, QStringLiteral("cSByRelease"));
    g->addWidget(ccbArtistRelease, QStringLiteral("cSSearchThrough"));
    g->addLargeButton(actSearchByArtistOrRelease);

    g = searchTab(rtBarcode, "rtBarcode", "BarBarcode");
    edit(edtBarcode, "edtBarcode", actSearchByBarcode);
    // Only digits can be typed. The pattern also accepts an empty box, so the user can clear it,
    // and Enter on an empty box still reaches the search action.
    edtBarcode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edtBarcode));
    edtBarcode->addAction(actAddBarcodes, QLineEdit::TrailingPosition);
    ccbUPCSearchServices = ServicesCombo(stBarcode, QStringLiteral("SearchByBarcode"), options);
    g->addWidget(edtBarcode, QStringLiteral("cSByBarcode"));
    g->addWidget(ccbUPCSearchServices, QStringLiteral("cSSearchThrough"));
    g->addLargeButton(actAddBarcodes);
    g->addLargeButton(actSearchByBarcode);

    g = searchTab(rtCatalogNo, "rtCatalogNo", "BarCatalogNo");
    edit(edtCatalogNo, "edtCatalogNo", actSearchByCatalogNo);
    ccbCatalogNoSearchServices =
        ServicesCombo(stCatNo, QStringLiteral("SearchByCatalogNo"), options);
    g->addWidget(edtCatalogNo, QStringLiteral("cSByCatalogNo"));
    g->addWidget(ccbCatalogNoSearchServices, QStringLiteral("cSSearchThrough"));
    g->addLargeButton(actSearchByCatalogNo);

    g = searchTab(rtInsertCD, "rtInsertCD", "BarCD");
    dxBarComboCDROM = new QComboBox(this);
    dxBarComboCDROM->addItems(GetCDDrives());
    // Set before the connection below, so that restoring the drive doesn't write the option back.
    // In a list that can't be edited, a drive that is no longer present matches nothing and the
    // current choice stays.
    if (!DefaultCD.isEmpty())
        dxBarComboCDROM->setCurrentText(DefaultCD);
    connect(dxBarComboCDROM, &QComboBox::currentTextChanged, this, [options](const QString &text) {
        // An empty text means the list has no current drive; storing it would wipe the remembered
        // one.
        if (!text.isEmpty())
            options->SetValue(QStringLiteral("DefaultCD"), text);
    });
    ccbCDROMSearchThrough = ServicesCombo(stCDDB, QStringLiteral("SearchByCD"), options);
    g->addWidget(dxBarComboCDROM, QStringLiteral("cSByCD"));
    g->addWidget(ccbCDROMSearchThrough, QStringLiteral("cSSearchThrough"));
    g->addLargeButton(actEjectCD);
    g->addLargeButton(actSearchByCD);

    rtOptions = r.addTab(QStringLiteral("rtOptions"), QString());
    g = rtOptions->addGroup(r.addBar(QStringLiteral("BarView"), {}));
    g->addLargeButton(actTabsTop);
    g->addLargeButton(actTabsLeft);
    g = rtOptions->addGroup(r.addBar(QStringLiteral("BarOptions"), {}));
    g->addLargeButton(actConfigureServices);
    g->addLargeButton(actProxySettings);
    g->addLargeButton(actTestConnection);
    // The edits' captions were given as their language keys.
    for (RibbonTab *tab : r.tabs())
        for (QLabel *label : tab->findChildren<QLabel *>())
            if (label->text().startsWith(QLatin1String("cS")))
                FEditCaptions.append({label, label->text()});
    r.setCurrentTab(rtSearchOnline);
    r.endUpdate();
}

// Sets the texts from language keys, not from what is shown, so it can run again after the
// language changed. It needs the ribbon and the actions to exist. The captions of result tabs and
// card rows are not set here but in NewTab.
void TAddMusicForm::InitLanguage()
{
    setWindowTitle(lang("cSAddMusicCaption"));
    const ActionName captions[] = {
        {actSearchByArtistOrRelease, "cSactSearch"},
        {actSearchByBarcode, "cSactSearch"},
        {actSearchByCatalogNo, "cSactSearch"},
        {actSearchByCD, "cSactSearch"},
        {actEjectCD, "cSEjectCD"},
        {actStop, "cSactStop"},
        {actClear, "cSactClear"},
        {actClearAllTabs, "cSactClearAllTabs"},
        {actNewTab, "cSactNewTab"},
        {actCloseTab, "cSactCloseTab"},
        {actCloseAllTabs, "cSactCloseAllTabs"},
        {actSaveAndContinue, "cSAddSelected"},
        {actSaveAndClose, "cSactSaveAndCloseTab"},
        {actRemoveSelection, "cSactRemoveSelected"},
        {actSelectAll, "cSactSelectAll"},
        {actClearSelection, "cSactClearSelection"},
        {actAddBarcodes, "cSAddBarcodesCaption"},
        {actConfigureServices, "cSactConfigureSearchServices"},
        {actProxySettings, "cSProxySettings"},
        {actTestConnection, "cSTestConnection"},
        {actTabsTop, "cSTop"},
        {actTabsLeft, "cSLeft"},
    };
    for (const auto &c : captions)
        c.action->setText(lang(c.name));
    // Screen tips: "cS" + the tip's name + "Header" and "Text".
    for (QAction *action : actions())
        if (!action->objectName().isEmpty()) {
            // For actStop the keys are "cSactStopHeader" and "cSactStopText". An empty header
            // falls back to the action's caption, which is why the captions are set in the loop
            // before this one.
            const QString header =
                GetLangString(QStringLiteral("cS%1Header").arg(action->objectName()));
            action->setToolTip(header.isEmpty() ? action->text() : header);
            action->setStatusTip(
                GetLangString(QStringLiteral("cS%1Text").arg(action->objectName())));
        }
    // No member holds this menu action, so it is found by the object name given in CreateRibbon;
    // the two names must stay the same.
    if (QAction *clear = findChild<QAction *>(QStringLiteral("actClearResults")))
        clear->setText(lang("cSactClear"));
    rtSearchOnline->setCaption(lang("cSBarArtistRelease"));
    rtBarcode->setCaption(lang("cSBarBarcode"));
    rtCatalogNo->setCaption(lang("cSBarCatalogNo"));
    rtInsertCD->setCaption(lang("cSrtByInsertingCD"));
    rtOptions->setCaption(lang("cSrtOptions"));
    const struct {
        const char *bar;
        QString caption;
    } bars[] = {
        {"BarActions", lang("cSBarActions")}, {"BarArtistRelease", lang("cSBarArtistRelease")},
        {"BarBarcode", lang("cSBarBarcode")}, {"BarCatalogNo", lang("cSBarCatalogNo")},
        {"BarCD", lang("cSrtByInsertingCD")}, {"BarView", lang("cSactTabsPosition")},
        {"BarOptions", lang("cSrtOptions")},
    };
    for (RibbonBar *bar : RibbonControl->bars())
        for (const auto &b : bars)
            if (bar->objectName() == QLatin1String(b.bar))
                bar->caption = b.caption;
    for (const auto &[label, key] : std::as_const(FEditCaptions))
        if (label)
            label->setText(GetLangString(key));
    // Comes after the bars got their captions in the loop above, as it works from the ribbon in
    // its present state.
    TdxRibbonHelper::SyncGroupCaptions(*RibbonControl);
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
}

void TAddMusicForm::ActivateSearchTab(int index)
{
    // The index is the caller's number for a kind of search: 0 artist and release, 1 barcode, 2
    // catalogue number, 3 CD. Other values leave the current tab alone.
    RibbonTab *tabs[] = {rtSearchOnline, rtBarcode, rtCatalogNo, rtInsertCD};
    if (index >= 0 && index < 4)
        RibbonControl->setCurrentTab(tabs[index]);
}

// Behaves like a click: a disabled action is skipped without a word. Code that depends on the
// action really running should call UpdateActions first, since the enabled state may lag behind
// the search object.
void TAddMusicForm::Run(QAction *action)
{
    if (action && action->isEnabled())
        action->trigger();
}

// Derives the enabled states from the search object and the selection. Besides the updater,
// StartSearch and closeEvent call it directly, because they run an action right afterwards and
// need its state to be current.
void TAddMusicForm::UpdateActions()
{
    const bool running = FSearch->Running();
    const bool reading = FSearch->ReadingDisc();
    GridCardView *view = ActiveView();
    // Without a view the test stops before the controller is touched, so the save commands are
    // simply disabled when no tab is open.
    const bool selected = view && !view->controller()->selectedRecords().isEmpty();
    actSearchByArtistOrRelease->setEnabled(!running);
    actSearchByBarcode->setEnabled(!running);
    actSearchByCD->setEnabled(!running && !reading);
    actEjectCD->setEnabled(!reading);
    actStop->setEnabled(running);
    actClear->setEnabled(!running);
    actSaveAndContinue->setEnabled(selected && !running);
    actSaveAndClose->setEnabled(selected && !running);
    // Without a listener (a window made on its own) there is no options window to open.
    actConfigureServices->setEnabled(
        isSignalConnected(QMetaMethod::fromSignal(&TAddMusicForm::configureServicesRequested)));
    actProxySettings->setEnabled(
        isSignalConnected(QMetaMethod::fromSignal(&TAddMusicForm::proxySettingsRequested)));
}

GridCardView *TAddMusicForm::ActiveView() const
{
    // Null in two cases callers must expect: no tab is open, or the window is being torn down and
    // SearchGrid is already cleared.
    return SearchGrid ? qobject_cast<GridCardView *>(SearchGrid->currentWidget()) : nullptr;
}

quint64 TAddMusicForm::ActiveTab() const
{
    const TAddMusicCardSource *source = sourceOf(ActiveView());
    // 0 stands for "no tab"; callers pass it on to the search object without a test of their own.
    return source ? source->tab() : 0;
}

// Makes a tab in the search object first, as the view's source needs its number, then a card view
// over it, and brings it to the front. The number is returned and is also the key in FViews.
quint64 TAddMusicForm::NewTab()
{
    const quint64 tab = FSearch->AddTab();
    auto *view = new GridCardView(SearchGrid);
    view->setObjectName(QStringLiteral("SearchGridCardView"));
    view->setEmptyText(lang("cSNoDataToDisplay"));
    // The view is the source's parent, so deleting the view in CloseTab removes the source with
    // it.
    auto *source = new TAddMusicCardSource(FSearch.get(), tab, view);
    GridController &c = *view->controller();
    auto item = [&](const char *field, const char *captionKey) {
        GridItem i;
        i.name = QStringLiteral("SearchGridCardViewRow") + QLatin1String(field);
        i.fieldName = QLatin1String(field);
        i.caption = captionKey ? lang(captionKey) : QString();
        i.editable = false;
        return i;
    };
    GridItem cover = item("Cover", nullptr);
    cover.editorKind = GridEditorKind::Image;
    cover.showCaption = false;
    // Only a starting height: SizeCoverRow replaces it once the cards are laid out and the real
    // line height is known.
    cover.lineCount = 6;
    cover.width = 100;
    cover.sortable = cover.groupable = false;
    c.addItem(cover);
    GridItem provider = item("DataProvider", "cSReleasesFieldDataProvider");
    provider.captionRow = true;
    c.addItem(provider);
    c.addItem(item("Artist", "cSReleasesFieldArtist"));
    c.addItem(item("ReleaseName", "cSReleasesFieldReleaseName"));
    c.addItem(item("ReleaseYear", "cSReleasesFieldReleaseYear"));
    c.addItem(item("Label", "cSReleasesFieldLabel"));
    c.addItem(item("MediaType", "cSReleasesFieldMediaTypeId"));
    // These two fields are carried for the code, not the user: they are neither shown nor offered
    // for showing.
    for (const char *hidden : {"DataPointer", "Fetched"}) {
        GridItem h = item(hidden, nullptr);
        h.visible = false;
        h.offered = false;
        c.addItem(h);
    }
    c.setSource(source);
    // The card id serves as the row key, so a row can be recognised by its card and not by its
    // position, which changes when cards are removed.
    c.setKeyField(QStringLiteral("DataPointer"));
    view->setCardWidth(339);
    view->setAutoCardWidth(true);
    view->setCardIndent(7);
    view->setEditing(false);
    FollowStyles(view, TDM_Styles::ViewKind::Card);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &pos) { FCardMenu->exec(view->mapToGlobal(pos)); });
    // A view in the background can change its focus too, for example when its cards are reset; the
    // details pane must not jump to it.
    connect(&c, &GridController::focusChanged, this, [this, view] {
        if (view == ActiveView())
            OnFocusedCard(view);
    });
    connect(view, &GridCardView::cardLayoutChanged, this, [this, view] { SizeCoverRow(view); });
    FViews.insert(tab, view);
    const int index = SearchGrid->addTab(view, QString());
    // The number in the text comes from the position, so the tab is added without text first.
    // Index 0 gives the number 1. The search object is then told the same caption.
    SearchGrid->setTabText(index, formatNumber("cSTabFmt", index + 1));
    FSearch->SetTabCaption(tab, SearchGrid->tabText(index));
    SearchGrid->setCurrentIndex(index);
    return tab;
}

// The order protects the source: the view leaves FViews so that reports no longer find it, then it
// is deleted, and only then does the search object drop the cards it was reading. An index out of
// range gives no widget and changes nothing.
void TAddMusicForm::CloseTab(int index)
{
    auto *view = qobject_cast<GridCardView *>(SearchGrid->widget(index));
    if (!view)
        return;
    const quint64 tab = sourceOf(view)->tab();
    FViews.remove(tab);
    SearchGrid->removeTab(index);
    // Removing a tab from a QTabWidget doesn't delete its page, so the view has to be deleted by
    // hand.
    delete view;
    FSearch->CloseTab(tab);
}

TAddMusicSearchTexts TAddMusicForm::Texts() const
{
    // The order is fixed by the struct's fields: barcode, catalogue number, artist, release. All
    // four go along whatever the kind of search is.
    return {edtBarcode->text(), edtCatalogNo->text(), edtArtist->text(), edtRelease->text()};
}

// Empties the active tab, picks the tick mask that belongs to the kind of search and hands over to
// the search object. If that refuses, the tab keeps its old text.
void TAddMusicForm::StartSearch(TInfoGrabberSearchType type)
{
    // The enabled states may be stale at this point, and Run skips a disabled action, so they are
    // refreshed before the clearing. While another search runs, actClear is disabled and the cards
    // stay.
    UpdateActions();
    Run(actClear);
    const quint64 tab = ActiveTab();
    int mask = 0;
    switch (type) {
    case stBarcode:
        mask = ComboMask(ccbUPCSearchServices);
        break;
    case stCatNo:
        mask = ComboMask(ccbCatalogNoSearchServices);
        break;
    case stCDDB:
        mask = ComboMask(ccbCDROMSearchThrough);
        break;
    default:
        // The searches by artist, by release and by both end up here, as they share one combo.
        mask = ComboMask(ccbArtistRelease);
        break;
    }
    if (!FSearch->StartSearch(type, tab, Texts(), mask))
        return;
    // A tab bar reads "&" as a mnemonic: "Simon & Garfunkel" is shown as typed.
    if (GridCardView *view = FViews.value(tab))
        SearchGrid->setTabText(
            SearchGrid->indexOf(view),
            QString(FSearch->Tab(tab)->Caption).replace(QLatin1Char('&'), QLatin1String("&&")));
}

QList<quint64> TAddMusicForm::SelectedCards(GridCardView *view) const
{
    QList<quint64> cards;
    const GridController &c = *view->controller();
    // Walks the records in the order the grid gives them and collects ids. Ids are needed because
    // saving or removing cards shifts the rows that a list of positions would point to.
    for (const int record : c.records())
        if (c.isSelected(record))
            cards << c.source()->value(record, TAddMusicCardSource::CardId).toULongLong();
    return cards;
}

void TAddMusicForm::SaveSelected(bool closeTab)
{
    GridCardView *view = ActiveView();
    if (!view)
        return;
    // The removal may move the focus without a focus change of the view: the details
    // follow the card focused after it, whose description is fetched once (FocusCard
    // asks only for what is missing).
    FSearch->SaveCards(ActiveTab(), SelectedCards(view));
    // A negative record means no card has the focus, as when the last one was saved; the pane is
    // then emptied so that it doesn't describe a card that is gone.
    if (view->controller()->focusedRecord() >= 0)
        OnFocusedCard(view);
    else
        UpdateRightPaneData(EmptyRelease());
    // Closing goes through the action, so saving from the last tab also closes the window.
    if (closeTab)
        Run(actCloseTab);
}

void TAddMusicForm::OnFocusedCard(GridCardView *view)
{
    const int record = view->controller()->focusedRecord();
    const TAddMusicCard *card = sourceOf(view)->card(record);
    if (!card)
        return;
    // The id is copied before FocusCard, because the card pointer may no longer be valid after
    // that call.
    const quint64 id = card->Id;
    FSearch->FocusCard(sourceOf(view)->tab(), id);
    // The search may have dropped the card meanwhile; look it up again.
    if (const TAddMusicCard *c = sourceOf(view)->card(sourceOf(view)->rowOf(id)); c && c->Release)
        UpdateRightPaneData(*c->Release);
}

// Rebuilds the whole details tree from the release: one heading per section, with its nodes added
// below by a recursive function. Whatever was selected or shown before is discarded, and an empty
// release is how callers clear the pane.
void TAddMusicForm::UpdateRightPaneData(const TAlbumRelease &release)
{
    DebugLog(QStringLiteral("UpdateRightPaneData()"));
    // Painting is held back while the tree is rebuilt, which avoids flicker; the matching call at
    // the end must be reached or the pane stays frozen.
    TLInfo->setUpdatesEnabled(false);
    TLInfo->clear();
    const QList<TDetailNode> sections = BuildReleaseDetails(release);
    QFont bold = TLInfo->font();
    bold.setBold(true);
    const QPalette pal = RibbonControl->palette();
    // Held in a std::function because a lambda can't call itself by name, and the children of a
    // node are added by the same code.
    std::function<void(QTreeWidgetItem *, const TDetailNode &)> addNode =
        [&](QTreeWidgetItem *parent, const TDetailNode &node) {
            auto *item = new QTreeWidgetItem(parent);
            item->setData(0, Qt::UserRole, int(node.Kind));
            item->setText(0, node.Name);
            item->setToolTip(1, node.Value.toString());
            switch (node.Kind) {
            case TDetailKind::Picture: {
                // Spanning takes effect only for an item that is already in a tree, which it is
                // here because it was created with its parent.
                item->setFirstColumnSpanned(true);
                const QImage image = node.Value.value<QImage>();
                const int avail = TLInfo->viewport()->width() - 8;
                int h = LargeHeight;
                // The height follows from fitting the width, capped at 40 percent of the pane. A
                // 500 x 500 picture with 300 available would be 300 high; in a pane 600 high it is
                // cut to 240 and drawn as 240 x 240. The division is done in double, so no
                // fraction is lost before rounding. Without a usable picture or width, LargeHeight
                // stays.
                if (!image.isNull() && image.width() >= 1 && image.height() >= 1 && avail >= 1)
                    h = int(std::nearbyint(std::min(double(image.height()) * avail / image.width(),
                                                    0.4 * TLInfo->height())));
                auto *label = new QLabel;
                label->setAlignment(Qt::AlignCenter);
                label->setCursor(Qt::PointingHandCursor);
                if (!image.isNull())
                    label->setPixmap(QPixmap::fromImage(
                        image.scaled(avail, h, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                label->setFixedHeight(std::max(h, 1));
                // The tree takes over the label and deletes it when it is cleared, so no pointer
                // to it is kept.
                TLInfo->setItemWidget(item, 0, label);
                break;
            }
            case TDetailKind::YesNo:
                item->setCheckState(1, node.Value.toBool() ? Qt::Checked : Qt::Unchecked);
                break;
            case TDetailKind::Country: {
                // The flag and the country's name, as the catalogue's country list shows
                // them; a code the list lacks shows as it came.
                const QVariant code = NormalizeCountryCode(node.Value.toString());
                // Starts as the raw value, so a code that can't be normalised, or isn't in the
                // country list, still shows something.
                QString name = node.Value.toString();
                if (!code.isNull())
                    for (const TCountry &c : CountryList())
                        if (c.Code == code.toString())
                            name = c.Name;
                item->setText(1, name);
                item->setIcon(1, code.isNull() ? QIcon() : CountryFlag(code.toString()));
                break;
            }
            case TDetailKind::Link: {
                // The click handler opens this very text, so it must remain the full address and
                // not a shortened form.
                item->setText(1, node.Value.toString());
                QFont f = TLInfo->font();
                f.setUnderline(true);
                item->setFont(1, f);
                item->setForeground(1, pal.color(QPalette::Link));
                break;
            }
            default:
                item->setText(1, node.Value.toString());
                break;
            }
            for (const TDetailNode &child : node.Children)
                addNode(item, child);
        };
    for (const TDetailNode &section : sections) {
        auto *root = new QTreeWidgetItem(TLInfo);
        root->setText(0, section.Name);
        root->setFirstColumnSpanned(true);
        root->setFont(0, bold);
        root->setBackground(0, pal.color(QPalette::Button));
        root->setForeground(0, pal.color(QPalette::ButtonText));
        for (const TDetailNode &child : section.Children)
            addNode(root, child);
    }
    TLInfo->expandAll();
    TLInfo->setUpdatesEnabled(true);
}

void TAddMusicForm::OnPictureClick()
{
    // The picture of the focused card of the active tab, as it is now.
    GridCardView *view = ActiveView();
    const TAddMusicCard *card =
        view ? sourceOf(view)->card(view->controller()->focusedRecord()) : nullptr;
    // The release is asked again instead of using the scaled picture in the pane, so the viewer
    // gets the full size. No view, no card, no release or no large front cover all end in null.
    const TCoverPicture *large =
        card && card->Release ? card->Release->GetPicByType(cptFrontLarge) : nullptr;
    if (!large || !large->hasGraphic())
        return;
    TShowPictureForm viewer(this);
    viewer.AssignPicture(large->image());
    viewer.exec();
}

// Shows how many downloads are done, although only the number left is reported. The maximum
// remembers the highest total seen: 8 left sets it to 8 with value 0, 5 left gives 3, and a rise
// to 10 moves the maximum to 10 and the value back to 0.
void TAddMusicForm::OnThreadsCountChange(int waiting, int running, int total)
{
    Q_UNUSED(waiting);
    Q_UNUSED(running);
    // Nothing left is not shown here; the bar is hidden by the report that all downloads are done.
    if (total <= 0)
        return;
    if (ProgressBar->maximum() < total)
        ProgressBar->setMaximum(total);
    ProgressBar->setValue(ProgressBar->maximum() - total);
    ProgressBar->setFormat(formatNumber("cSLeftDownloadsFmt", total));
}

void TAddMusicForm::SizeCoverRow(GridCardView *view)
{
    // With no cards there is no cell to measure, and a line height of 0 would be divided by below.
    if (view->controller()->recordCount() == 0 || view->lineHeight() <= 0)
        return;
    const int cover = view->controller()->itemByName(QStringLiteral("SearchGridCardViewRowCover"));
    if (cover < 0)
        return;
    // The cover cell is at most 100 wide, as the card's first column; its
    // height in lines makes it about square.
    const int width = std::min(view->valueCellWidth(cover), 100);
    // A cell 100 wide with lines of 16 gives 100 / 16 = 6 lines. The lower limit of 1 covers a
    // cell narrower than a line is high.
    const int lines = std::max(1, width / view->lineHeight());
    // Runs on each layout change, and changing the item can cause another one. Updating only when
    // the number differs lets this come to rest.
    if (view->controller()->item(cover).lineCount != lines)
        view->controller()->updateItem(cover, [lines](GridItem &i) { i.lineCount = lines; });
}

void TAddMusicForm::DrawServicesAsText(QComboBox *combo)
{
    // The ticked services are the combo's text, not a hint: drawn as text, in the colours
    // of the theme of now.
    QPalette palette = QApplication::palette(combo);
    // The combo shows its ticked services through the placeholder, which a style usually draws
    // paler; giving it the normal text colour makes it read as a value.
    palette.setColor(QPalette::PlaceholderText, palette.color(QPalette::Text));
    combo->setPalette(palette);
}

void TAddMusicForm::showEvent(QShowEvent *event)
{
    // The window is kept between showings; the theme may have changed meanwhile.
    for (QComboBox *combo : findChildren<QComboBox *>())
        if (combo->property("zrvServicesCombo").toBool())
            DrawServicesAsText(combo);
    // What the main window did not take at the last showing goes now.
    FSearch->ClearSavedReleases();
    // The tabs of the last showing are replaced by one empty tab, which also makes good a window
    // that closed with its last tab.
    Run(actClearAllTabs);
    for (QLineEdit *e : {edtArtist, edtRelease, edtBarcode, edtCatalogNo})
        e->clear();
    // The last showing's status says nothing about this one.
    StatusPanel0->clear();
    StatusPanel1->clear();
    QDialog::showEvent(event);
}

void TAddMusicForm::closeEvent(QCloseEvent *event)
{
    // Refreshed so that actClear is judged by the present state. If a search is still running the
    // action is disabled and the cards stay until the next showing replaces the tabs; the stop
    // below goes to the search object directly and isn't held back.
    UpdateActions();
    Run(actClear);
    FSearch->Stop();
    QDialog::closeEvent(event);
}
