#include "platform/ui/ribbon/ActionIcons.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QThread>

#include <array>

namespace {

using ActionIcons::IconRow;

// The icons of the toolkit's own items and of the commands of the editors, the loan
// manager and the statistics window; the main window hands in its own (addIcons). The
// build reads the pairs below to copy the icons into the program's own set, so every entry
// keeps the form of the rows below.
constexpr auto kIcons = std::to_array<IconRow>({
    // the release editor
    {"actDuplicateRecord", "tab-duplicate"},
    {"actImportTracksFromFolder", "folder-music"},
    {"actCompleteFromDiscogs", "download"},
    {"actCompleteFromMusicBrainz", "download"},
    // the statistics window
    {"actChartTypeColumn", "office-chart-bar"},
    {"actChartTypeBarDiagram", "office-chart-bar-stacked"},
    {"actChartTypePie", "office-chart-pie"},
    {"actChartTypeLine", "office-chart-line"},
    {"actChartTypeArea", "office-chart-area"},
    // the release and track editors
    {"actSaveAndClose", "document-save"},
    {"actSave", "document-save"},
    {"actCancel", "dialog-cancel"},
    {"actNew", "document-new"},
    {"actDel", "edit-delete"},
    {"actDelete", "edit-delete"},
    {"actPrev", "go-previous"},
    {"actNext", "go-next"},
    {"actPrevTrack", "go-previous"},
    {"actNextTrack", "go-next"},
    {"actLoanAlbumTo", "im-user"},
    {"actCustomizeFieldsVisibility", "view-visible"},
    {"actAddSelectedTracksToPlaylist", "media-playlist-append"},
    {"actAddAllTracksToPlaylist", "media-playlist-append"},
    {"actAddTrack", "list-add"},
    {"actEditTrack", "document-edit"},
    {"actRemoveTrack", "list-remove"},
    {"actMoveTrackUp", "go-up"},
    {"actMoveTrackDown", "go-down"},
    {"actCustomizeTracksGrid", "view-list-details"},
    {"actCopySelectedCellToClipboard", "edit-copy"},
    {"actCopySelectedRowsToClipboard", "edit-copy"},
    {"actAddMusician", "list-add-user"},
    {"actRemoveMusician", "list-remove-user"},
    {"actRemoveMusicians", "list-remove-user"},
    {"actAddPic", "list-add"},
    {"actRemovePic", "list-remove"},
    {"actRemoveAllOtherImages", "edit-clear-all"},
    {"actCommentsLoad", "document-open"},
    {"actCommentsSave", "document-save-as"},
    {"actCommentsClear", "edit-clear"},
    {"actLoadLyrics", "document-open"},
    {"actSaveLyrics", "document-save-as"},
    {"actClearLyrics", "edit-clear"},
    {"actLoadComments", "document-open"},
    {"actSaveComments", "document-save-as"},
    {"actClearComments", "edit-clear"},
    // the loan manager
    {"actAddLoan", "list-add"},
    {"actShowAllLoans", "view-filter"},
    {"actShowOnLoan", "im-user"},
    {"actShowReturnedLoans", "bookmark-new"},
    {"actShowOverdueLoans", "mail-mark-important"},
    // the ribbon's own buttons
    {"ribbonHelpButton", "help-contents"},
    {"ribbonGroupCollapsed", "go-down"},
    // the program itself
    {"application", "media-optical-audio"},
});

// The icons the windows handed in, by command name.
QHash<QString, QString> &handedIn()
{
    static QHash<QString, QString> icons;
    return icons;
}

// The pixmap the build drew from the program's own set for an icon at one of the set's
// folder sizes (<set>/png/<size>/<name>.png, see zrv-iconpng): the pixels Qt's theme
// lookup gives for that size (the SVG of that folder, or of the nearest folder that has
// the icon, drawn at that size), read for a fraction of parsing and drawing the SVG. Null
// whenever the lookup would give something else: a desktop theme in use, another size, a
// screen scaled above 1 (these draw from the SVGs as before).
QPixmap prerenderedPixmap(const QString &name, const QSize &size, QIcon::Mode mode,
                          QIcon::State iconState)
{
    if (size.width() != size.height() || size.width() <= 0 || !qApp ||
        qApp->devicePixelRatio() > 1.0)
        return {};
    const QString theme = QIcon::themeName();
    if (theme != ActionIcons::bundledThemeName(false) &&
        theme != ActionIcons::bundledThemeName(true))
        return {};
    const QString path = ActionIcons::bundledIconsFolder() + u'/' + theme +
                         QStringLiteral("/png/") + QString::number(size.width()) + u'/' + name +
                         QStringLiteral(".png");
    static QSet<QString> missing; // sizes the set has no folder for
    if (missing.contains(path))
        return {};
    const QString key = QStringLiteral("zrv_icon:") + path;
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QFile file(path);
        QImage image;
        if (file.open(QIODevice::ReadOnly)) {
            // The format named and not guessed: guessing asks every image-format plugin
            // about the file, which loads them all on the first image read.
            QImageReader reader(&file, "png");
            reader.setAutoDetectImageFormat(false);
            image = reader.read();
        }
        if (image.isNull()) {
            missing.insert(path);
            return {};
        }
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    if (mode == QIcon::Normal && iconState == QIcon::Off)
        return pixmap;
    // The other modes and states come from the normal pixmap through the style, as Qt's
    // SVG engine makes them; cached with the palette they were made for.
    if (!qobject_cast<QApplication *>(qApp))
        return {};
    const QPalette palette = QGuiApplication::palette();
    const QString generatedKey = key + u':' + QString::number(int(mode)) + u':' +
                                 QString::number(int(iconState)) + u':' +
                                 QString::number(palette.cacheKey());
    QPixmap generated;
    if (QPixmapCache::find(generatedKey, &generated))
        return generated;
    QStyleOption option(0);
    option.palette = palette;
    generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    if (generated.isNull())
        generated = pixmap;
    QPixmapCache::insert(generatedKey, generated);
    return generated;
}

// A theme icon looked up when first drawn or asked about. The main window names some two
// hundred icons while it is made, and looking each up in every size folder of the theme
// is work the start does not need for the ones it does not show. Once looked up, the
// theme's own icon follows theme switches as before.
class DeferredThemeIconEngine : public QIconEngine
{
public:
    explicit DeferredThemeIconEngine(QString name) : FName(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap prerendered = prerenderedPixmap(FName, size, mode, state);
        return prerendered.isNull() ? resolved().pixmap(size, mode, state) : prerendered;
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return resolved().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().availableSizes(mode, state);
    }
    QString iconName() override { return FName; }
    bool isNull() override { return resolved().isNull(); }
    QString key() const override { return QStringLiteral("ZrvDeferredTheme"); }
    QIconEngine *clone() const override { return new DeferredThemeIconEngine(FName); }

private:
    const QIcon &resolved()
    {
        if (!FLookedUp) {
            FIcon = QIcon::fromTheme(FName);
            FLookedUp = true;
        }
        return FIcon;
    }

    const QString FName;
    QIcon FIcon;
    bool FLookedUp = false;
};

struct IconState {
    bool installed = false;
    bool chosen = false; // a set was picked for a background
    bool useDesktop = true;
    QString desktopTheme;
    bool desktopDark = false;
};

IconState &state()
{
    static IconState s;
    return s;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

// Remembers what the desktop offers before the program sets its own theme and palette,
// and makes the program's own sets findable.
void install()
{
    IconState &s = state();
    if (s.installed)
        return;
    s.installed = true;
    s.desktopTheme = QIcon::themeName();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        s.desktopDark = isDark(QGuiApplication::palette());
    const QString folder = ActionIcons::bundledIconsFolder();
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(folder))
        paths.prepend(folder);
    QIcon::setThemeSearchPaths(paths);
}

} // namespace

namespace ActionIcons {

void addIcons(const QList<IconRow> &rows)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    for (const IconRow &row : rows)
        if (row.action && row.icon && *row.icon)
            handedIn().insert(QLatin1String(row.action), QLatin1String(row.icon));
}

QString iconName(const QString &actionName)
{
    if (const auto it = handedIn().constFind(actionName); it != handedIn().cend())
        return it.value();
    for (const IconRow &row : kIcons)
        if (actionName == QLatin1String(row.action))
            return QLatin1String(row.icon);
    return {};
}

QStringList actionNames()
{
    QStringList names;
    names.reserve(int(kIcons.size()) + int(handedIn().size()));
    for (const IconRow &row : kIcons)
        names.append(QLatin1String(row.action));
    for (auto it = handedIn().cbegin(); it != handedIn().cend(); ++it)
        if (!names.contains(it.key()))
            names.append(it.key());
    return names;
}

QIcon icon(const QString &actionName)
{
    const QString name = iconName(actionName);
    if (name.isEmpty())
        return {};
    if (!state().chosen)
        setDarkBackground(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
                          isDark(QGuiApplication::palette()));
    // A theme icon resolves again whenever the theme changes, so it follows the switch.
    return QIcon(new DeferredThemeIconEngine(name));
}

void assignIcons(QObject *root)
{
    if (!root)
        return;
    QList<QAction *> actions = root->findChildren<QAction *>();
    if (auto *self = qobject_cast<QAction *>(root))
        actions.prepend(self);
    for (QAction *action : actions) {
        const QString name = iconName(action->objectName());
        if (name.isEmpty())
            continue;
        // An icon of that name is kept without asking whether it is null, which would
        // look a deferred one up.
        const QIcon current = action->icon();
        if (current.name() == name || !current.isNull())
            continue;
        action->setIcon(icon(action->objectName()));
    }
}

QIcon applicationIcon()
{
    install();
    // A desktop that installed an icon under the program's own name wins.
    const QIcon own = QIcon::fromTheme(QStringLiteral("zorvane"));
    return own.isNull() ? icon(QStringLiteral("application")) : own;
}

QString bundledIconsFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/icons");
}

QString bundledThemeName(bool dark)
{
    return dark ? QStringLiteral("zorvane-dark") : QStringLiteral("zorvane");
}

void setDarkBackground(bool dark)
{
    install();
    IconState &s = state();
    s.chosen = true;
    const QString own = bundledThemeName(dark);
    // Icons drawn for the desktop's background vanish on the other kind (dark glyphs on a
    // black ribbon), and "hicolor" holds application icons only.
    const bool desktop =
        s.useDesktop && !s.desktopTheme.isEmpty() && s.desktopTheme != QLatin1String("hicolor") &&
        !s.desktopTheme.startsWith(QLatin1String("zorvane")) && s.desktopDark == dark;
    QIcon::setFallbackThemeName(own);
    QIcon::setThemeName(desktop ? s.desktopTheme : own);
}

void setUseDesktopTheme(bool use)
{
    state().useDesktop = use;
}

} // namespace ActionIcons
