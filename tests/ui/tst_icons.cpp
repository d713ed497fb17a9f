// The command icons: every command of the main window has one, the program's own light and
// dark sets hold every icon the table names, the set follows the theme's background, and
// the program has an icon of its own.

#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/RibbonTheme.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCommandHasAnIcon();
    void bundledSetsHoldEveryIcon_data();
    void bundledSetsHoldEveryIcon();
    void iconsFollowTheBackground();
    void namedActionsGetTheirIcons();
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
    const QImage image =
        icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128) {
                sum += c.lightness();
                ++count;
            }
        }
    return count ? int(sum / count) : -1;
}

} // namespace

void TestIcons::initTestCase()
{
    // The program's own sets only, whatever desktop runs the test.
    ActionIcons::setUseDesktopTheme(false);
    const QString folder = ActionIcons::bundledIconsFolder();
    QVERIFY2(QFileInfo::exists(folder + u"/zorvane/index.theme"_s),
             qPrintable(folder + u": the icons were not copied beside the program"_s));
    QVERIFY(QFileInfo::exists(folder + u"/zorvane-dark/index.theme"_s));
}

void TestIcons::everyCommandHasAnIcon()
{
    QStringList missing;
    for (const char *name : kMainWindowActions)
        if (ActionIcons::iconName(QLatin1String(name)).isEmpty())
            missing.append(QLatin1String(name));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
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
    QCOMPARE(QIcon::themeName(), ActionIcons::bundledThemeName(dark));
    QStringList blank;
    for (const QString &name : ActionIcons::actionNames()) {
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
    const QIcon play = ActionIcons::icon(u"actPlayerPlay"_s);
    const int onLight = inkLightness(play, 22);
    QVERIFY(onLight >= 0 && onLight < 100);
    ApplyTheme(nullptr, 0, 0); // black
    QCOMPARE(QIcon::themeName(), ActionIcons::bundledThemeName(true));
    const int onDark = inkLightness(play, 22);
    QVERIFY2(onDark > 150, qPrintable(QString::number(onDark)));
    ApplyTheme(nullptr, 4, 0);
    QCOMPARE(inkLightness(play, 22), onLight);
}

void TestIcons::namedActionsGetTheirIcons()
{
    QObject owner;
    auto *play = new QAction(u"Play"_s, &owner);
    play->setObjectName(u"actPlayerPlay"_s);
    auto *unknown = new QAction(u"Other"_s, &owner);
    unknown->setObjectName(u"actSomethingElse"_s);
    auto *own = new QAction(u"Own"_s, &owner);
    own->setObjectName(u"actExit"_s);
    QPixmap mark(8, 8);
    mark.fill(Qt::red);
    own->setIcon(QIcon(mark));
    ActionIcons::assignIcons(&owner);
    QVERIFY(!play->icon().isNull());
    QCOMPARE(play->icon().name(), u"media-playback-start"_s);
    QVERIFY(unknown->icon().isNull());
    QCOMPARE(own->icon().name(), QString()); // an icon the window set stays
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
