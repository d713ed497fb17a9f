// The window toolkit at a glance: the main window's ribbon with the program's commands
// and icons, its application menu and screen tips, a form of shared editors with field
// visibility, and the picture viewer, in any of the eighteen themes. With --screenshot it
// grabs the window (pop-ups included) into a PNG file and exits.
//
//   zrv-gallery [--theme N] [--accent N] [--switch-theme N] [--size WxH] [--screenshot PATH]
//               [--viewer | --fields | --menu] [--focus] [--no-tip] [--desktop-icons]

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/frmCustomizeFieldVisibility.h"
#include "core/ui/frmPic.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "mainwindow/uMainActions.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Builds a demonstration window from made-up content and either runs it or grabs it into an image.
// GalleryWindow's constructor makes the ribbon, the form and the picture; main then applies the
// theme, shows the window and lets a timer call arrange for the things that need a visible window.
// In a screenshot run a second timer takes the grab and quits. Many QAction objects are shared
// between ribbon, menus and quick-access bar, so a change of state shows wherever the action is
// placed. The image repository must exist before the window, because the form takes its editors
// from it.
QImage samplePicture()
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 600);
    g.setColorAt(0, QColor(0x2B, 0x57, 0x9A));
    g.setColorAt(1, QColor(0xD2, 0x47, 0x26));
    // A new QImage starts with uninitialised pixels, so this fill has to cover the whole area
    // before anything else is drawn.
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 20, 20));
    // Without a pen the two discs get no outline. The pen is set again further down because
    // drawText paints with it.
    p.setPen(Qt::NoPen);
    // This overload takes a centre and two radii, so the dark disc spans 80 to 520 in both
    // directions.
    p.drawEllipse(QPoint(300, 300), 220, 220);
    p.setBrush(QColor(0xEA, 0xA5, 0x3E));
    p.drawEllipse(QPoint(300, 300), 70, 70);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(48);
    f.setBold(true);
    p.setFont(f);
    // The caption's band runs from y 20 to 100 and the dark disc begins at y 80, so the two
    // overlap. Drawing the text last keeps it on top.
    p.drawText(QRect(0, 20, 600, 80), Qt::AlignCenter, QStringLiteral("Sample Cover"));
    return image;
}

// Encodes in memory: the buffer writes into the byte array, so no temporary file is needed. The
// result feeds both the picture box and the viewer.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A command as the main window has it: its name (which gives its icon), caption and keys.
QAction *makeAction(QObject *owner, const char *name, const QString &text,
                    const QKeySequence &shortcut = {}, bool checkable = false)
{
    auto *a = new QAction(text, owner);
    // The name has to be set before the icon, which is looked up through objectName(). main calls
    // RegisterMainActionIcons before it builds the window, so the names are registered by the time
    // this runs.
    a->setObjectName(QLatin1String(name));
    a->setIcon(ActionIcons::icon(a->objectName()));
    // The default key sequence is empty, which leaves the action without a shortcut.
    a->setShortcut(shortcut);
    a->setCheckable(checkable);
    return a;
}

// The pop-ups are windows of their own; paint them over the window's grab where they sit.
QImage grabWithPopups(QWidget *window, const QList<QWidget *> &popups)
{
    // On an X server (Xvfb) the screen shows what the user would see.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QScreen *screen = window->screen()) {
            // Window id 0 means the screen itself and not one window, so the corner is first
            // mapped to global coordinates. A pop-up lying over the window falls inside this
            // rectangle and needs no painting of its own.
            const QPoint origin = window->mapToGlobal(QPoint(0, 0));
            const QPixmap shot =
                screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height());
            // A null pixmap means that the screen could not be read; control then falls through to
            // the painted version below.
            if (!shot.isNull())
                return shot.toImage();
        }
    // grab() renders the window and its child widgets but not other top-level windows, which is
    // why the pop-ups are added by hand.
    QImage shot = window->grab().toImage();
    QPainter p(&shot);
    // The list may hold null or hidden pop-ups, which are skipped. The two mappings turn a
    // pop-up's corner into window coordinates: with the window at global (100, 50) and a pop-up at
    // (300, 200), it is painted at (200, 150). Later entries cover earlier ones, and parts beyond
    // the window's edge are cut off.
    for (QWidget *popup : popups)
        if (popup && popup->isVisible())
            p.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    return shot;
}

// The constructor builds the whole window. The pointers below are public because main uses them to
// open dialogs, menus and tips. The widgets and actions belong to their Qt parents, so nothing
// here deletes them. There is no Q_OBJECT macro, since the class declares no signals or slots of
// its own and connects lambdas and inherited slots.
class GalleryWindow : public QMainWindow
{
public:
    // The repository is used during construction to create the editors, and no reference to it is
    // stored in the window. main declares it before the window, so it is also destroyed after it.
    GalleryWindow(TDataModuleImages &images)
    {
        setWindowTitle(QStringLiteral("Zorvane gallery"));
        auto *central = new QWidget(this);
        auto *root = new QVBoxLayout(central);
        // Without margins and spacing the ribbon reaches the window's edges and the splitter
        // follows directly below it.
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        ribbon = new Ribbon(central);
        root->addWidget(ribbon);
        // Needs ribbon to be set, and leaves addMain set for main's screen tip.
        buildRibbon();

        auto *split = new QSplitter(central);
        auto *left = new QWidget(split);
        auto *leftLayout = new QVBoxLayout(left);
        layout = new FormLayoutControl(left);
        leftLayout->addWidget(layout, 1);
        auto *fieldsButton = new QPushButton(QStringLiteral("Show / hide fields..."), left);
        leftLayout->addWidget(fieldsButton, 0, Qt::AlignLeft);
        // Needs layout to be set, and fills in tabs, which the button's handler below passes on.
        buildForm(images);
        // The handler captures this, so it reads tabs and layout at the moment of the click and
        // not when the connection is made.
        connect(fieldsButton, &QPushButton::clicked, this, [this] {
            TCustomizeFieldVisibilityForm::ShowForLayoutControl(this, tabs, layout);
        });

        picture = new TPictureBox(split);
        // The box gets the pixels as well as their PNG form. samplePicture takes no input, so its
        // two calls give the same picture and the two arguments agree.
        picture->setPicture(samplePicture(), pngBytes(samplePicture()), "png");
        picture->setZoom(50);
        // Widgets created with the splitter as parent join it in order of creation, so index 0 is
        // the form and index 1 the picture. Extra width is shared 3 to 2: of 100 more pixels,
        // about 60 go to the form.
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
        root->addWidget(split, 1);
        setCentralWidget(central);
        // This size stays in force when main is given an unusable --size value. The default of
        // that option is the same 1180 by 720.
        resize(1180, 720);
    }

    Ribbon *ribbon = nullptr;
    // Kept as a member because main's arrange shows the screen tip of this action.
    QAction *addMain = nullptr;
    // main searches this control by element name to hide fields for the --fields dialog.
    FormLayoutControl *layout = nullptr;
    // The group that holds the form's pages. The field visibility dialog lists its fields starting
    // from here, both from the button and from --fields.
    FormLayoutGroup *tabs = nullptr;
    TPictureBox *picture = nullptr;

private:
    // Makes the window the owner, so a command created here lives as long as the window, however
    // many menus and buttons show it.
    QAction *act(const char *name, const QString &text, const QKeySequence &keys = {},
                 bool checkable = false)
    {
        return makeAction(this, name, text, keys, checkable);
    }

    // Works in three passes: bars and tabs, then groups with their commands, then the application
    // menu, the quick-access bar and the tab area. The last pass reuses actions and menus from the
    // second, so those used again are kept in local variables. Creating such a command a second
    // time would give a separate action, with its own checked and enabled state and the same
    // shortcut twice.
    void buildRibbon()
    {
        auto *tips = new ScreenTipRepository(this);
        tips->standardFooter = QStringLiteral("Press F1 for more help.");

        // The bars are made before the groups because addGroup takes one. Each of them is placed
        // in one group further down.
        RibbonBar *barActions =
            ribbon->addBar(QStringLiteral("BarActions"), QStringLiteral("Actions"));
        RibbonBar *barCurrentView =
            ribbon->addBar(QStringLiteral("BarCurrentView"), QStringLiteral("Current view"));
        RibbonBar *barSearch =
            ribbon->addBar(QStringLiteral("BarSearch"), QStringLiteral("Search"));
        RibbonBar *barPlayer =
            ribbon->addBar(QStringLiteral("BarPlayer"), QStringLiteral("Player"));
        RibbonBar *barSorting =
            ribbon->addBar(QStringLiteral("BarSorting"), QStringLiteral("Sorting"));
        RibbonBar *barView = ribbon->addBar(QStringLiteral("BarView"), QStringLiteral("View"));
        RibbonBar *barDicts =
            ribbon->addBar(QStringLiteral("BarDictionaries"), QStringLiteral("Dictionaries"));
        RibbonBar *barStats =
            ribbon->addBar(QStringLiteral("BarStatistics"), QStringLiteral("Statistics"));
        RibbonBar *barExport =
            ribbon->addBar(QStringLiteral("BarExport"), QStringLiteral("Export data"));
        RibbonBar *barPrint = ribbon->addBar(QStringLiteral("BarPrint"), QStringLiteral("Print"));
        RibbonBar *barDb = ribbon->addBar(QStringLiteral("BarDatabaseOperations"),
                                          QStringLiteral("Database operations"));
        RibbonBar *barLoans = ribbon->addBar(QStringLiteral("BarLoans"), QStringLiteral("Loans"));
        RibbonBar *barHelp = ribbon->addBar(QStringLiteral("BarHelp"), QStringLiteral("Help"));

        RibbonTab *general = ribbon->addTab(QStringLiteral("rtGeneral"), QStringLiteral("General"));
        RibbonTab *viewTab =
            ribbon->addTab(QStringLiteral("rtView"), QStringLiteral("View and dictionaries"));
        RibbonTab *reporting = ribbon->addTab(QStringLiteral("rtReportingAndExport"),
                                              QStringLiteral("Statistics and export"));
        RibbonTab *database =
            ribbon->addTab(QStringLiteral("rtDatabase"), QStringLiteral("Database management"));
        RibbonTab *loans =
            ribbon->addTab(QStringLiteral("rtLoanManager"), QStringLiteral("Loan manager"));
        RibbonTab *help = ribbon->addTab(QStringLiteral("rtHelp"), QStringLiteral("Help"));

        // General: actions, current view, search, player.
        RibbonGroup *actions = general->addGroup(barActions);
        // An ampersand in a caption marks the following letter as its keyboard access key; a
        // literal ampersand would have to be doubled.
        addMain = act("actAddMain", QStringLiteral("&Add music"), Qt::Key_Insert);
        // This is the one command given a tip in this function. arrange passes the same action to
        // showScreenTip, so the tip must be assigned to addMain itself.
        ScreenTipRepository::assign(
            addMain, tips->addTip(QStringLiteral("stAddMusic"), QStringLiteral("Add music"),
                                  QStringLiteral("Find an album online by barcode, catalogue "
                                                 "number, artist and title or an audio CD, "
                                                 "and add it to the collection.")));
        // The window is the parent because two places show this menu: the split button here and
        // the first entry of the application menu.
        auto *addMenu = new QMenu(this);
        addMenu->addSection(QStringLiteral("Add release"));
        addMenu->addAction(act("actAddMusic", QStringLiteral("Add by entering artist name"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+A"))));
        addMenu->addAction(act("actAddByBarcode", QStringLiteral("Add by entering barcode"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+B"))));
        addMenu->addAction(act("actAddByCDROM", QStringLiteral("Add by inserting CD"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+C"))));
        addMenu->addAction(act("actAddByCatalogNo", QStringLiteral("Add by entering catalog no"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+E"))));
        addMenu->addAction(act("actAddReleaseManually", QStringLiteral("Add manually"),
                               QKeySequence(QStringLiteral("Shift+Ins"))));
        addMenu->addSeparator();
        addMenu->addAction(act("actAddMP3",
                               QStringLiteral("Add digital files (MP3, FLAC, OGG, etc)"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+D"))));
        addMenu->addSeparator();
        // Held in a variable because the application menu lists the same action again, with a
        // description.
        QAction *import = act("actImport", QStringLiteral("Import data wizard..."), Qt::Key_F11);
        addMenu->addAction(import);
        actions->addSplitButton(addMain, addMenu);
        QAction *remove = act("actRemoveSelected", QStringLiteral("&Remove selected"),
                              QKeySequence(QStringLiteral("Ctrl+Del")));
        actions->addLargeButton(remove);
        actions->addSeparator();
        auto *editMenu = new QMenu(this);
        QAction *edit = act("actEditItem", QStringLiteral("&Edit item"), Qt::Key_F2);
        // The action on the button's main half is also the first entry of its drop-down, so both
        // trigger the same command.
        editMenu->addAction(edit);
        editMenu->addAction(act("actMultiEdit", QStringLiteral("Multi-edit selected items"),
                                QKeySequence(QStringLiteral("Shift+F2"))));
        QAction *duplicate = act("actDuplicate", QStringLiteral("Duplicate selected item(s)"));
        // A disabled action is greyed and cannot be triggered, by mouse or by shortcut.
        duplicate->setEnabled(false);
        editMenu->addAction(duplicate);
        actions->addSplitButton(edit, editMenu);

        RibbonGroup *current = general->addGroup(barCurrentView);
        // A QActionGroup is exclusive by default: checking one view unchecks the one that was
        // active, so the five buttons behave like radio buttons.
        auto *views = new QActionGroup(this);
        const std::pair<const char *, const char *> viewActions[] = {
            {"actThumbView", "&Thumbnails view"},
            {"actCardsView", "&Cards view"},
            {"actShelveView", "&Shelf view"},
            {"actAlbumTableView", "A&lbum view"},
            {"actTracksView", "T&racks view"}};
        // Qt numbers the function keys consecutively, so counting up gives Shift+F1 for the first
        // view, actThumbView, through Shift+F5 for the fifth, actTracksView. Changing the order of
        // the array therefore moves the shortcuts too.
        int key = Qt::Key_F1;
        for (const auto &[name, text] : viewActions) {
            QAction *a =
                act(name, QLatin1String(text), QKeySequence(Qt::SHIFT | Qt::Key(key++)), true);
            views->addAction(a);
            current->addLargeButton(a);
        }
        // An exclusive group starts with nothing checked, so one view has to be chosen here. The
        // array must not be empty for constFirst().
        views->actions().constFirst()->setChecked(true);

        RibbonGroup *search = general->addGroup(barSearch);
        search->addSmallButton(act("actToggleQuickSearch", QStringLiteral("Quick search"),
                                   QKeySequence(QStringLiteral("Ctrl+F")), true));
        search->addSmallButton(
            act("actQuickFilter", QStringLiteral("&Quick filter"), Qt::Key_F6, true));
        auto *statusMenu = new QMenu(this);
        statusMenu->addAction(act("actFilterStatusAll", QStringLiteral("&All")));
        statusMenu->addSection(QStringLiteral("Status"));
        // These entries are created by the menu from bare text, so unlike the commands made
        // through act they have no object name, icon or shortcut.
        for (const char *status : {"In collection", "Wanted", "Ordered", "Sold"})
            statusMenu->addAction(QLatin1String(status));
        QToolButton *statusButton = search->addSplitButton(
            act("actStatusFilter", QStringLiteral("Status")), statusMenu, false);
        // With InstantPopup a press anywhere on the button opens the menu and the button's own
        // action is not triggered. The action just supplies the caption and icon.
        statusButton->setPopupMode(QToolButton::InstantPopup);
        search->addSeparator();
        auto *searchBy = new QComboBox;
        searchBy->addItems(
            {QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Barcode")});
        // The combo box and the keyword field share one fixed width, so their contents do not
        // change the width of the group.
        searchBy->setFixedWidth(120);
        search->addWidget(searchBy, QStringLiteral("Search by"));
        auto *keyword = new QLineEdit;
        keyword->setPlaceholderText(QStringLiteral("Artist, title, barcode..."));
        keyword->setFixedWidth(120);
        search->addWidget(keyword, QStringLiteral("Keyword"));
        search->addSmallButton(act("actSearch", QStringLiteral("&Search")));
        search->addSeparator();
        search->addLargeButton(act("actShowAll", QStringLiteral("Show &all")));

        RibbonGroup *player = general->addGroup(barPlayer);
        QAction *play = act("actPlayerPlay", QStringLiteral("Play"));
        QAction *pause = act("actPlayerPause", QStringLiteral("Pause"));
        QAction *stop = act("actPlayerStop", QStringLiteral("Stop"));
        QAction *prev = act("actPlayerPrev", QStringLiteral("Previous"));
        QAction *next = act("actPlayerNext", QStringLiteral("Next"));
        // The same five actions come back in the tab area at the end of this function, there with
        // the previous-track button first.
        for (QAction *a : {play, pause, stop, prev, next})
            player->addSmallButton(a);
        player->addSmallButton(
            act("actAddToPlaylist", QStringLiteral("Add to playlist"), Qt::Key_F4));
        player->addLargeButton(
            act("actShowPlaylist", QStringLiteral("Show playlist"), Qt::Key_F12, true));

        // View and dictionaries.
        RibbonGroup *sorting = viewTab->addGroup(barSorting);
        sorting->addLargeButton(act("actSort", QStringLiteral("&Sort data"), Qt::Key_F3));
        sorting->addSmallButton(act("actSortAsc", QStringLiteral("Sort ascending")));
        sorting->addSmallButton(act("actSortDesc", QStringLiteral("Sort descending")));
        sorting->addSmallButton(act("actClearSorting", QStringLiteral("&Clear sorting")));
        RibbonGroup *viewGroup = viewTab->addGroup(barView);
        viewGroup->addLargeButton(act("actRefresh", QStringLiteral("&Refresh"), Qt::Key_F5));
        viewGroup->addSeparator();
        viewGroup->addSmallButton(act("actThumbSize", QStringLiteral("Thumbnail size")));
        viewGroup->addSmallButton(
            act("actRegenerateThumbnails", QStringLiteral("Regenerate thumbnails")));
        viewGroup->addSmallButton(
            act("actCustomizeColumns", QStringLiteral("Customize columns"), Qt::Key_F9));
        RibbonGroup *dicts = viewTab->addGroup(barDicts);
        const std::pair<const char *, const char *> dictActions[] = {
            {"actEditMediaTypes", "&Media types"}, {"actEditGenres", "&Genres"},
            {"actEditConditions", "&Conditions"},  {"actEditPackaging", "&Packaging"},
            {"actEditStatuses", "&Statuses"},      {"actEditChannels", "Channels"},
            {"actEditInstruments", "Instruments"}};
        // These actions are shown in one place, so no variable keeps them; the window owns them.
        for (const auto &[name, text] : dictActions)
            dicts->addSmallButton(act(name, QLatin1String(text)));

        // Statistics and export.
        QAction *stats = act("actShowStats", QStringLiteral("Statistics"), Qt::Key_F8);
        // The group is not kept, since it gets this one button. The action is, because the
        // application menu and the quick-access bar show it too.
        reporting->addGroup(barStats)->addLargeButton(stats);
        RibbonGroup *exportGroup = reporting->addGroup(barExport);
        auto *exportMenu = new QMenu(this);
        exportMenu->addSection(QStringLiteral("Export all data in current view to"));
        const std::pair<const char *, const char *> exports[] = {
            {"actExportToHTML", "HTML"}, {"actExportToExcel", "Excel"},
            {"actExportToPDF", "PDF"},   {"actExportToText", "Text file"},
            {"actExportToCSV", "CSV"},   {"actExportToXML", "XML"}};
        // One action per format serves both the ribbon button and the entry in exportMenu, which
        // is later hung under the application menu.
        for (const auto &[name, text] : exports) {
            QAction *a = act(name, QLatin1String(text));
            exportGroup->addLargeButton(a);
            exportMenu->addAction(a);
        }
        RibbonGroup *printGroup = reporting->addGroup(barPrint);
        QAction *print =
            act("actPrint", QStringLiteral("&Print"), QKeySequence(QStringLiteral("Ctrl+P")));
        QAction *quickPrint = act("actQuickPrint", QStringLiteral("&Quick print"));
        QAction *preview = act("actPrintPreview", QStringLiteral("Print p&review"),
                               QKeySequence(QStringLiteral("Ctrl+Alt+P")));
        printGroup->addLargeButton(print);
        printGroup->addLargeButton(quickPrint);
        printGroup->addSeparator();
        printGroup->addLargeButton(preview);
        // This menu has no button in the group; the application menu attaches it to the print
        // preview entry.
        auto *printMenu = new QMenu(this);
        printMenu->addSection(QStringLiteral("Print current view"));
        printMenu->addActions({print, quickPrint, preview});

        // Database management.
        RibbonGroup *db = database->addGroup(barDb);
        // New and Open use Qt's standard keys, which follow the platform's own bindings, while the
        // other shortcuts in this function are fixed combinations.
        QAction *newDb = act("actNewDatabase", QStringLiteral("New database"), QKeySequence::New);
        QAction *openDb =
            act("actOpenDatabase", QStringLiteral("Open database"), QKeySequence::Open);
        QAction *saveAs = act("actSaveDatabaseAs", QStringLiteral("Save database as..."),
                              QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        db->addLargeButton(newDb);
        db->addSeparator();
        auto *recent = new QMenu(this);
        // The open command heads its own drop-down, above the recent files. The path below it is a
        // sample entry with nothing connected to it.
        recent->addAction(openDb);
        recent->addSection(QStringLiteral("Recent files"));
        recent->addAction(QStringLiteral("/music/catalogue.zrv"));
        db->addSplitButton(openDb, recent);
        db->addLargeButton(saveAs);
        db->addSeparator();
        // Used twice: as the drop-down of the cover button and as a submenu of dbMenu.
        auto *covers = new QMenu(this);
        covers->addAction(act("actDownloadCoverImagesForSelection",
                              QStringLiteral("Download cover images for selected record(s)")));
        covers->addAction(act("actDownloadCoverImagesForAllRecords",
                              QStringLiteral("Download cover images for all record(s)")));
        QAction *coversAction =
            act("btnUpdateCoverImages", QStringLiteral("Download cover images"));
        QToolButton *coverButton = db->addSplitButton(coversAction, covers);
        coverButton->setPopupMode(QToolButton::InstantPopup);
        db->addSeparator();
        QAction *splitMerge =
            act("actDBSplitMerge", QStringLiteral("Copy / move data between databases"));
        QAction *duplicates = act("actFindDuplicates", QStringLiteral("Find duplicates"));
        QAction *vacuum = act("actVacuumDB", QStringLiteral("Optimize database"));
        for (QAction *a : {splitMerge, duplicates, vacuum})
            db->addSmallButton(a);
        // Gathers the maintenance commands for the application menu. It repeats the actions of the
        // ribbon group, so they keep one state in both places.
        auto *dbMenu = new QMenu(this);
        dbMenu->addActions({duplicates, splitMerge});
        dbMenu->addSeparator();
        // addMenu returns the submenu's own action. covers was created without a title, so the
        // entry would have no text if it were not set here.
        dbMenu->addMenu(covers)->setText(QStringLiteral("Download cover images"));
        dbMenu->addSeparator();
        dbMenu->addAction(vacuum);

        // Loans and help.
        RibbonGroup *loanGroup = loans->addGroup(barLoans);
        loanGroup->addLargeButton(act("actEditFriends", QStringLiteral("Edit friends list")));
        QAction *loanManager = act("actLoanManager", QStringLiteral("Loan manager"), Qt::Key_F7);
        loanGroup->addLargeButton(loanManager);
        loanGroup->addSeparator();
        loanGroup->addLargeButton(act("actLoanSelected", QStringLiteral("Loan selected")));
        RibbonGroup *helpGroup = help->addGroup(barHelp);
        helpGroup->addLargeButton(act("actHelp", QStringLiteral("Launch Help"), Qt::Key_F1));
        QAction *about = act("actAbout", QStringLiteral("About this program"));
        helpGroup->addLargeButton(about);

        // The application menu, the quick-access bar and the player in the tab area.
        QAction *options = act("actOptions", QStringLiteral("Advanced options"));
        QAction *backup = act("actBackupSettings", QStringLiteral("Backup settings"));
        QAction *exitAction =
            act("actExit", QStringLiteral("E&xit"), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
        // Exit is the one command connected to a handler in this function. In an interactive run,
        // closing the last main window also ends the event loop, by Qt's default.
        connect(exitAction, &QAction::triggered, this, &QWidget::close);
        // The entries below appear in the order of the calls. Most reuse actions from the ribbon,
        // so the menu has to be filled after the groups.
        RibbonApplicationMenu *menu = ribbon->applicationMenu();
        menu->addSplitItem(addMain, addMenu,
                           QStringLiteral("Add album with data fetched from the internet"));
        menu->addSeparator();
        menu->addItem(newDb, QStringLiteral("Create an empty catalogue file."));
        menu->addItem(openDb, QStringLiteral("Open another catalogue file."));
        menu->addItem(saveAs);
        // This action exists to label the entry; the commands themselves sit in dbMenu. The export
        // entry below is built in the same way.
        menu->addMenuItem(act("btnDatabaseMgmt", QStringLiteral("Database management")), dbMenu);
        menu->addSeparator();
        menu->addItem(import, QStringLiteral("Import data from another program."));
        menu->addMenuItem(act("btnExportTo", QStringLiteral("Export to...")), exportMenu);
        menu->addSeparator();
        menu->addSplitItem(preview, printMenu);
        menu->addItem(loanManager);
        menu->addItem(stats);
        menu->addSeparator();
        menu->addItem(options);
        menu->addItem(backup);
        menu->addSeparator();
        menu->addItem(exitAction);
        // Options and exit are listed as ordinary entries and again in the footer, as the same two
        // actions.
        menu->addFooterAction(options);
        menu->addFooterAction(exitAction);

        ribbon->addQuickAccessAction(options);
        ribbon->addQuickAccessAction(stats);
        ribbon->addQuickAccessAction(preview);
        ribbon->addQuickAccessAction(about);
        // addTabAreaAction returns the button it made, which is switched to its icon alone so the
        // five buttons take little room beside the tabs.
        for (QAction *a : {prev, play, pause, stop, next})
            ribbon->addTabAreaAction(a)->setToolButtonStyle(Qt::ToolButtonIconOnly);
        ribbon->setHelpButtonVisible(true);
        // Takes the whole ribbon, so it is called after the last group has been added.
        TdxRibbonHelper::SyncGroupCaptions(*ribbon);
    }

    void buildForm(TDataModuleImages &images)
    {
        // Its child groups become the pages: General, Purchase, File and web, and Custom fields.
        // The group itself has an empty caption.
        tabs = layout->root()->addGroup(QStringLiteral("lgTabs"), QString(),
                                        FormLayoutGroup::Kind::Tabbed);
        // The editors are created without a parent. Each one is handed to addItem below, either at
        // once or after a sample value has been set.
        const auto editor = [](TEditRepositoryItem *item) { return item->CreateEditor(nullptr); };

        FormLayoutGroup *general =
            tabs->addGroup(QStringLiteral("lgGeneral"), QStringLiteral("General"));
        FormLayoutGroup *release =
            general->addGroup(QStringLiteral("gbRelease"), QStringLiteral("Release"));
        // The repository returns a general editor pointer, so setting a value needs the concrete
        // type. static_cast checks nothing at run time: the type written here must match what this
        // repository item creates, and has to change together with it. The same holds for the
        // other casts in this function.
        auto *artist = static_cast<TokenEdit *>(editor(images.repArtists));
        artist->setTokens({QStringLiteral("Miles Davis"), QStringLiteral("John Coltrane")});
        release->addItem(QStringLiteral("liArtist"), QStringLiteral("Artist"), artist);
        auto *title = new QLineEdit(QStringLiteral("Kind of Blue"));
        release->addItem(QStringLiteral("liTitle"), QStringLiteral("Title"), title);
        auto *media = static_cast<ComboButtonEdit *>(editor(images.repMediaTypes));
        media->setText(QStringLiteral("CD"));
        release->addItem(QStringLiteral("liMediaType"), QStringLiteral("Media type"), media);
        auto *genre = static_cast<ComboButtonEdit *>(editor(images.repGenres));
        genre->setText(QStringLiteral("Jazz"));
        release->addItem(QStringLiteral("liGenre"), QStringLiteral("Genre"), genre);
        auto *styles = static_cast<TokenEdit *>(editor(images.repStyles));
        styles->setTokens({QStringLiteral("Modal"), QStringLiteral("Cool Jazz")});
        release->addItem(QStringLiteral("liStyles"), QStringLiteral("Styles"), styles);
        auto *country = static_cast<QComboBox *>(editor(images.repCountries));
        // The value is set through the repository item's static helper and not by the combo box's
        // own text or index calls.
        TEditRepositoryImageComboItem::SetEditorValue(country, QStringLiteral("US"));
        release->addItem(QStringLiteral("liCountry"), QStringLiteral("Country"), country);
        // An unnamed horizontal group puts the rating and the number side by side. The date goes
        // to release again and so starts a new row.
        FormLayoutGroup *row = release->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
        auto *rating = static_cast<RatingEdit *>(editor(images.repRatingControl));
        rating->setValue(4.5);
        row->addItem(QStringLiteral("liRating"), QStringLiteral("Rating"), rating);
        auto *no = editor(images.repNo);
        row->addItem(QStringLiteral("liNo"), QStringLiteral("No"), no);
        auto *added = static_cast<DateTimeEditor *>(editor(images.repDateTimeEdit));
        // A fixed time, unlike the current one, gives the same text in each screenshot.
        added->setValue(QDateTime(QDate(2024, 3, 5), QTime(18, 30)));
        release->addItem(QStringLiteral("liAdded"), QStringLiteral("Date added"), added);
        auto *spars = static_cast<ComboButtonEdit *>(editor(images.repSpars));
        spars->setText(QStringLiteral("ADD"));
        release->addItem(QStringLiteral("liSpars"), QStringLiteral("SPARS"), spars);
        general->addStretch();

        FormLayoutGroup *purchase =
            tabs->addGroup(QStringLiteral("lgPurchase"), QStringLiteral("Purchase"));
        // The first argument of addItem is the name that findElement looks for. main hides
        // liSpars, liStore, liPrice and liCustom4 in this way; after a rename here its lookup
        // would find nothing, and the field would stay visible without a message.
        purchase->addItem(QStringLiteral("liStore"), QStringLiteral("Store"), new QLineEdit);
        purchase->addItem(QStringLiteral("liPrice"), QStringLiteral("Price"),
                          editor(images.edUsersCurrency));
        purchase->addItem(QStringLiteral("liOwner"), QStringLiteral("Owner"),
                          editor(images.repFriends));
        purchase->addItem(QStringLiteral("liCondition"), QStringLiteral("Condition"),
                          editor(images.repConditions));
        purchase->addStretch();

        FormLayoutGroup *web =
            tabs->addGroup(QStringLiteral("lgWeb"), QStringLiteral("File and web"));
        auto *asin = static_cast<ButtonEdit *>(editor(images.repASIN));
        asin->setText(QStringLiteral("B000002ADT"));
        web->addItem(QStringLiteral("liASIN"), QStringLiteral("ASIN"), asin);
        web->addItem(QStringLiteral("liDiscogs"), QStringLiteral("Discogs id"),
                     editor(images.repDiscogs));
        web->addItem(QStringLiteral("liMusicBrainz"), QStringLiteral("MusicBrainz id"),
                     editor(images.repMusicBrainz));
        auto *folder = static_cast<ButtonEdit *>(editor(images.repSelectFolder));
        folder->setText(QStringLiteral("/music/Miles Davis"));
        web->addItem(QStringLiteral("liFolder"), QStringLiteral("Folder"), folder);
        web->addStretch();

        FormLayoutGroup *custom =
            tabs->addGroup(QStringLiteral("lgCustom"), QStringLiteral("Custom fields"));
        // The order must follow the type numbers that GetCustomFieldRepositoryItem takes, because
        // one index picks both the caption and the editor.
        const char *const names[] = {"Text", "Number", "Float", "Currency", "Boolean"};
        // Names count from 1 and types from 0: type 3 gives the element liCustom4 with the caption
        // "Custom Currency". The limit of 5 is the length of names and must change with it.
        for (int type = 0; type < 5; ++type)
            custom->addItem(QStringLiteral("liCustom%1").arg(type + 1),
                            QStringLiteral("Custom %1").arg(QLatin1String(names[type])),
                            editor(images.GetCustomFieldRepositoryItem(type)));
        custom->addItem(QStringLiteral("liDataType"), QStringLiteral("Data type"),
                        editor(images.cbCustomDataTypes));
        custom->addItem(QStringLiteral("liProvider"), QStringLiteral("Data provider"),
                        editor(images.repDataProviders));
        custom->addItem(QStringLiteral("liSearchMedia"), QStringLiteral("Search media"),
                        editor(images.repServicesMediaTypes));
        custom->addStretch();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before any widget, pixmap or icon is made, so it comes
    // first.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // The last argument is the default, which value() returns when the option is absent, while
    // isSet() stays false. That is why --switch-theme, which has no default, is tested with
    // isSet() before use.
    const QCommandLineOption themeOpt(QStringLiteral("theme"),
                                      QStringLiteral("Theme index 0 to 17."), QStringLiteral("N"),
                                      QStringLiteral("4"));
    const QCommandLineOption accentOpt(QStringLiteral("accent"),
                                       QStringLiteral("Accent index 0 to 4."), QStringLiteral("N"),
                                       QStringLiteral("0"));
    const QCommandLineOption switchOpt(
        QStringLiteral("switch-theme"),
        QStringLiteral("Switch to this theme once the window shows, as the options window does."),
        QStringLiteral("N"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"),
                                     QStringLiteral("Window size, width x height."),
                                     QStringLiteral("WxH"), QStringLiteral("1180x720"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"),
                                     QStringLiteral("Grab the window into a PNG file and exit."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption viewerOpt(QStringLiteral("viewer"),
                                       QStringLiteral("Show the picture viewer."));
    const QCommandLineOption fieldsOpt(QStringLiteral("fields"),
                                       QStringLiteral("Show the field visibility dialog."));
    const QCommandLineOption menuOpt(QStringLiteral("menu"),
                                     QStringLiteral("Open the application menu."));
    const QCommandLineOption openGroupOpt(
        QStringLiteral("open-group"),
        QStringLiteral("Open the drop-down of this group when the window is too narrow for it."),
        QStringLiteral("CAPTION"));
    const QCommandLineOption focusOpt(QStringLiteral("focus"),
                                      QStringLiteral("Put the keyboard focus on a ribbon button."));
    const QCommandLineOption noTipOpt(QStringLiteral("no-tip"),
                                      QStringLiteral("Show no screen tip."));
    const QCommandLineOption desktopIconsOpt(
        QStringLiteral("desktop-icons"),
        QStringLiteral("Prefer the desktop's icon theme (screenshots otherwise use the "
                       "program's own icons, so they look alike everywhere)."));
    parser.addOptions({themeOpt, accentOpt, switchOpt, sizeOpt, shotOpt, viewerOpt, fieldsOpt,
                       menuOpt, openGroupOpt, focusOpt, noTipOpt, desktopIconsOpt});
    // process() ends the program itself after --help or an unknown option, so the code below runs
    // with options that were recognised.
    parser.process(app);

    const bool shooting = parser.isSet(shotOpt);
    // True for an interactive run, false for a plain screenshot and true again for a screenshot
    // with --desktop-icons. It has to be set before the window is built, since makeAction fetches
    // the icons then.
    ActionIcons::setUseDesktopTheme(!shooting || parser.isSet(desktopIconsOpt));
    QApplication::setWindowIcon(ActionIcons::applicationIcon());
    // The gallery's ribbon shows the main window's commands with their icons.
    RegisterMainActionIcons();
    LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    CreateStylesModule();
    // A local of main declared before the window, so it outlives it: locals are destroyed in
    // reverse order.
    TDataModuleImages images;

    GalleryWindow window(images);
    // The separator is a small x. A value such as "1180X720" stays in one part and is ignored, as
    // is a zero, negative or non-numeric side, for which toInt gives no positive number.
    const QStringList size = parser.value(sizeOpt).split(QLatin1Char('x'));
    if (size.size() == 2 && size.at(0).toInt() > 0 && size.at(1).toInt() > 0)
        window.resize(size.at(0).toInt(), size.at(1).toInt());
    // Applied before show(), so the window first appears in the chosen theme. Text that is not a
    // number becomes index 0.
    ApplyTheme(window.ribbon, parser.value(themeOpt).toInt(), parser.value(accentOpt).toInt());
    window.show();
    window.activateWindow();

    // The window to grab in place of the gallery; while it is set, arrange shows no screen tip.
    // With both --fields and --viewer, the viewer is assigned last and is the one grabbed.
    QWidget *dialog = nullptr;
    // Declared outside the block because the dialog is given its address, which must stay valid
    // while the event loop runs.
    TVisibilityNodeList fieldItems;
    if (parser.isSet(fieldsOpt)) {
        // A few fields hidden, so both lists have something to show.
        for (const char *name : {"liSpars", "liStore", "liPrice", "liCustom4"})
            if (FormLayoutElement *e = window.layout->findElement(QLatin1String(name)))
                e->setVisible(false);
        // Built after the fields above were hidden, so the list is drawn from the form in that
        // state.
        fieldItems = TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(window.tabs);
        auto *form = TAbstractLayoutForm::Create<TCustomizeFieldVisibilityForm>(&window);
        // The dialog deletes itself when closed, so no code here does. If it is still open at the
        // end, its parent window deletes it.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->SetItems(&fieldItems);
        form->show();
        dialog = form;
    }
    TShowPictureForm *viewer = nullptr;
    if (parser.isSet(viewerOpt)) {
        viewer = new TShowPictureForm(&window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        // The viewer receives the encoded PNG bytes in a QVariant, not a ready image.
        viewer->AssignPicture(QVariant(pngBytes(samplePicture())));
        viewer->show();
        dialog = viewer;
    }

    // What the window shows once it is up: a theme switch, the keyboard focus on the first
    // ribbon button, the application menu or a screen tip.
    QList<QWidget *> openPopups;
    // Both exist whether or not they are open, since grabWithPopups leaves out the hidden ones.
    // The menu comes second and is painted over the tip.
    const QList<QWidget *> popups{window.ribbon->screenTipPopup(),
                                  window.ribbon->applicationMenu()};
    // Captures main's locals by reference, which is valid because it runs from a timer while main
    // is still inside app.exec(). The theme switch comes first, so the focus and the pop-ups are
    // set up under the new theme.
    const auto arrange = [&] {
        if (parser.isSet(switchOpt))
            ApplyTheme(window.ribbon, parser.value(switchOpt).toInt(),
                       parser.value(accentOpt).toInt());
        if (parser.isSet(focusOpt)) {
            const QList<QWidget *> chain = window.ribbon->focusChain();
            // The tab reason marks this as keyboard focus; many widgets and styles draw a focus
            // frame just for that case. An empty chain leaves the focus where it was.
            if (!chain.isEmpty())
                chain.constFirst()->setFocus(Qt::TabFocusReason);
        }
        if (parser.isSet(openGroupOpt))
            for (RibbonGroup *group : window.ribbon->currentTab()->groups())
                if (group->caption() == parser.value(openGroupOpt)) {
                    // The search covers the groups of the current tab, by exact caption, so a
                    // group on another tab is not opened.
                    group->showPopup();
                    // Remembered for the screenshot, as this pop-up is not in the fixed list. A
                    // non-empty list also keeps the screen tip from showing.
                    openPopups.append(group->popup());
                }
        if (parser.isSet(menuOpt)) {
            QToolButton *button = window.ribbon->applicationButton();
            // The point (0, height) is the button's lower left corner, so the menu opens directly
            // below it.
            window.ribbon->applicationMenu()->popupAt(
                button->mapToGlobal(QPoint(0, button->height())));
        } else if (!dialog && !parser.isSet(noTipOpt) && !parser.isSet(focusOpt) &&
                   openPopups.isEmpty()) {
            // Reached when nothing else is being shown: no menu, dialog, focus or open group was
            // asked for, and tips are not turned off.
            window.ribbon->showScreenTip(window.addMain);
        }
    };

    if (!shooting) {
        // The delay lets the window appear first, since pop-ups are placed from its position on
        // the screen. With the window as context, the call is dropped if the window is destroyed
        // earlier.
        QTimer::singleShot(300, &window, arrange);
        return app.exec();
    }

    const QString path = parser.value(shotOpt);
    int result = 0;
    // The screenshot takes two waits: 500 ms for the window to appear, then 400 ms after arrange
    // for the theme and pop-ups to be painted. Without the second wait the grab, which may read
    // the real screen, could catch them half drawn.
    QTimer::singleShot(500, &window, [&] {
        arrange();
        QTimer::singleShot(400, &window, [&] {
            // A dialog is grabbed alone. Otherwise the group pop-ups come first in the joined
            // list, so the tip and the menu are painted over them.
            const QImage shot =
                dialog ? dialog->grab().toImage() : grabWithPopups(&window, openPopups + popups);
            if (!shot.save(path, "PNG")) {
                std::fprintf(stderr, "zrv-gallery: cannot write %s\n", qPrintable(path));
                // Stored in main's variable, because the timer callback cannot return an exit
                // code.
                result = 1;
            }
            if (dialog)
                dialog->close();
            app.quit();
        });
    });
    // Blocks until the inner callback calls quit(). The exit code comes from result, so a failed
    // save gives 1 although the event loop ended normally.
    app.exec();
    FreeStylesModule();
    return result;
}
