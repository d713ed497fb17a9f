// The command icons: every command of the main window has one, the program's own light and
// dark sets hold every icon the table names, the set follows the theme's background, the
// pixmaps the build drew from the sets are what the SVGs give, and the program has an icon
// of its own.

#include "database/ui/uDxClassHelpers.h"
#include "mainwindow/uMainActions.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/RibbonTheme.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// Checks the icons ActionIcons hands out for command names against the program's light and dark
// sets and against Qt's own theme lookup. initTestCase comes first: it rules out the desktop's
// theme and registers the main window's commands, and the tests then read that table through
// actionNames and iconName. The theme in use is state of the whole process, changed by
// setDarkBackground, ApplyTheme and QIcon::setThemeName, so the tests that compare pixels choose
// it before they draw. Pictures are judged by two helpers, inkLightness for "draws something, dark
// or light" and channelDifference for "the same pixels". Loops over many icons collect their
// faults in a list, so that one run names more than the first.
class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows this name and calls it once before the tests; if a check in it fails, the
    // tests are not run.
    void initTestCase();
    void everyCommandHasAnIcon();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row it adds.
    void bundledSetsHoldEveryIcon_data();
    void bundledSetsHoldEveryIcon();
    void iconsFollowTheBackground();
    void namedActionsGetTheirIcons();
    void prerenderedPixmapsMatchTheSvgs_data();
    void prerenderedPixmapsMatchTheSvgs();
    void otherThemesAndSizesDrawAsBefore();
};

namespace {

// The main window's commands.
const char *const kMainWindowActions[] = {"actAddMain",
                                          "actAddMusic",
                                          "actAddByBarcode",
                                          "actAddByCatalogNo",
                                          "actAddByCDROM",
                                          "actAddReleaseManually",
                                          "actAddManually",
                                          "actAddMP3",
                                          "actImport",
                                          "actEditItem",
                                          "actMultiEdit",
                                          "actDuplicate",
                                          "actRemoveSelected",
                                          "actLoanSelected",
                                          "actRegenerateThumbnails",
                                          "actRefresh",
                                          "actOpenFolderPathInWinExporer",
                                          "actCopySelectedCell",
                                          "actCopySelectedRows",
                                          "actOptions",
                                          "actEditMediaTypes",
                                          "actEditGenres",
                                          "actEditConditions",
                                          "actEditPackaging",
                                          "actEditStatuses",
                                          "actEditChannels",
                                          "actEditInstruments",
                                          "actThumbView",
                                          "actCardsView",
                                          "actShelveView",
                                          "actAlbumTableView",
                                          "actTracksView",
                                          "actThumbSize",
                                          "actDetailPanelBottom",
                                          "actDetailPanelRight",
                                          "actDetailPanelTop",
                                          "actQuickFilter",
                                          "actToggleQuickSearch",
                                          "actStatusFilter",
                                          "actFilterStatusAll",
                                          "actFilterStatusOther",
                                          "actSearch",
                                          "actShowAll",
                                          "actAdvancedSearch",
                                          "actSort",
                                          "actSortAsc",
                                          "actSortDesc",
                                          "actClearSorting",
                                          "actCustomizeColumns",
                                          "actApplyBestFit",
                                          "actExpandAll",
                                          "actCollapseAll",
                                          "actToggleGridEditMode",
                                          "actSelectAll",
                                          "actClearSelection",
                                          "actVGFilter",
                                          "actVGCustomize",
                                          "actNewDatabase",
                                          "actOpenDatabase",
                                          "actSaveDatabase",
                                          "actSaveDatabaseAs",
                                          "actVacuumDB",
                                          "actDownloadCoverImagesForSelection",
                                          "actDownloadCoverImagesForAllRecords",
                                          "actDBSplitMerge",
                                          "actFindDuplicates",
                                          "actExecSQL",
                                          "actExportToHTML",
                                          "actExportToExcel",
                                          "actExportToPDF",
                                          "actExportToText",
                                          "actExportToXML",
                                          "actExportToCSV",
                                          "actPrint",
                                          "actQuickPrint",
                                          "actPrintPreview",
                                          "actBackupSettings",
                                          "actShowStats",
                                          "actLoanManager",
                                          "actEditFriends",
                                          "actHelp",
                                          "actAbout",
                                          "actToggleDebug",
                                          "actExit",
                                          "actPlayerPlay",
                                          "actPlayerPause",
                                          "actPlayerStop",
                                          "actPlayerNext",
                                          "actPlayerPrev",
                                          "actAddToPlaylist",
                                          "actShowPlaylist",
                                          "actShufflePlaylist",
                                          "actRepeatPlaylist",
                                          "actPlPlay",
                                          "actPlMoveUp",
                                          "actPlMoveDown",
                                          "actPlRemove",
                                          "actPlSave",
                                          "actPlLoad"};

// The mean lightness of the icon's opaque pixels; -1 when it draws nothing.
int inkLightness(const QIcon &icon, int size)
{
    // Without a pixmap the image has no rows, the loops do not run and the result is -1, the same
    // as for a fully transparent picture.
    const QImage image =
        icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only pixels more than half opaque count, so the soft edges of a glyph do not shift
            // the mean. Lightness runs from 0 (black) to 255 (white).
            if (c.alpha() > 128) {
                sum += c.lightness();
                ++count;
            }
        }
    // Whole-number division drops the fraction: two counted pixels of 40 and 61 give 101 / 2 = 50.
    // The test of count also keeps an empty picture from dividing by zero.
    return count ? int(sum / count) : -1;
}

// The largest difference of one channel between two pixmaps (premultiplied); -1 when
// their sizes differ.
int channelDifference(const QPixmap &a, const QPixmap &b)
{
    // The loops below walk both images with the measures of the first, so unequal sizes must leave
    // here. Two null pixmaps have equal sizes and give 0, which is why
    // prerenderedPixmapsMatchTheSvgs checks the size of its pixmap before it compares.
    if (a.size() != b.size())
        return -1;
    // Premultiplied colours make every fully transparent pixel 0 in all channels, so a colour
    // hidden under zero alpha does not count as a difference.
    const QImage x = a.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const uchar *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const uchar *>(y.constScanLine(row));
        // Both images now hold four bytes a pixel, so width * 4 covers the alpha and the three
        // colours of a row and leaves out any padding behind it. Bytes of 200 and 197 raise the
        // result to at least 3.
        for (int i = 0; i < x.width() * 4; ++i)
            most = std::max(most, std::abs(int(p[i]) - int(q[i])));
    }
    return most;
}

// One action for each icon name of the table.
QMap<QString, QString> actionPerIcon()
{
    QMap<QString, QString> actions;
    // Inserting under a key that is already there replaces its value, so when several commands
    // share an icon the last one listed stands for it and the icon is compared once instead of
    // once per command.
    for (const QString &action : ActionIcons::actionNames())
        actions.insert(ActionIcons::iconName(action), action);
    return actions;
}

} // namespace

// Both calls come before any lookup: the first fixes which sets the icons come from, the second
// fills in the commands the other tests ask about.
void TestIcons::initTestCase()
{
    // The program's own sets only, whatever desktop runs the test.
    ActionIcons::setUseDesktopTheme(false);
    // The main window's commands, as the window hands them in when it is made.
    RegisterMainActionIcons();
    const QString folder = ActionIcons::bundledIconsFolder();
    // Checked here because every later test draws from these folders; a missing copy is then
    // reported once, with its path, and not as a long list of blank icons.
    QVERIFY2(QFileInfo::exists(folder + u"/zorvane/index.theme"_s),
             qPrintable(folder + u": the icons were not copied beside the program"_s));
    QVERIFY(QFileInfo::exists(folder + u"/zorvane-dark/index.theme"_s));
}

void TestIcons::everyCommandHasAnIcon()
{
    // Names without an icon are gathered first and reported together, so one run shows the whole
    // gap.
    QStringList missing;
    for (const char *name : kMainWindowActions)
        if (ActionIcons::iconName(QLatin1String(name)).isEmpty())
            missing.append(QLatin1String(name));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
    // Pins the length of kMainWindowActions, so adding or removing a name there means changing
    // this number as well.
    QCOMPARE(int(std::size(kMainWindowActions)), 99);
    QVERIFY(ActionIcons::iconName(u"actNoSuchCommand"_s).isEmpty());
    QVERIFY(ActionIcons::icon(u"actNoSuchCommand"_s).isNull());
    QVERIFY(!ActionIcons::applicationIcon().isNull());
}

void TestIcons::bundledSetsHoldEveryIcon_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestIcons::bundledSetsHoldEveryIcon()
{
    QFETCH(bool, dark);
    ActionIcons::setDarkBackground(dark);
    // Makes sure the switch took effect; otherwise both rows could draw from one set and the other
    // would go unchecked.
    QCOMPARE(QIcon::themeName(), ActionIcons::bundledThemeName(dark));
    QStringList blank;
    for (const QString &name : ActionIcons::actionNames()) {
        // An icon object can exist and still paint nothing, so being non-null is not enough: it
        // must also leave some ink at each size.
        const QIcon icon = ActionIcons::icon(name);
        // Both sizes the ribbon draws: small buttons and large ones.
        for (int size : {16, 32})
            if (icon.isNull() || inkLightness(icon, size) < 0)
                blank.append(u"%1 (%2) at %3"_s.arg(name, ActionIcons::iconName(name)).arg(size));
    }
    QVERIFY2(blank.isEmpty(), qPrintable(blank.join(u", "_s)));
}

void TestIcons::iconsFollowTheBackground()
{
    // An icon made while the theme is light turns light itself when the theme turns dark,
    // so glyphs never vanish on the black ribbon.
    ApplyTheme(nullptr, 8, 0); // white
    // This one QIcon object is kept through all three themes below. Asking for a new icon after
    // each ApplyTheme would not show that icons already handed out change too.
    const QIcon play = ActionIcons::icon(u"actPlayerPlay"_s);
    const int onLight = inkLightness(play, 22);
    // The lower bound matters because -1, an icon that draws nothing, would also pass as "below
    // 100".
    QVERIFY(onLight >= 0 && onLight < 100);
    ApplyTheme(nullptr, 0, 0); // black
    QCOMPARE(QIcon::themeName(), ActionIcons::bundledThemeName(true));
    const int onDark = inkLightness(play, 22);
    // The gap between below 100 on light and above 150 on dark means a small change of shade
    // cannot pass for a change of set.
    QVERIFY2(onDark > 150, qPrintable(QString::number(onDark)));
    ApplyTheme(nullptr, 4, 0);
    // Back on a theme with a light background the same icon must give exactly the first value
    // again, so a pixmap kept from the dark set must not be served here.
    QCOMPARE(inkLightness(play, 22), onLight);
}

void TestIcons::namedActionsGetTheirIcons()
{
    // Parent of the three actions: assignIcons is given only this object and finds them by their
    // object names, and it deletes them when the test ends.
    QObject owner;
    auto *play = new QAction(u"Play"_s, &owner);
    play->setObjectName(u"actPlayerPlay"_s);
    auto *unknown = new QAction(u"Other"_s, &owner);
    unknown->setObjectName(u"actSomethingElse"_s);
    auto *own = new QAction(u"Own"_s, &owner);
    own->setObjectName(u"actExit"_s);
    QPixmap mark(8, 8);
    mark.fill(Qt::red);
    // Set before assignIcons runs, on an action whose name the table does know, so that only the
    // icon already there can keep the table's icon away.
    own->setIcon(QIcon(mark));
    ActionIcons::assignIcons(&owner);
    QVERIFY(!play->icon().isNull());
    QCOMPARE(play->icon().name(), u"media-playback-start"_s);
    QVERIFY(unknown->icon().isNull());
    // An icon made from a pixmap has no theme name. An empty name therefore shows that the red
    // mark is still there and was not replaced by the icon for actExit.
    QCOMPARE(own->icon().name(), QString()); // an icon the window set stays
}

void TestIcons::prerenderedPixmapsMatchTheSvgs_data()
{
    bundledSetsHoldEveryIcon_data();
}

void TestIcons::prerenderedPixmapsMatchTheSvgs()
{
    QFETCH(bool, dark);
    ActionIcons::setDarkBackground(dark);
    // The folder of the set just switched to. The folder names, the PNG paths and QIcon::fromTheme
    // below must all speak of this same set.
    const QDir set(ActionIcons::bundledIconsFolder() + u'/' + ActionIcons::bundledThemeName(dark));
    QList<int> sizes;
    // The sizes are read from the folder names, so a size added to the set is tested without a
    // change here. A folder called 16 gives 16, while a name that is no number, such as png,
    // converts to 0 and is passed over.
    for (const QString &folder : set.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (const int size = folder.toInt(); size > 0)
            sizes.append(size);
    // With no sizes found the loops below would compare nothing and the test would pass, so
    // finding too few is a failure in itself.
    QVERIFY2(sizes.size() >= 2, qPrintable(set.path()));
    struct Look {
        QIcon::Mode mode;
        QIcon::State state;
    };
    // Each look is asked of both icons, so whatever Qt does to a picture for a disabled or
    // selected item must come out the same from the PNG as from the SVG.
    const Look looks[] = {{QIcon::Normal, QIcon::Off},
                          {QIcon::Disabled, QIcon::Off},
                          {QIcon::Active, QIcon::On},
                          {QIcon::Selected, QIcon::Off}};
    QStringList faults;
    // Keyed by icon name, with one command as the value: the key finds the SVG and the PNG, the
    // value goes through ActionIcons.
    const QMap<QString, QString> actions = actionPerIcon();
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        const QIcon icon = ActionIcons::icon(it.value());
        // Qt's own lookup in the set, which draws the SVGs.
        const QIcon svg = QIcon::fromTheme(it.key());
        for (int size : sizes) {
            const QString png = set.filePath(u"png/%1/%2.png"_s.arg(size).arg(it.key()));
            const QPixmap drawn(png);
            // Null when the file is absent or cannot be read. There is nothing to compare then, so
            // the looks of this size are skipped.
            if (drawn.isNull()) {
                faults.append(png + u": missing"_s);
                continue;
            }
            for (const Look &look : looks) {
                const QSize square(size, size);
                const QPixmap got = icon.pixmap(square, look.mode, look.state);
                const QString where = u"%1 at %2 (mode %3, state %4)"_s.arg(it.key())
                                          .arg(size)
                                          .arg(int(look.mode))
                                          .arg(int(look.state));
                // The three checks form a chain, and only the first that fails is reported for a
                // look. A d of -1 means the SVG came out in another size; 0 and 1 pass. The last
                // check is made for the plain look alone, as the PNG holds just that one. It
                // catches what the second lets through: if the PNG is one step off the SVG and the
                // SVG was drawn again, d is 0 but the difference from the PNG is 1.
                if (got.size() != square)
                    faults.append(where + u": no pixmap of that size"_s);
                // Within rounding of the SVG: the PNG keeps colours unpremultiplied.
                else if (const int d =
                             channelDifference(got, svg.pixmap(square, look.mode, look.state));
                         d < 0 || d > 1)
                    faults.append(where + u": differs from the SVG by %1"_s.arg(d));
                // The pixmap comes from the PNG, not from drawing the SVG again.
                else if (look.mode == QIcon::Normal && look.state == QIcon::Off &&
                         channelDifference(got, drawn) != 0)
                    faults.append(where + u": not the prerendered pixmap"_s);
            }
        }
    }
    // At most twenty faults are printed, since a set that is wrong throughout would give a line
    // for every icon, size and look.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(u"\n"_s)));
}

void TestIcons::otherThemesAndSizesDrawAsBefore()
{
    ActionIcons::setDarkBackground(false);
    // Sizes without a folder of their own, drawn from the SVGs by Qt's lookup as before.
    for (int size : {12, 20, 24, 40, 96}) {
        const QSize square(size, size);
        for (const char *action : {"actAddMain", "actPlayerPlay", "actSearch"}) {
            const QIcon icon = ActionIcons::icon(QLatin1String(action));
            // Looked up by the name the icon itself reports, so both sides mean the same picture
            // without repeating the table's icon names here.
            const QIcon svg = QIcon::fromTheme(icon.name());
            // Exactly 0, not the tolerance of 1 allowed above: at these sizes both sides are
            // expected to come from the same drawing.
            QCOMPARE(channelDifference(icon.pixmap(square), svg.pixmap(square)), 0);
            QCOMPARE(channelDifference(icon.pixmap(square, QIcon::Disabled),
                                       svg.pixmap(square, QIcon::Disabled)),
                     0);
        }
    }
    // Another theme in use (a desktop's) gives its own icons, not the program's pixmaps.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(u"desk/16"_s));
    QFile index(dir.filePath(u"desk/index.theme"_s));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // The least a theme needs for Qt to find an icon: a name, a list of folders, and the size each
    // folder holds.
    index.write("[Icon Theme]\nName=desk\nDirectories=16\n\n[16]\nSize=16\nType=Fixed\n");
    // Closed before any lookup, so the text is on disk and not still in the buffer when Qt reads
    // the theme.
    index.close();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Plain red, unlike the program's own glyph for this name, so one pixel is enough to tell
    // which theme was used.
    QVERIFY(red.save(dir.filePath(u"desk/16/list-add.png"_s)));
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(paths + QStringList{dir.path()});
    QIcon::setThemeName(u"desk"_s);
    // Drawn into an image while the desk theme is still in use, because an icon may look up its
    // picture only when it is asked to paint.
    const QImage got = ActionIcons::icon(u"actAddMain"_s)
                           .pixmap(QSize(16, 16))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    // Search paths and theme are put back before the comparisons, since a failing QCOMPARE leaves
    // the function at once and would pass the desk theme on.
    QIcon::setThemeSearchPaths(paths);
    ActionIcons::setDarkBackground(false);
    QCOMPARE(got.size(), QSize(16, 16));
    QCOMPARE(got.pixelColor(8, 8), QColor(Qt::red));
}

// Supplies main() with the application object that pixmaps need. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
