/*
 * Shows one release in a two-column tree: a cover row, categories of data rows, ten custom rows
 * and the tracks grouped by disc. RefreshDetails points the detail queries at a release and ends
 * in Fill, which remakes the data and track rows, then reapplies hidden rows, search marks and the
 * cover's size in that order. A row's name in Qt::UserRole ties it to the hidden set, the stored
 * layout and the customisation form, while Qt::UserRole + 1 holds a category's English caption or
 * a track's ID. FMatches points straight at tree rows, so it is emptied before rows are deleted.
 * Cover changes are posted to the release dataset and then drawn again from it.
 */
#include "mainwindow/frmMainDetails.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "core/uStringUtils.h"
#include "core/ui/frmPic.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "editors/frmEditTrack.h"
#include "mainwindow/uMainFileDialogs.h"
#include "platform/ui/forms/FlushLayout.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The length comes in as a fraction of a day, so 0.0025 becomes 0.0025 * 86400 = 216 seconds.
QString SecondsToMinSecText(double dayFraction)
{
    // Rounded, not truncated: a product that lands just below a whole second, such as 215.9999,
    // would otherwise lose one.
    return SecondsToMinSec(qint64(std::llround(dayFraction * 86400.0)));
}

// Key is both the row's name in the tree and, where CategoryCaptionKey knows no other, its
// language key. Fields lists dataset field names in the order their rows appear; a list of exactly
// one makes Fill draw the value without a caption over both columns.
struct TCategory {
    const char *Key;
    const char *English;
    QList<const char *> Fields;
};

// The order here is also the order of the top-level rows: entry i stands at index i + 1, after the
// cover row. Fill and ShowCustomizationForm count on that, so no other top-level row may be put
// between the cover and these categories.
const QList<TCategory> &categories()
{
    static const QList<TCategory> list{
        {"cSVGCategoryReleaseData",
         "Release data",
         {"Artist",
          "ReleaseName",
          "ReleaseYear",
          "ReleaseDate",
          "OriginalReleaseYear",
          "OriginalReleaseDate",
          "MediaType",
          "Label",
          "No",
          "SeqNo",
          "Artists",
          "Rating_Calc",
          "Status",
          "Condition",
          "ConditionMedia",
          "MediaColor",
          "Location",
          "CountryCode",
          "Genre",
          "Genres",
          "TotalTracksLength",
          "DateAdded",
          "LastModified",
          "TotalTracksCount",
          "TotalDiscCount"}},
        {"cSVGCategoryAdditional",
         "Additional",
         {"Price",     "Currency",   "DatePurchased",    "PurchaseStore", "PurchasedFrom",
          "Quantity",  "PriceValue", "SellingPrice",     "Channels",      "Spars",
          "DiscCount", "Sides",      "CatalogNO",        "Barcode",       "IsLive",
          "IsReissue", "IsRare",     "IsCompilation",    "IsPromo",       "IsSplit",
          "Packaging", "OwnerId",    "LoanedByFriendId", "DataProvider",  "MusicBrainzID",
          "DiscogsID", "ASIN",       "BorrowedFrom"}},
        {"cSVGCategoryClassical",
         "Classical",
         {"Composer", "Composition", "Conductor", "Orchestra", "Chorus"}},
        {"cSVGCategoryFileAndWeb", "File and web", {"FolderPath", "Link"}},
        {"cSVGCategoryComments", "Comments", {"Comments"}},
    };
    return list;
}

// A lookup that gives nothing, or gives the key back, counts as untranslated and falls to the
// English text.
QString lang(const char *key, const char *english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() || text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

// The field's name is tested before the value's type, since a length or a price would otherwise
// pass through as a plain number. A null gives an empty text, so the row still appears with its
// caption.
QString valueText(const Field *field, const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString name = field->name();
    if (name.compare(QLatin1String("TotalTracksLength"), Qt::CaseInsensitive) == 0)
        return SecondsToMinSecText(value.toDouble());
    if (name == u"Price" && !value.toString().isEmpty())
        return CurrencySymbol + value.toString();
    // False leaves the cell empty, the same as null; true alone shows a mark.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("✓") : QString();
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    if (value.typeId() == QMetaType::QDate)
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    return value.toString();
}

} // namespace

// The top-level rows are made in a fixed order: cover, the entries of categories(), custom fields,
// tracks. The data module may be null; the pane then stays empty, and the methods that read it
// test for that.
TZRVDetailsPane::TZRVDetailsPane(TDataModuleMain *dm, QWidget *parent)
    : QWidget(parent), FDM(dm), VG(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("tsInfo"));
    auto *layout = flushColumn(this);
    VG->setObjectName(QStringLiteral("VG"));
    VG->setColumnCount(2);
    VG->setHeaderHidden(true);
    VG->setRootIsDecorated(true);
    VG->setUniformRowHeights(false);
    VG->setWordWrap(true);
    VG->setSelectionMode(QAbstractItemView::SingleSelection);
    // Events of the viewport, the search edit and the cover label come to eventFilter of this
    // pane.
    VG->viewport()->installEventFilter(this);
    VG->setContextMenuPolicy(Qt::CustomContextMenu);

    // The search bar, at the top, shown by its command.
    FFindPanel = new QWidget(this);
    FFindPanel->setObjectName(QStringLiteral("VGFindPanel"));
    auto *findRow = new QHBoxLayout(FFindPanel);
    findRow->setContentsMargins(2, 2, 2, 2);
    FFindEdit = new QLineEdit(FFindPanel);
    FFindEdit->setObjectName(QStringLiteral("VGFindEdit"));
    FFindEdit->setPlaceholderText(lang("cSBarSearch", "Search"));
    FFindEdit->installEventFilter(this);
    findRow->addWidget(FFindEdit, 1);
    auto *close = new QToolButton(FFindPanel);
    close->setObjectName(QStringLiteral("VGFindClose"));
    close->setAutoRaise(true);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(lang("cSCloseFindPanel", "Close"));
    findRow->addWidget(close);
    FFindPanel->hide();
    layout->addWidget(FFindPanel);
    layout->addWidget(VG);
    // Typing searches at once; clearing the edit also comes through here and takes the marks off.
    connect(FFindEdit, &QLineEdit::textChanged, this, [this] { ApplyFind(); });
    ConnectGuarded(close, &QToolButton::clicked, this, [this] { HideFindPanel(); });
    ConnectGuarded(VG, &QTreeWidget::itemDoubleClicked, this,
                   [this](QTreeWidgetItem *row) { VGDblClick(row); });
    // A click beside the rows falls back to the current one, so the menu key and a click on empty
    // space still act on a row. A clicked row is made current first.
    connect(VG, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QTreeWidgetItem *row = VG->itemAt(pos);
        if (row)
            VG->setCurrentItem(row);
        else
            row = VG->currentItem();
        VGContextPopup(row, VG->viewport()->mapToGlobal(pos));
    });

    // The cover has to be the first row made, since the categories are later found by an index
    // that starts at 1. Its name lets the user hide it like any other row.
    VGCover = new QTreeWidgetItem(VG);
    VGCover->setData(0, Qt::UserRole, QStringLiteral("VGCover"));
    VGCover->setFirstColumnSpanned(true);
    FCoverLabel = new QLabel;
    FCoverLabel->setObjectName(QStringLiteral("VGCover"));
    FCoverLabel->setAlignment(Qt::AlignCenter);
    FCoverLabel->installEventFilter(this);
    // The tree takes ownership of the label, which is why it was made without a parent.
    VG->setItemWidget(VGCover, 0, FCoverLabel);
    for (const TCategory &c : categories())
        Category(QLatin1String(c.Key), c.English)->setExpanded(true);
    VGCategoryRowCustom = Category(QStringLiteral("cSVGCategoryCustom"), "Custom fields");
    // These ten rows last as long as the pane: Fill changes just their values, ApplyCustomFields
    // their captions. The number in the name is one-based and leads CustomFieldOfRow to the
    // definition.
    for (int n = 1; n <= 10; ++n) {
        auto *row = new QTreeWidgetItem(VGCategoryRowCustom);
        row->setData(0, Qt::UserRole, QStringLiteral("VGCustom%1").arg(n));
    }
    VGCategoryRowCustom->setExpanded(false);
    VGCategoryTracks = Category(QStringLiteral("cSVGCategoryTracks"), "Tracks");
    VGCategoryTracks->setExpanded(true);
    // Spanned once all are in: a span lays out the rows added since the last one first.
    for (int i = 0; i < VG->topLevelItemCount(); ++i)
        VG->topLevelItem(i)->setFirstColumnSpanned(true);
    BuildCoverMenu();
    // Needs the ten custom rows in place, as it walks them for their captions and then sets which
    // rows are hidden.
    ApplyCustomFields();
    // The current release read again from elsewhere (the refresh command, the loan window)
    // shows at once, once the command that read it has finished.
    if (FDM)
        connect(FDM->qReleaseInfo, &Dataset::reset, this, [this] {
            // RefreshDetails fills the pane itself once its queries are read, so resets during it
            // are passed over. With a fill already waiting, further resets need no second one:
            // three in a row lead to a single Fill.
            if (FRefreshing || FFillQueued)
                return;
            FFillQueued = true;
            // Queued with the pane as its context, so the call is dropped if the pane is destroyed
            // before the event loop gets to it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Lowered before filling, so that a reset arriving after this point can queue
                    // a new fill.
                    FFillQueued = false;
                    Fill();
                },
                Qt::QueuedConnection);
        });
}

// Decoded at the first call and kept for the rest of the run. Data that cannot be decoded leaves a
// null image, which callers have to test for.
const QImage &BlankCoverImage()
{
    static const QImage image = [] {
        QImage decoded;
        decoded.loadFromData(GetBlankCDPicture().toByteArray());
        return decoded;
    }();
    return image;
}

namespace {

// The language key of a category row's caption, by the row's name.
const char *CategoryCaptionKey(const QString &name)
{
    // Pairs the names that layouts are stored under with the keys of the visible captions, so a
    // caption can change its key without touching stored layouts.
    static const struct {
        const char *Name, *Key;
    } keys[] = {
        {"cSVGCategoryReleaseData", "cSgbReleaseInfo"},
        {"cSVGCategoryAdditional", "cSTabAdditional"},
        {"cSVGCategoryClassical", "cSgbClassicMusic"},
        {"cSVGCategoryFileAndWeb", "cStsFileWeb"},
        {"cSVGCategoryComments", "cSTabComments"},
        {"cSVGCategoryCustom", "cStsCustomFields"},
        {"cSVGCategoryTracks", "cSTabTracks"},
    };
    for (const auto &k : keys)
        if (name == QLatin1String(k.Name))
            return k.Key;
    // No caption key of its own, as for the cover row: Category then tries the name itself as the
    // key, and ApplyLanguage leaves the text alone.
    return nullptr;
}

} // namespace

QTreeWidgetItem *TZRVDetailsPane::Category(const QString &key, const QString &english)
{
    // Filled before it joins the tree: each change of an item in a tree is an update the
    // view takes in. Its caption spans the row once every category is in (see the
    // constructor).
    auto *item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, key);
    // Kept so that ApplyLanguage can fall back to English after the caption has been replaced by a
    // translation.
    item->setData(0, Qt::UserRole + 1, english);
    const char *captionKey = CategoryCaptionKey(key);
    item->setText(0, lang(captionKey ? captionKey : key.toLatin1().constData(),
                          english.toUtf8().constData()));
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    VG->addTopLevelItem(item);
    return item;
}

// Without a valid releaseId the current row of the release list is taken, and an empty list gives
// the ID 0. If the list is closed the queries stay as they are, but the pane is still filled from
// them.
void TZRVDetailsPane::RefreshDetails(const QVariant &releaseId)
{
    ++FLoads;
    // Holds to the end of the method, Fill included, and is restored even if a query throws.
    const QScopedValueRollback refreshing(FRefreshing, true);
    if (FDM && FDM->qReleasesMain->isOpen()) {
        const QVariant id =
            releaseId.isValid() ? QVariant(releaseId.toLongLong())
            : FDM->qReleasesMain->isEmpty()
                ? QVariant(0)
                : QVariant(FDM->qReleasesMain->value(QStringLiteral("ID")).toLongLong());
        for (Dataset *query : {FDM->qReleaseInfo, FDM->qTracksDetail, FDM->qOtherPictures,
                               FDM->qMusiciansPerRelease}) {
            if (!query)
                continue;
            // A query that follows the list as its detail already holds this release.
            const QString param = QStringLiteral("ReleaseId");
            // Read before the parameter is set; afterwards the comparison would hold for every
            // query and none but the release query would be read again.
            const bool current = query->isOpen() && query->param(param) == id;
            query->setParam(param, id);
            // The release query is read again even for the same release, since its record may have
            // changed; the other three just when the release differs. A closed query merely
            // receives the parameter, and one in the middle of an edit is not refreshed under it.
            if (query->isOpen() && !query->isEditing() && (!current || query == FDM->qReleaseInfo))
                query->refresh();
        }
    }
    Fill();
}

// Rebuilds rows from what the queries hold now and reads nothing again. New rows start visible and
// unmarked, so ApplyHiddenRows and ApplyFind must follow the building. Without an open, non-empty
// release query the categories are emptied and the custom values blanked.
void TZRVDetailsPane::Fill()
{
    // The rows are made anew: the marks of the search go with them.
    FMatches.clear();
    // Painting is held back while rows are deleted and made, then switched on again before the
    // cover is measured.
    VG->setUpdatesEnabled(false);
    Dataset *info = FDM ? FDM->qReleaseInfo : nullptr;
    const bool has = info && info->isOpen() && !info->isEmpty();
    int categoryIndex = 0;
    for (const TCategory &c : categories()) {
        // The 1 steps over the cover row; the index then runs in step with categories().
        QTreeWidgetItem *category = VG->topLevelItem(1 + categoryIndex++);
        qDeleteAll(category->takeChildren());
        if (!has)
            continue;
        for (const char *name : c.Fields) {
            // A listed field that the query does not have gets no row.
            Field *field = info->findField(QLatin1String(name));
            if (!field)
                continue;
            auto *row = new QTreeWidgetItem(category);
            // The field's name is the row's name, by which it is hidden and by which ApplyLanguage
            // finds its caption again.
            row->setData(0, Qt::UserRole, QLatin1String(name));
            if (c.Fields.size() == 1) { // a caption-less row over the whole width
                row->setFirstColumnSpanned(true);
                row->setText(0, valueText(field, field->value()));
            } else {
                row->setText(0, field->displayLabel());
                row->setText(1, valueText(field, field->value()));
            }
        }
    }
    // Row n shows the field Custom(n + 1): the first child reads Custom1, the tenth Custom10. A
    // missing field or release writes an empty text, which also wipes the previous release's
    // value.
    for (int n = 0; n < VGCategoryRowCustom->childCount(); ++n) {
        Field *field = has ? info->findField(QStringLiteral("Custom%1").arg(n + 1)) : nullptr;
        VGCategoryRowCustom->child(n)->setText(1, field ? valueText(field, field->value())
                                                        : QString());
    }
    BuildTrackRows();
    ApplyHiddenRows();
    ApplyFind();
    VG->setUpdatesEnabled(true);
    AdjustCoverRowHeight();
    // No release: no cover, not even the blank one.
    if (!has)
        FCoverLabel->setPixmap(QPixmap());
}

// Remakes the tracks alone, for when just they have changed. The matches are dropped first because
// their rows are about to be deleted, then the search runs over the new ones. Hidden rows need no
// new pass: disc and track rows have no name to be hidden by.
void TZRVDetailsPane::RebuildTrackRows()
{
    FMatches.clear();
    BuildTrackRows();
    ApplyFind();
}

// Looks two levels down, through discs to tracks, and gives null for an ID not in the tree. The
// row is deleted by the next Fill or RebuildTrackRows, so the result should not be kept.
QTreeWidgetItem *TZRVDetailsPane::TrackItem(qint64 id) const
{
    for (int d = 0; d < VGCategoryTracks->childCount(); ++d) {
        QTreeWidgetItem *disc = VGCategoryTracks->child(d);
        for (int t = 0; t < disc->childCount(); ++t)
            if (disc->child(t)->data(0, Qt::UserRole + 1).toLongLong() == id)
                return disc->child(t);
    }
    return nullptr;
}

// Deletes the old disc and track rows, so callers empty FMatches beforehand. With the track query
// closed, both the tree branch and FDiscs are left empty.
void TZRVDetailsPane::BuildTrackRows()
{
    qDeleteAll(VGCategoryTracks->takeChildren());
    FDiscs.clear();
    if (!FDM || !FDM->qTracksDetail->isOpen())
        return;
    const Field *disc = FDM->qTracksDetail->findField(QStringLiteral("DiscNo"));
    const QString label = disc ? disc->displayLabel() : QStringLiteral("Disc No");
    // The leading :: calls the free function of the same name, which groups the dataset's tracks
    // by disc; without it this method would be looked up instead.
    FDiscs = ::BuildTrackRows(*FDM->qTracksDetail, label);
    for (const TDetailsDisc &d : std::as_const(FDiscs)) {
        auto *discRow = new QTreeWidgetItem(VGCategoryTracks);
        discRow->setText(0, d.Caption);
        discRow->setFirstColumnSpanned(true);
        for (const TVGTrackRowObj &t : d.Tracks) {
            auto *row = new QTreeWidgetItem(discRow);
            row->setFirstColumnSpanned(true);
            row->setText(0, t.DisplayValue);
            // The ID is what makes a row a track to VGDblClick and TrackItem; the disc rows above
            // get none.
            row->setData(0, Qt::UserRole + 1, t.ID);
        }
        discRow->setExpanded(true);
    }
}

// Sizes the cover to the pane. With 300 pixels of width and a viewport 600 high, a 1000 x 500
// picture gets min(300 * 500 / 1000, 0.4 * 600) = 150 in height. A square one would need 300 but
// is held to 240. Without a cover the height is min(300, max(80, 200)) = 200.
void TZRVDetailsPane::AdjustCoverRowHeight()
{
    if (!FDM || !FDM->qReleaseInfo->isOpen())
        return;
    // The indentation and a small margin come off the width; a pane still too narrow to hold a
    // picture, as before its first layout, is left alone.
    const int width = VG->viewport()->width() - VG->indentation() - 4;
    if (width < 20)
        return;
    Dataset *info = FDM->qReleaseInfo;
    const QByteArray bytes =
        info->isEmpty() ? QByteArray() : info->value(QStringLiteral("LargePicture")).toByteArray();
    QImage image;
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    // Without a cover the blank disc takes at most a third of the pane, so the release's
    // data stays in view.
    int height = std::min(width, std::max(80, VG->viewport()->height() / 3));
    if (!bytes.isEmpty()) {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return; // an undecodable picture keeps the height
        height = int(std::lround(std::min(double(width) * image.height() / image.width(),
                                          0.4 * VG->viewport()->height())));
    }
    if (image.isNull()) {
        // A release without a cover shows the blank CD in the square.
        const int side = std::max(1, std::min(width, height) - 8);
        FCoverLabel->setPixmap(
            BlankCoverImage().isNull()
                ? QPixmap()
                : QPixmap::fromImage(BlankCoverImage().scaled(side, side, Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation)));
        FCoverLabel->setText(QString());
    } else {
        // Scaled to fit inside the box with its proportions kept, so a picture held back by the
        // height limit comes out narrower than the row: the square one of 240 high is also 240
        // wide.
        FCoverLabel->setPixmap(QPixmap::fromImage(
            image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // Label and row get their heights separately and have to agree, or the picture would be cut
    // off or leave a gap. At least one pixel is kept for the label.
    FCoverLabel->setFixedHeight(std::max(height, 1));
    VGCover->setSizeHint(0, QSize(width, height));
}

// The definition a custom row shows, found by the row's name ("VGCustom" + n) wherever the
// row stands; none for another row.
static const TZRVCustomField *CustomFieldOfRow(const QTreeWidgetItem *row)
{
    const QString name = row ? row->data(0, Qt::UserRole).toString() : QString();
    if (!name.startsWith(QLatin1String("VGCustom")))
        return nullptr;
    bool ok = false;
    // The prefix is eight characters long, so "VGCustom3" leaves 3 and leads to the definition at
    // index 2. Names with something other than a number after the prefix, or a number outside the
    // definitions, give none.
    const int n = QStringView(name).mid(8).toInt(&ok);
    if (!ok || n < 1 || n > int(ReleasesCustomFields.CustomFields.size()))
        return nullptr;
    return &ReleasesCustomFields.CustomFields[size_t(n - 1)];
}

// Takes the captions from the current definitions and then the visibility, as a definition may
// have been switched on or off as well. Values are not touched; they come with Fill.
void TZRVDetailsPane::ApplyCustomFields()
{
    for (int i = 0; i < VGCategoryRowCustom->childCount(); ++i)
        if (const TZRVCustomField *def = CustomFieldOfRow(VGCategoryRowCustom->child(i)))
            VGCategoryRowCustom->child(i)->setText(0, def->DisplayName);
    ApplyHiddenRows();
}

// Empty for no row as well as for disc and track rows, which callers take as a row that cannot be
// hidden or stored.
QString TZRVDetailsPane::RowName(const QTreeWidgetItem *row)
{
    return row ? row->data(0, Qt::UserRole).toString() : QString();
}

// Works out the state of each named row from scratch, so it can be called at any time and also
// brings back rows that are no longer hidden. Hiding a category takes its children out of view
// with it, without changing their own state.
void TZRVDetailsPane::ApplyHiddenRows()
{
    // Custom rows show while custom fields are on and their definition is; any row the
    // user hid stays hidden. Disc and track rows have no name and always show.
    for (QTreeWidgetItemIterator it(VG); *it; ++it) {
        QTreeWidgetItem *row = *it;
        const QString name = RowName(row);
        if (name.isEmpty())
            continue;
        bool hidden = FHiddenRows.contains(name);
        if (row == VGCategoryRowCustom)
            hidden = hidden || !CustomFieldsEnabled;
        else if (const TZRVCustomField *def = CustomFieldOfRow(row))
            hidden = hidden || !(CustomFieldsEnabled && def->Enabled);
        row->setHidden(hidden);
    }
}

// The name is kept in the set even when no such row exists now, so the choice holds for rows that
// Fill makes later.
void TZRVDetailsPane::SetRowHidden(const QString &name, bool hidden)
{
    if (hidden)
        FHiddenRows.insert(name);
    else
        FHiddenRows.remove(name);
    ApplyHiddenRows();
    // The rows that come or go can bring up or remove the scroll bar, which changes the viewport
    // width the cover is fitted to.
    AdjustCoverRowHeight();
}

// Renews the captions in place, without reading data or remaking rows. Custom rows are passed
// over, since their captions come from the user's definitions, and so are spanned rows, whose
// first column holds a value or a disc caption.
void TZRVDetailsPane::ApplyLanguage()
{
    for (int i = 0; i < VG->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = VG->topLevelItem(i);
        if (const char *key = CategoryCaptionKey(RowName(category)))
            category->setText(
                0, lang(key, category->data(0, Qt::UserRole + 1).toString().toUtf8().constData()));
        // Field rows take their fields' labels, which the language pass has just set.
        Dataset *info = FDM && category != VGCategoryRowCustom ? FDM->qReleaseInfo : nullptr;
        for (int r = 0; info && r < category->childCount(); ++r) {
            QTreeWidgetItem *row = category->child(r);
            const Field *field =
                row->isFirstColumnSpanned() ? nullptr : info->findField(RowName(row));
            if (field)
                row->setText(0, field->displayLabel());
        }
    }
}

// Writes two values under the key, each a list of row names joined by a bar: with ASIN and Label
// hidden, HiddenRows becomes "ASIN|Label". A row name must therefore not contain a bar.
void TZRVDetailsPane::StoreLayout(const QString &key) const
{
    QStringList hidden(FHiddenRows.cbegin(), FHiddenRows.cend());
    // A set has no fixed order; sorting makes the same choice give the same text each time.
    hidden.sort();
    QStringList collapsed;
    for (int i = 0; i < VG->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = VG->topLevelItem(i);
        if (!category->isExpanded() && !RowName(category).isEmpty())
            collapsed << RowName(category);
    }
    RegistryWriteString(HKEY_CURRENT_USER, key, QStringLiteral("HiddenRows"),
                        hidden.join(QLatin1Char('|')));
    RegistryWriteString(HKEY_CURRENT_USER, key, QStringLiteral("CollapsedCategories"),
                        collapsed.join(QLatin1Char('|')));
}

// HiddenRows alone tells whether a layout was stored, as StoreLayout writes it even when nothing
// is hidden. An empty value then means that every row shows, and skipping empty parts keeps it
// from becoming one empty name.
void TZRVDetailsPane::RestoreLayout(const QString &key)
{
    // A missing key leaves the layout of the design.
    if (!RegistryValueExists(HKEY_CURRENT_USER, key, QStringLiteral("HiddenRows")))
        return;
    const QStringList hidden =
        RegistryReadString(HKEY_CURRENT_USER, key, QStringLiteral("HiddenRows"), QString())
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    FHiddenRows = QSet<QString>(hidden.cbegin(), hidden.cend());
    const QStringList collapsed =
        RegistryReadString(HKEY_CURRENT_USER, key, QStringLiteral("CollapsedCategories"), QString())
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (int i = 0; i < VG->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = VG->topLevelItem(i);
        const QString name = RowName(category);
        // A category that is not in the list is expanded, including one whose name the stored
        // layout did not know.
        if (!name.isEmpty())
            category->setExpanded(!collapsed.contains(name));
    }
    ApplyHiddenRows();
    AdjustCoverRowHeight();
}

// ---- double-click and menus ----------------------------------------------------------------

QVariant TZRVDetailsPane::CoverValue() const
{
    Dataset *info = FDM ? FDM->qReleaseInfo : nullptr;
    if (!info || !info->isOpen() || info->isEmpty())
        return {};
    return info->value(QStringLiteral("LargePicture"));
}

// The cover opens in a viewer, a track row in the track editor, and other rows do nothing.
void TZRVDetailsPane::VGDblClick(QTreeWidgetItem *row)
{
    if (!row)
        return;
    if (row == VGCover) {
        TShowPictureForm viewer(window());
        viewer.AssignPicture(CoverValue());
        viewer.exec();
        return;
    }
    // Field and disc rows hold nothing in this role and category rows hold their English caption;
    // both convert to 0 and end at the next test.
    const qint64 id = row->data(0, Qt::UserRole + 1).toLongLong();
    if (id <= 0 || !FDM)
        return;
    // A track row: the track editor on the current release's tracks, at that track (a
    // track no longer there leaves the editor on the current row).
    if (!FTrackEditor && TrackEditorProvider)
        FTrackEditor = TrackEditorProvider();
    if (!FTrackEditor)
        throw std::runtime_error("The track editor cannot be made here");
    TZRVEditTrackForm *editor = FTrackEditor;
    // The release's own tracks, in the pane's order: no walking the main view from here.
    editor->OnAllowGoNext = editor->OnAllowGoPrior = nullptr;
    editor->OnGoNext = editor->OnGoPrior = nullptr;
    editor->SetDataSource(FDM->qTracksDetail);
    // The query is moved to the track before the dialog opens, since the editor works on the
    // query's current row.
    FDM->qTracksDetail->locate(QStringLiteral("ID"), id);
    // An accepted edit may have changed titles, numbers or order, so the track rows are made
    // again. That deletes the row passed in; it must not be used past this point.
    if (editor->exec() == QDialog::Accepted)
        RebuildTrackRows();
}

// The cover has a menu of its own; any other row, and no row at all, gets the general menu if one
// has been set.
void TZRVDetailsPane::VGContextPopup(QTreeWidgetItem *row, const QPoint &globalPos)
{
    if (row == VGCover) {
        FCoverMenu->popup(globalPos);
        return;
    }
    if (FPopupMenu)
        FPopupMenu->popup(globalPos);
}

// Makes the actions once; whether they can be used is decided each time the menu is about to open.
// The actions read the cover when they run, so they work on the release shown at that moment.
void TZRVDetailsPane::BuildCoverMenu()
{
    FCoverMenu = new QMenu(this);
    FCoverMenu->setObjectName(QStringLiteral("VGCoverMenu"));
    auto add = [this](const char *name, const char *key, const char *english,
                      const QKeySequence &keys, std::function<void()> run) {
        QAction *a = FCoverMenu->addAction(lang(key, english));
        a->setObjectName(QLatin1String(name));
        if (!keys.isEmpty())
            a->setShortcut(keys);
        // The action's object name is handed to RunGuarded along with the work, so the throws in
        // the load and save actions below end up in that call.
        connect(a, &QAction::triggered, this,
                [this, a, run = std::move(run)] { RunGuarded(a->objectName(), run, this); });
        return a;
    };
    // Decodes the current cover anew at each call; a missing or unreadable picture gives a null
    // image.
    auto image = [this] {
        QImage decoded;
        decoded.loadFromData(CoverValue().toByteArray());
        return decoded;
    };
    QAction *cut = add("actCoverCut", "cSImageCut", "Cu&t", QKeySequence::Cut, [this, image] {
        // Copied before the cover is removed, because image() reads it from the release and would
        // find nothing afterwards.
        QApplication::clipboard()->setImage(image());
        SetCover(QVariant());
    });
    QAction *copy = add("actCoverCopy", "cSImageCopy", "&Copy", QKeySequence::Copy,
                        [image] { QApplication::clipboard()->setImage(image()); });
    QAction *paste = add("actCoverPaste", "cSImagePaste", "&Paste", QKeySequence::Paste, [this] {
        const QImage pasted = QApplication::clipboard()->image();
        if (pasted.isNull())
            return;
        // The clipboard hands over pixels without a file format, so they are encoded as PNG, which
        // loses nothing, before they go into the record.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        pasted.save(&buffer, "PNG");
        SetCover(bytes);
    });
    QAction *remove = add("actCoverDelete", "cSImageDelete", "&Delete", QKeySequence::Delete,
                          [this] { SetCover(QVariant()); });
    FCoverMenu->addSeparator();
    QAction *load = add("actCoverLoad", "cSLoadFromFile", "Load from file", {}, [this] {
        TMainFileDialog dialog;
        dialog.Save = false;
        dialog.Filter = QStringLiteral("Pictures (*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tif;*.tiff;"
                                       "*.webp)|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tif;*.tiff;"
                                       "*.webp|All files (*.*)|*.*");
        const QString file = RunMainFileDialog(window(), dialog);
        if (file.isEmpty())
            return;
        // A null result means that the file could not be taken as a picture; the error is raised
        // before the record is touched, so the old cover stays.
        const QVariant bytes = LoadImageFileAsBytes(file);
        if (bytes.isNull())
            throw std::runtime_error(
                lang("cSMsgNotAPicture", "The file is not a picture that can be read: %s")
                    .replace(QLatin1String("%s"), QDir::toNativeSeparators(file))
                    .toStdString());
        SetCover(bytes);
    });
    QAction *save = add("actCoverSave", "cSSaveToFile", "Save to file", {}, [this] {
        const QByteArray bytes = CoverValue().toByteArray();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // Recognised from the bytes themselves, since the record holds no file name. It sets the
        // suffix the dialog offers, with png when the format is not recognised.
        const QByteArray format = QImageReader(&buffer).format();
        TMainFileDialog dialog;
        dialog.Save = true;
        dialog.DefaultExt = format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(format);
        dialog.Filter =
            QStringLiteral("Pictures (*.%1)|*.%1|All files (*.*)|*.*").arg(dialog.DefaultExt);
        const QString file = RunMainFileDialog(window(), dialog);
        if (file.isEmpty())
            return;
        // The picture's own bytes when the file takes its format, else converted.
        const QString suffix = QFileInfo(file).suffix().toLower();
        // The reader calls the format "jpeg" while files mostly end in jpg, so both count as the
        // same. A JPEG cover saved as cover.jpg keeps its exact bytes; saved as cover.png it is
        // decoded and encoded again.
        const bool same = suffix == QString::fromLatin1(format).toLower() ||
                          (format == "jpeg" && suffix == u"jpg");
        bool written = false;
        if (same) {
            QFile out(file);
            // A short write counts as a failure too, so a full disk noticed here leads to the
            // error below.
            written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        } else {
            QImage decoded;
            decoded.loadFromData(bytes);
            written = !decoded.isNull() && decoded.save(file);
        }
        if (!written)
            throw std::runtime_error(
                lang("cSMsgCannotWriteFile", "Cannot write the file %s")
                    .replace(QLatin1String("%s"), QDir::toNativeSeparators(file))
                    .toStdString());
    });
    // Cut, copy and save need a picture that decodes. Delete asks just for a value that is not
    // null, so an unreadable picture can still be removed. Whatever changes the record also needs
    // a current release.
    connect(FCoverMenu, &QMenu::aboutToShow, this, [=, this] {
        const bool editable = FDM && FDM->qReleaseInfo->isOpen() && !FDM->qReleaseInfo->isEmpty();
        const bool has = !image().isNull();
        cut->setEnabled(editable && has);
        copy->setEnabled(has);
        remove->setEnabled(editable && !CoverValue().isNull());
        save->setEnabled(has);
        load->setEnabled(editable);
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        paste->setEnabled(editable && mime && mime->hasImage());
    });
}

// Stores the encoded bytes as the release's cover; an invalid value removes it. Without a current
// release nothing happens.
void TZRVDetailsPane::SetCover(const QVariant &bytes)
{
    Dataset *info = FDM ? FDM->qReleaseInfo : nullptr;
    if (!info || !info->isOpen() || info->isEmpty())
        return;
    // Posting makes the thumbnail and refreshes the release's row in the views.
    info->edit();
    // If setting the value or posting throws, the record leaves edit mode instead of staying half
    // changed.
    auto cancelOnError = qScopeGuard([info] { info->cancel(); });
    info->setValue(QStringLiteral("LargePicture"), bytes);
    info->post();
    // Once posted there is nothing left to cancel, so the guard is dropped before Fill, whose own
    // failure must not reach it.
    cancelOnError.dismiss();
    Fill();
}

// ---- search bar --------------------------------------------------------------------------

void TZRVDetailsPane::ShowFindPanel()
{
    // The clear button's picture loads every image plugin: not before the bar is wanted.
    FFindEdit->setClearButtonEnabled(true);
    // Shown before ApplyFind runs, which treats a hidden bar as an empty search. Text left in the
    // edit would be marked again at once.
    FFindPanel->show();
    FFindEdit->setFocus();
    FFindEdit->selectAll();
    ApplyFind();
}

void TZRVDetailsPane::HideFindPanel()
{
    // Hidden first: clearing the edit signals a text change, and the ApplyFind it sets off then
    // already sees a closed bar. The direct call covers an edit that was empty and so signals
    // nothing.
    FFindPanel->hide();
    FFindEdit->clear();
    ApplyFind();
}

bool TZRVDetailsPane::IsFindPanelVisible() const
{
    // Asks whether the bar itself was hidden, not whether it is on screen: isVisible would also be
    // false while the pane or its window is hidden, and the marks would be lost then.
    return !FFindPanel->isHidden();
}

// The rows in tree order from top to bottom. They stay valid until the next Fill or rebuild of the
// tracks.
QList<QTreeWidgetItem *> TZRVDetailsPane::FindMatches() const
{
    return FMatches;
}

// Goes over the whole tree each time, setting marks on matches and taking them off all other rows,
// so an empty text clears everything. Either column may match, without regard to case: "lab" finds
// the row captioned Label.
void TZRVDetailsPane::ApplyFind()
{
    const QString text = IsFindPanelVisible() ? FFindEdit->text().trimmed() : QString();
    FMatches.clear();
    const QColor mark(255, 220, 80);
    for (QTreeWidgetItemIterator it(VG); *it; ++it) {
        QTreeWidgetItem *row = *it;
        const bool match = !text.isEmpty() && row != VGCover &&
                           (row->text(0).contains(text, Qt::CaseInsensitive) ||
                            row->text(1).contains(text, Qt::CaseInsensitive));
        for (int column = 0; column < 2; ++column) {
            row->setBackground(column, match ? QBrush(mark) : QBrush());
            // Black text goes with the yellow mark so that it stays readable under a dark theme;
            // an empty brush gives a row its normal colours back.
            row->setForeground(column, match ? QBrush(Qt::black) : QBrush());
        }
        if (match)
            FMatches << row;
    }
    // The first match comes into view; the focus stays in the bar.
    if (!FMatches.isEmpty())
        VG->scrollToItem(FMatches.constFirst());
}

// ---- customisation form --------------------------------------------------------------------

void TZRVDetailsPane::ShowCustomizationForm()
{
    // An open form is brought to the front again rather than built twice.
    if (!FCustomization) {
        auto *form = new QDialog(window());
        form->setObjectName(QStringLiteral("VGCustomizationForm"));
        form->setWindowTitle(lang("cSCustomizeButton", "Customize"));
        // Closing deletes the form, so the next one is built with the captions and hidden rows of
        // that time.
        form->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(form);
        auto *list = new QTreeWidget(form);
        list->setObjectName(QStringLiteral("VGCustomizationList"));
        list->setHeaderHidden(true);
        layout->addWidget(list);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, form);
        connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::close);
        layout->addWidget(buttons);
        // Every category and its rows, the data rows named by their fields' captions.
        Dataset *info = FDM ? FDM->qReleaseInfo : nullptr;
        // A field the release query lacks is listed under its plain name, so it can be hidden even
        // while it has no row.
        auto caption = [info](const QString &field) {
            const Field *f = info ? info->findField(field) : nullptr;
            return f ? f->displayLabel() : field;
        };
        // Each entry carries the name of the tree row it stands for, so a tick leads straight to
        // SetRowHidden. A ticked box means shown, and no parent makes a top-level entry.
        auto entry = [this, list](QTreeWidgetItem *parent, const QString &name,
                                  const QString &text) {
            auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list);
            item->setText(0, text);
            item->setData(0, Qt::UserRole, name);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, FHiddenRows.contains(name) ? Qt::Unchecked : Qt::Checked);
            return item;
        };
        entry(nullptr, QStringLiteral("VGCover"), lang("cSFieldCover", "Cover"));
        // Starts after the cover row, in the same step with categories() as in Fill.
        int index = 1;
        for (const TCategory &c : categories()) {
            QTreeWidgetItem *category =
                entry(nullptr, QLatin1String(c.Key), VG->topLevelItem(index++)->text(0));
            for (const char *name : c.Fields)
                entry(category, QLatin1String(name), caption(QLatin1String(name)));
        }
        if (CustomFieldsEnabled) {
            QTreeWidgetItem *custom =
                entry(nullptr, RowName(VGCategoryRowCustom), VGCategoryRowCustom->text(0));
            // Switched-off definitions are left out, since ApplyHiddenRows keeps their rows hidden
            // whatever is ticked.
            for (int n = 0; n < VGCategoryRowCustom->childCount(); ++n)
                if (ReleasesCustomFields.CustomFields[size_t(n)].Enabled)
                    entry(custom, RowName(VGCategoryRowCustom->child(n)),
                          VGCategoryRowCustom->child(n)->text(0));
        }
        entry(nullptr, RowName(VGCategoryTracks), VGCategoryTracks->text(0));
        list->expandAll();
        // Connected after the list is filled: every text and check state set while building would
        // otherwise count as a change by the user and run SetRowHidden.
        connect(list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
            SetRowHidden(item->data(0, Qt::UserRole).toString(),
                         item->checkState(0) == Qt::Unchecked);
        });
        form->resize(320, 480);
        FCustomization = form;
    }
    FCustomization->show();
    FCustomization->raise();
    FCustomization->activateWindow();
}

// The caption column gets half of the new width, and the cover is fitted again because both its
// limits come from the viewport.
void TZRVDetailsPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    VG->setColumnWidth(0, VG->viewport()->width() / 2);
    AdjustCoverRowHeight();
}

bool TZRVDetailsPane::eventFilter(QObject *watched, QEvent *event)
{
    // The cover is a picture over its row: its clicks are the row's.
    if (watched == FCoverLabel) {
        // Handled here and not passed on; the label lies over the row, so the tree does not report
        // this double-click by itself.
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            VG->setCurrentItem(VGCover);
            VGDblClick(VGCover);
            return true;
        }
        // Selects the row but lets the press go on to the label, unlike the two events that are
        // used up here.
        if (event->type() == QEvent::MouseButtonPress)
            VG->setCurrentItem(VGCover);
        // Used up, so that the request does not travel on to the tree and open a menu a second
        // time.
        if (event->type() == QEvent::ContextMenu) {
            VG->setCurrentItem(VGCover);
            VGContextPopup(VGCover, static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    // Escape in the search edit closes the bar and stops there, so a window around the pane does
    // not act on the same key.
    if (watched == FFindEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        HideFindPanel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
