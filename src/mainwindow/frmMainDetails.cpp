#include "mainwindow/frmMainDetails.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uStringUtils.h"
#include "database/dmMain.h"

#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString SecondsToMinSecText(double dayFraction)
{
    return SecondsToMinSec(qint64(std::llround(dayFraction * 86400.0)));
}

struct TCategory {
    const char *Key;
    const char *English;
    QList<const char *> Fields;
};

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

QString lang(const char *key, const char *english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() || text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

QString valueText(const Field *field, const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString name = field->name();
    if (name.compare(QLatin1String("TotalTracksLength"), Qt::CaseInsensitive) == 0)
        return SecondsToMinSecText(value.toDouble());
    if (name == u"Price" && !value.toString().isEmpty())
        return CurrencySymbol + value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("✓") : QString();
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    if (value.typeId() == QMetaType::QDate)
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    return value.toString();
}

} // namespace

TZRVDetailsPane::TZRVDetailsPane(TDataModuleMain *dm, QWidget *parent)
    : QWidget(parent), FDM(dm), VG(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("tsInfo"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VG->setObjectName(QStringLiteral("VG"));
    VG->setColumnCount(2);
    VG->setHeaderHidden(true);
    VG->setRootIsDecorated(true);
    VG->setUniformRowHeights(false);
    VG->setWordWrap(true);
    VG->setSelectionMode(QAbstractItemView::SingleSelection);
    VG->viewport()->installEventFilter(this);
    layout->addWidget(VG);

    VGCover = new QTreeWidgetItem(VG);
    VGCover->setData(0, Qt::UserRole, QStringLiteral("VGCover"));
    VGCover->setFirstColumnSpanned(true);
    FCoverLabel = new QLabel;
    FCoverLabel->setObjectName(QStringLiteral("VGCover"));
    FCoverLabel->setAlignment(Qt::AlignCenter);
    VG->setItemWidget(VGCover, 0, FCoverLabel);
    for (const TCategory &c : categories())
        Category(QLatin1String(c.Key), c.English)->setExpanded(true);
    VGCategoryRowCustom = Category(QStringLiteral("cSVGCategoryCustom"), "Custom fields");
    for (int n = 1; n <= 10; ++n) {
        auto *row = new QTreeWidgetItem(VGCategoryRowCustom);
        row->setData(0, Qt::UserRole, QStringLiteral("VGCustom%1").arg(n));
    }
    VGCategoryRowCustom->setExpanded(false);
    VGCategoryTracks = Category(QStringLiteral("cSVGCategoryTracks"), "Tracks");
    VGCategoryTracks->setExpanded(true);
    ApplyCustomFields();
}

QTreeWidgetItem *TZRVDetailsPane::Category(const QString &key, const QString &english)
{
    auto *item = new QTreeWidgetItem(VG);
    item->setData(0, Qt::UserRole, key);
    item->setText(0, lang(key.toLatin1().constData(), english.toUtf8().constData()));
    item->setFirstColumnSpanned(true);
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
    return item;
}

void TZRVDetailsPane::RefreshDetails()
{
    ++FLoads;
    if (FDM && FDM->qReleasesMain->isOpen()) {
        const QVariant id =
            FDM->qReleasesMain->isEmpty()
                ? QVariant(0)
                : QVariant(FDM->qReleasesMain->value(QStringLiteral("ID")).toLongLong());
        for (Dataset *query : {FDM->qReleaseInfo, FDM->qTracksDetail, FDM->qOtherPictures,
                               FDM->qMusiciansPerRelease}) {
            if (!query)
                continue;
            // A query that follows the list as its detail already holds this release.
            const QString param = QStringLiteral("ReleaseId");
            const bool current = query->isOpen() && query->param(param) == id;
            query->setParam(param, id);
            if (query->isOpen() && !query->isEditing() && (!current || query == FDM->qReleaseInfo))
                query->refresh();
        }
    }
    Fill();
}

void TZRVDetailsPane::Fill()
{
    VG->setUpdatesEnabled(false);
    Dataset *info = FDM ? FDM->qReleaseInfo : nullptr;
    const bool has = info && info->isOpen() && !info->isEmpty();
    int categoryIndex = 0;
    for (const TCategory &c : categories()) {
        QTreeWidgetItem *category = VG->topLevelItem(1 + categoryIndex++);
        qDeleteAll(category->takeChildren());
        if (!has)
            continue;
        for (const char *name : c.Fields) {
            Field *field = info->findField(QLatin1String(name));
            if (!field)
                continue;
            auto *row = new QTreeWidgetItem(category);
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
    for (int n = 0; n < VGCategoryRowCustom->childCount(); ++n) {
        Field *field = has ? info->findField(QStringLiteral("Custom%1").arg(n + 1)) : nullptr;
        VGCategoryRowCustom->child(n)->setText(1, field ? valueText(field, field->value())
                                                        : QString());
    }
    BuildTrackRows();
    VG->setUpdatesEnabled(true);
    AdjustCoverRowHeight();
}

void TZRVDetailsPane::BuildTrackRows()
{
    qDeleteAll(VGCategoryTracks->takeChildren());
    FDiscs.clear();
    if (!FDM || !FDM->qTracksDetail->isOpen())
        return;
    const Field *disc = FDM->qTracksDetail->findField(QStringLiteral("DiscNo"));
    const QString label = disc ? disc->displayLabel() : QStringLiteral("Disc No");
    FDiscs = ::BuildTrackRows(*FDM->qTracksDetail, label);
    for (const TDetailsDisc &d : std::as_const(FDiscs)) {
        auto *discRow = new QTreeWidgetItem(VGCategoryTracks);
        discRow->setText(0, d.Caption);
        discRow->setFirstColumnSpanned(true);
        for (const TVGTrackRowObj &t : d.Tracks) {
            auto *row = new QTreeWidgetItem(discRow);
            row->setFirstColumnSpanned(true);
            row->setText(0, t.DisplayValue);
            row->setData(0, Qt::UserRole + 1, t.ID);
        }
        discRow->setExpanded(true);
    }
}

void TZRVDetailsPane::AdjustCoverRowHeight()
{
    if (!FDM || !FDM->qReleaseInfo->isOpen())
        return;
    const int width = VG->viewport()->width() - VG->indentation() - 4;
    if (width < 20)
        return;
    Dataset *info = FDM->qReleaseInfo;
    const QByteArray bytes =
        info->isEmpty() ? QByteArray() : info->value(QStringLiteral("LargePicture")).toByteArray();
    QImage image;
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    int height = width;
    if (!bytes.isEmpty()) {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return; // an undecodable picture keeps the height
        height = int(std::lround(std::min(double(width) * image.height() / image.width(),
                                          0.4 * VG->viewport()->height())));
    }
    if (image.isNull()) {
        FCoverLabel->setPixmap(QPixmap());
        FCoverLabel->setText(QString());
    } else {
        FCoverLabel->setPixmap(QPixmap::fromImage(
            image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    FCoverLabel->setFixedHeight(std::max(height, 1));
    VGCover->setSizeHint(0, QSize(width, height));
}

void TZRVDetailsPane::ApplyCustomFields()
{
    VGCategoryRowCustom->setHidden(!CustomFieldsEnabled);
    for (int n = 0; n < VGCategoryRowCustom->childCount(); ++n) {
        const auto &def = ReleasesCustomFields.CustomFields[size_t(n)];
        QTreeWidgetItem *row = VGCategoryRowCustom->child(n);
        row->setText(0, def.DisplayName);
        row->setHidden(!(CustomFieldsEnabled && def.Enabled));
    }
}

void TZRVDetailsPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    VG->setColumnWidth(0, VG->viewport()->width() / 2);
    AdjustCoverRowHeight();
}

bool TZRVDetailsPane::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
