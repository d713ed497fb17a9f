// Writing a release into the catalogue and reading the current one back: the
// one road by which the services, importers and duplicate commands add releases.

#include "database/dmMain.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "core/uTextToDate.h"
#include "database/dmImages.h"
#include "database/uCopyReleases.h"
#include "platform/dataset/SqliteStatement.h"
#include "platform/dataset/TransactionGuard.h"
#include "platform/dataset/VariantNull.h"

#include <QDateTime>
#include <QHash>
#include <QImageWriter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>

namespace {

bool isNumeric(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Null, a number equal to 0, an empty text or false.
bool isEmptyValue(const QVariant &value)
{
    if (IsNullValue(value))
        return true;
    if (value.typeId() == QMetaType::Bool)
        return !value.toBool();
    if (isNumeric(value))
        return value.toDouble() == 0.0;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    return false;
}

std::optional<qint64> toInt64(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumeric(value)) {
        const double d = value.toDouble();
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                return std::nullopt;
            return qint64(std::nearbyint(d));
        }
        return value.toLongLong();
    }
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> toDouble(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumeric(value))
        return value.toDouble();
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok); // C locale
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumeric(value))
        return value.toDouble() != 0.0;
    const QString text = value.toString().trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    if (const auto n = toDouble(text))
        return *n != 0.0;
    return std::nullopt;
}

// A date value as the catalogue keeps it; a date or date-time value is taken
// as it is rather than through its text, which would depend on the locale.
std::optional<QVariant> toDateValue(const QVariant &value)
{
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    else
        date = TextToDate(value.toString());
    return date.isValid() ? QVariant(date) : QVariant();
}

// A source's date and time (an added or changed stamp) as given; a bare date is its midnight.
std::optional<QVariant> toDateTimeValue(const QVariant &value)
{
    QDateTime stamp;
    if (value.typeId() == QMetaType::QDateTime) {
        stamp = value.toDateTime();
    } else if (value.typeId() == QMetaType::QDate) {
        stamp = value.toDate().startOfDay();
    } else {
        const QString text = value.toString().trimmed();
        stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!stamp.isValid())
            stamp = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!stamp.isValid())
            stamp = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!stamp.isValid()) {
            const QDate date = TextToDate(text);
            if (date.isValid())
                stamp = date.startOfDay();
        }
    }
    if (!stamp.isValid())
        return std::nullopt;
    return QVariant(stamp);
}

void setPictureValue(Dataset *dataset, const QString &fieldName, const TCoverPicture *picture)
{
    // Bytes Qt cannot decode are written as they are: the picture is the
    // user's, whatever this program can show of it.
    if (!picture || !picture->hasBytes())
        return;
    const QByteArray bytes = picture->bytes();
    if (bytes.isEmpty())
        throw DatasetError(QStringLiteral("The picture for %1 cannot be saved").arg(fieldName));
    dataset->setValue(fieldName, bytes);
}

// A front or back picture without its thumbnail gets one, as every import makes it.
void deriveMissingThumbnails(SqlConnection &connection, qint64 releaseId)
{
    for (const auto &[large, thumb] :
         {std::pair{QStringLiteral("LargePicture"), QStringLiteral("ThumbPicture")},
          std::pair{QStringLiteral("LargePictureBack"), QStringLiteral("ThumbPictureBack")}}) {
        QSqlQuery q = connection.prepare(
            QStringLiteral("SELECT \"%1\" FROM Releases2 WHERE ID = ? AND \"%2\" IS NULL")
                .arg(large, thumb));
        q.addBindValue(releaseId);
        connection.execPrepared(q);
        const QByteArray bytes = q.next() ? q.value(0).toByteArray() : QByteArray();
        q.finish();
        TCoverPicture picture(cptFrontLarge);
        if (bytes.isEmpty() || !picture.loadFromBytes(bytes))
            continue;
        QByteArray format = picture.format();
        if (!QImageWriter::supportedImageFormats().contains(format))
            format = "png";
        TCoverPicture small(cptFrontThumb);
        small.assign(
            picture.image().scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            format);
        const QByteArray thumbBytes = small.bytes();
        if (!thumbBytes.isEmpty())
            connection.exec(
                QStringLiteral("UPDATE Releases2 SET \"%1\" = ? WHERE ID = ?").arg(thumb),
                QVariantList{thumbBytes, releaseId});
    }
}

// Links the track credits to the tracks for the life of one writer or reader,
// and puts the previous link back afterwards, also on an error.
class TrackCreditsLink
{
public:
    TrackCreditsLink(Dataset *credits, Dataset *tracks)
        : m_credits(credits), m_oldMaster(credits->master()), m_oldField(credits->masterField())
    {
        m_credits->setMaster(tracks, QStringLiteral("ID"), QStringLiteral("TrackId"));
    }
    ~TrackCreditsLink()
    {
        try {
            if (m_oldMaster)
                m_credits->setMaster(m_oldMaster, m_oldField, QStringLiteral("TrackId"));
            else
                m_credits->clearMaster();
        } catch (...) {
            DebugLogCaught(QStringLiteral("[Release] restoring the credits' master"));
        }
    }
    TrackCreditsLink(const TrackCreditsLink &) = delete;
    TrackCreditsLink &operator=(const TrackCreditsLink &) = delete;

private:
    Dataset *m_credits;
    Dataset *m_oldMaster;
    QString m_oldField;
};

void ensureOpen(Dataset *dataset)
{
    if (!dataset->isOpen())
        dataset->open();
}

} // namespace

void InstallCountryCodeNormalizer()
{
    SetCountryCodeNormalizer([](const QString &text) { return NormalizeCountryCode(text); });
}

bool IsFieldImportable(const Field *field)
{
    if (!field || field->isBlob() || field->isAutoIncrement() || field->isReadOnly())
        return false;
    const QString name = field->name();
    return name != u"Rating" && name != u"Release";
}

void ApplyFieldValue(Field *field, const QVariant &Value)
{
    if (!IsFieldImportable(field))
        return;
    if (IsNullValue(Value) ||
        (Value.typeId() == QMetaType::QString && Value.toString().isEmpty())) {
        field->setValue(QVariant());
        return;
    }
    // A value that does not convert leaves the field as it was.
    try {
        switch (field->type()) {
        case FieldType::String:
        case FieldType::Memo:
            field->setValue(Value.toString());
            break;
        case FieldType::Integer:
        case FieldType::LargeInt: // SQLite's integer columns
            if (const auto n = toInt64(Value))
                field->setValue(*n);
            break;
        case FieldType::Boolean:
            if (const auto b = toBool(Value))
                field->setValue(*b);
            break;
        case FieldType::Float:
            if (const auto d = toDouble(Value))
                field->setValue(*d);
            break;
        case FieldType::Date:
            if (const auto date = toDateValue(Value))
                field->setValue(*date);
            break;
        case FieldType::DateTime:
            if (const auto stamp = toDateTimeValue(Value))
                field->setValue(*stamp);
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        DebugLogFmt("[Release] value for %s not applied: %s", qUtf8Printable(field->name()),
                    e.what());
    }
}

QVariant TDataModuleMain::GetDefaultFieldValue(const QVariant &Value, const QString &FieldName)
{
    if (!isEmptyValue(Value))
        return Value;
    // Asked for every field of every release written: one look-up by name.
    enum Default {
        Currency,
        Quantity,
        CountryCode,
        MediaType,
        RatingCalc,
        Condition,
        ConditionMedia,
        Status,
        OwnerId,
        Channels,
        Genre,
        Spars,
        PurchaseStore,
        Location,
        IsLive,
        IsRare
    };
    static const QHash<QString, Default> names = {
        {QStringLiteral("Currency"), Currency},
        {QStringLiteral("Quantity"), Quantity},
        {QStringLiteral("CountryCode"), CountryCode},
        {QStringLiteral("MediaType"), MediaType},
        {QStringLiteral("Rating_Calc"), RatingCalc},
        {QStringLiteral("Condition"), Condition},
        {QStringLiteral("ConditionMedia"), ConditionMedia},
        {QStringLiteral("Status"), Status},
        {QStringLiteral("OwnerId"), OwnerId},
        {QStringLiteral("Channels"), Channels},
        {QStringLiteral("Genre"), Genre},
        {QStringLiteral("Spars"), Spars},
        {QStringLiteral("PurchaseStore"), PurchaseStore},
        {QStringLiteral("Location"), Location},
        {QStringLiteral("IsLive"), IsLive},
        {QStringLiteral("IsRare"), IsRare},
    };
    const auto it = names.constFind(FieldName);
    if (it == names.cend())
        return Value;
    const TZRVDefaultValues &d = DefaultFieldValues;
    switch (*it) {
    case Currency:
        return d.Currency;
    case Quantity:
        return d.Quantity;
    case CountryCode:
        return d.Country;
    case MediaType:
        return d.MediaType;
    case RatingCalc:
        return d.Rating / 2.0;
    case Condition:
        return d.Condition;
    case ConditionMedia:
        return d.MediaCondition;
    case Status:
        return d.Status;
    case OwnerId:
        return d.Owner;
    case Channels:
        return d.Channels;
    case Genre:
        return d.Genre;
    case Spars:
        return d.Spars;
    case PurchaseStore:
        return d.PurchaseStore;
    case Location:
        return d.Location;
    case IsLive:
        return d.IsLive;
    case IsRare:
        return d.IsRare;
    }
    return Value;
}

int TDataModuleMain::GetNextReleaseNo()
{
    const QList<qint64> stamp = ADConnection->changeStamp();
    if (m_noMemo && m_noMemo->committed && !stamp.isEmpty() && m_noMemo->stamp == stamp)
        return int(m_noMemo->largest ? *m_noMemo->largest + 1 : 1);
    m_noMemo.reset();
    // "select ifnull(max(no)+1, 1)", and the type of the largest number, so
    // that only a whole number is remembered (a text or a fraction in the
    // column orders and adds up differently).
    QSqlQuery q = ADConnection->prepare(QStringLiteral(
        "select ifnull(max(no)+1, 1) as No, typeof(max(no)) as NoType from releases2"));
    ADConnection->execPrepared(q);
    QVariant next;
    QString type;
    if (q.next()) {
        next = q.value(0);
        type = q.value(1).toString();
    }
    q.finish();
    if (!stamp.isEmpty() && (type == u"integer" || type == u"null"))
        m_noMemo = NoMemo{stamp, type == u"null" ? std::nullopt
                                                 : std::optional<qint64>(next.toLongLong() - 1)};
    return int(IsNullValue(next) ? -1 : next.toLongLong());
}

void TDataModuleMain::rememberLargestNo(const QVariant &writtenNo,
                                        const QList<qint64> &stampAfterCommit)
{
    // Only a committed release with a whole number keeps the memo: an outer
    // transaction may still roll it back.
    if (!m_noMemo || ADConnection->depth() > 0 || writtenNo.typeId() != QMetaType::LongLong ||
        stampAfterCommit.isEmpty()) {
        m_noMemo.reset();
        return;
    }
    const qint64 no = writtenNo.toLongLong();
    if (!m_noMemo->largest || no > *m_noMemo->largest)
        m_noMemo->largest = no;
    m_noMemo->stamp = stampAfterCommit;
    m_noMemo->committed = true;
}

void TDataModuleMain::AddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo)
{
    Q_ASSERT(AlbumRelease);
    qint64 addedId = 0;
    {
        const QScopedValueRollback writing(m_writingRelease, m_writingRelease + 1);
        TransactionGuard transaction(*ADConnection);
        writeRelease(AlbumRelease, AssignNewNo, transaction, addedId);
    }
    // Tracks written straight to the file reach the track list that shows the new release
    // by a read of them (a run of writes leaves the list on the release it showed).
    if (m_tracksWrittenPastDatasets) {
        m_tracksWrittenPastDatasets = false;
        const QVariant shown = qTracksDetail->param(QStringLiteral("ReleaseId"));
        if (qTracksDetail->isOpen() && !isNullVariant(shown) && shown.toLongLong() == addedId) {
            try {
                qTracksDetail->refresh();
            } catch (const DatasetError &e) {
                DebugLog(QStringLiteral("[Release] cannot read the new tracks: ") + e.message());
            }
        }
    }
    // The list read the new row before its tracks were written: its totals
    // are read again (once at the end of a run of writes).
    if (!AlbumRelease->Tracks.isEmpty()) {
        if (qReleasesMain->controlsDisabled()) {
            m_releasesStale = true;
        } else {
            try {
                qReleasesMain->refreshRecord(QVariant(addedId));
            } catch (const DatasetError &e) {
                DebugLog(QStringLiteral("[Release] cannot read the new release again: ") +
                         e.message());
            }
        }
    }
}

qint64 TDataModuleMain::AddReleaseFromCatalogue(SqlConnection &Source, qint64 SourceID)
{
    static const std::unique_ptr<TSMCVTable> tree = MakeReleasesCopyTree();
    qint64 addedId = 0;
    {
        TransactionGuard transaction(*ADConnection);
        const QHash<qint64, qint64> map =
            CopyTableRows(Source, *ADConnection, {SourceID}, *tree, nullptr);
        if (!map.contains(SourceID))
            throw DatasetError(QStringLiteral("The source has no release %1.").arg(SourceID));
        addedId = map.value(SourceID);
        deriveMissingThumbnails(*ADConnection, addedId);
        transaction.commit();
    }
    m_noMemo.reset();
    // The rows were written past the datasets: the list reads them (once at the end of a
    // run of writes).
    if (qReleasesMain->isOpen()) {
        if (qReleasesMain->controlsDisabled())
            m_releasesStale = true;
        else
            qReleasesMain->refresh();
    }
    return addedId;
}

void TDataModuleMain::writeRelease(TAlbumRelease *AlbumRelease, bool AssignNewNo,
                                   TransactionGuard &transaction, qint64 &addedId)
{
    bool releaseRowPosted = false;
    m_tracksWrittenPastDatasets = false;
    // On any way out but the end nothing of the release stays: neither rows in the file nor
    // rows the datasets already hold in memory. The first error is the one that goes on.
    auto undo = qScopeGuard([&] {
        m_noMemo.reset();
        for (Dataset *d : {qMusiciansPerTrack, qTracksDetail, qMusiciansPerRelease, qOtherPictures,
                           qReleaseInfo, qReleasesMain})
            try {
                CancelIfApplicable(d);
            } catch (...) {
                DebugLogCaught(QStringLiteral("[Release] cancelling an edit after a failed write"));
            }
        try {
            transaction.rollback();
        } catch (...) {
            DebugLogCaught(QStringLiteral("[Release] rollback failed"));
        }
        if (!releaseRowPosted)
            return;
        try {
            // The row the list took for the release goes again, as a
            // removed row rather than a reload of the list.
            if (qReleasesMain->isOpen())
                qReleasesMain->refreshRecord(QVariant(addedId));
            if (qReleaseInfo->isOpen())
                qReleaseInfo->refresh();
            if (qOtherPictures->isOpen())
                qOtherPictures->refresh();
        } catch (...) {
            DebugLogCaught(QStringLiteral("[Release] refresh after rollback failed"));
        }
    });
    {
        Dataset *main = qReleasesMain;
        ensureOpen(main);
        main->append();

        // A field without a default is left as the new row has it when that is
        // empty already: setting it empty again would change nothing stored.
        for (Field *field : main->fields()) {
            if (!IsFieldImportable(field))
                continue;
            QVariant value = GetDefaultFieldValue(QVariant(), field->name());
            if (IsNullValue(value) && !field->isComputed() &&
                IsNullValue(main->value(field->index())))
                continue;
            field->setValue(value);
        }

        // Keys in the order they were added, so a later key of the same column wins.
        for (const QString &key : AlbumRelease->Keys()) {
            Field *field = main->findField(key);
            if (!field || !IsFieldImportable(field))
                continue;
            QVariant value;
            AlbumRelease->TryGetValue(key, value);
            ApplyFieldValue(field, value);
        }

        // A memo of the largest number left from another writer says nothing
        // about this release unless this release takes its number from it.
        bool numbered = false;
        if (AssignNewNo || IsNullValue(main->value(QStringLiteral("No")))) {
            main->setValue(QStringLiteral("No"), GetNextReleaseNo());
            numbered = true;
        }
        if (!numbered)
            m_noMemo.reset();

        setPictureValue(main, QStringLiteral("ThumbPicture"),
                        AlbumRelease->GetPicByType(cptFrontThumb));
        setPictureValue(main, QStringLiteral("ThumbPictureBack"),
                        AlbumRelease->GetPicByType(cptBackThumb));
        setPictureValue(main, QStringLiteral("ThumbPictureMedia"),
                        AlbumRelease->GetPicByType(cptMediaThumb));
        main->post();
        releaseRowPosted = true;
        const QVariant writtenNo = main->value(QStringLiteral("No"));
        const QVariant releaseId = main->value(QStringLiteral("ID"));
        addedId = releaseId.toLongLong();
        // Posting stamps the row with the time of writing; a source that says when it last
        // changed the release keeps that time.
        QVariant sourceModified;
        if (AlbumRelease->TryGetValue(QStringLiteral("lastmodified"), sourceModified)) {
            if (const auto stamp = toDateTimeValue(sourceModified)) {
                QSqlQuery q = ADConnection->prepare(
                    QStringLiteral("update releases2 set LastModified = ? where ID = ?"));
                q.addBindValue(dateTimeToStorageText(stamp->toDateTime()));
                q.addBindValue(addedId);
                ADConnection->execPrepared(q);
                main->refreshRecord();
            }
        }

        const TCoverPicture *front = AlbumRelease->GetPicByType(cptFrontLarge);
        const TCoverPicture *back = AlbumRelease->GetPicByType(cptBackLarge);
        const TCoverPicture *media = AlbumRelease->GetPicByType(cptMediaLarge);
        const auto given = [](const TCoverPicture *p) { return p && p->hasBytes(); };
        const bool largePictures = given(front) || given(back) || given(media);
        qReleaseInfo->setParam(QStringLiteral("ReleaseId"), releaseId);
        if (!largePictures && qReleaseInfo->controlsDisabled()) {
            // A run of writes reads the release info once, at its end.
            m_releaseInfoStale = true;
        } else {
            if (qReleaseInfo->isOpen())
                qReleaseInfo->refresh();
            else
                qReleaseInfo->open();
            if (largePictures) {
                qReleaseInfo->edit();
                setPictureValue(qReleaseInfo, QStringLiteral("LargePicture"), front);
                setPictureValue(qReleaseInfo, QStringLiteral("LargePictureBack"), back);
                setPictureValue(qReleaseInfo, QStringLiteral("LargePictureMedia"), media);
                qReleaseInfo->post();
            }
        }

        ensureOpen(qOtherPictures);
        for (const auto &picture : AlbumRelease->Pictures) {
            // A decoded picture 1 pixel wide is a placeholder; bytes that do
            // not decode are kept.
            if (picture->PictureType != cptOther || !picture->hasBytes() ||
                (picture->hasGraphic() && picture->width() <= 1))
                continue;
            qOtherPictures->append();
            setPictureValue(qOtherPictures, QStringLiteral("Picture"), picture.get());
            qOtherPictures->post();
        }

        ensureOpen(qMusiciansPerRelease);
        for (const TAlbumCredit &credit : std::as_const(AlbumRelease->Credits)) {
            qMusiciansPerRelease->append();
            qMusiciansPerRelease->setValue(QStringLiteral("Musician"), credit.Musician);
            qMusiciansPerRelease->setValue(QStringLiteral("Instrument"), credit.Credit);
            qMusiciansPerRelease->post();
        }

        if (!AlbumRelease->Tracks.isEmpty()) {
            ensureOpen(qTracksDetail);
            ensureOpen(qMusiciansPerTrack);
            m_tracksWrittenPastDatasets = writeTracksDirectly(*AlbumRelease, addedId);
            if (!m_tracksWrittenPastDatasets)
                writeTracksThroughDatasets(*AlbumRelease);
        }
        // The stamp the file shows once the release is committed, read before
        // the commit where it takes no read of its own: a commit of this
        // connection changes none of its parts.
        QList<qint64> stampAfterCommit;
        if (m_noMemo && ADConnection->depth() == 1) {
            try {
                stampAfterCommit = ADConnection->changeStamp();
            } catch (const DatasetError &) {
                DebugLogCaught(QStringLiteral("[Release] reading the change stamp"));
                m_noMemo.reset(); // the next release scans
            }
        }
        transaction.commit();
        if (m_noMemo)
            rememberLargestNo(writtenNo, stampAfterCommit);
    }
    undo.dismiss();
}

namespace {

// The track columns a release's writer sets, in the order its statements name them.
enum TrackColumn {
    tcReleaseId,
    tcArtist,
    tcTrackNo,
    tcTrackTitle,
    tcTrackLength,
    tcDiscNo,
    tcFilePath,
    tcFileType,
    tcLyrics,
    tcComments,
    tcSide,
    tcComposer,
    tcComposition,
    tcConductor,
    tcOrchestra,
    tcChorus,
    tcIsRemix,
    tcIsCover,
    tcIsLive,
    tcIsBlank,
    tcIsHidden,
    tcIsInstrumental,
    tcBitrate,
    tcRating,
    tcGenre,
    tcBPM,
    tcLastModified,
    tcCount
};
enum CreditColumn { ccTrackId, ccMusician, ccInstrument, ccCount };

// How a column's values are written: numbers as they are, texts as texts, flags as 0 or 1,
// the time of writing as the catalogue's date-time text.
enum class ColumnKind { Number, Text, Flag, Stamp };

struct ColumnSpec {
    const char *name;
    ColumnKind kind;
};

const ColumnSpec kTrackColumns[tcCount] = {
    {"ReleaseId", ColumnKind::Number},   {"Artist", ColumnKind::Text},
    {"TrackNo", ColumnKind::Number},     {"TrackTitle", ColumnKind::Text},
    {"TrackLength", ColumnKind::Number}, {"DiscNo", ColumnKind::Number},
    {"FilePath", ColumnKind::Text},      {"FileType", ColumnKind::Text},
    {"Lyrics", ColumnKind::Text},        {"Comments", ColumnKind::Text},
    {"Side", ColumnKind::Text},          {"Composer", ColumnKind::Text},
    {"Composition", ColumnKind::Text},   {"Conductor", ColumnKind::Text},
    {"Orchestra", ColumnKind::Text},     {"Chorus", ColumnKind::Text},
    {"IsRemix", ColumnKind::Flag},       {"IsCover", ColumnKind::Flag},
    {"IsLive", ColumnKind::Flag},        {"IsBlank", ColumnKind::Flag},
    {"IsHidden", ColumnKind::Flag},      {"IsInstrumental", ColumnKind::Flag},
    {"Bitrate", ColumnKind::Number},     {"Rating", ColumnKind::Number},
    {"Genre", ColumnKind::Text},         {"BPM", ColumnKind::Number},
    {"LastModified", ColumnKind::Stamp},
};
const ColumnSpec kCreditColumns[ccCount] = {
    {"TrackId", ColumnKind::Number},
    {"Musician", ColumnKind::Text},
    {"Instrument", ColumnKind::Text},
};

// Whether the dataset field holds a column's values as the direct writer writes them: the
// dataset then writes exactly the same.
bool fieldTakes(const Field *field, ColumnKind kind)
{
    if (!field || !field->isTableColumn() || field->isReadOnly() || field->isComputed() ||
        field->isLazy())
        return false;
    switch (kind) {
    case ColumnKind::Number:
        return field->type() == FieldType::Integer || field->type() == FieldType::LargeInt ||
               field->type() == FieldType::Float;
    case ColumnKind::Text:
        return field->isText();
    case ColumnKind::Flag:
        return field->type() == FieldType::Boolean;
    case ColumnKind::Stamp:
        return field->type() == FieldType::DateTime;
    }
    return false;
}

// A text field's value as the dataset stores it.
QVariant textForm(const QVariant &value)
{
    if (isNullVariant(value) || value.typeId() == QMetaType::QString)
        return value;
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// The time of writing as a row's LastModified takes it: local time to the millisecond.
// Rows written within one millisecond share the text.
QString modifiedStampText()
{
    thread_local struct {
        qint64 msecs = -1;
        QString text;
    } last;
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    if (msecs != last.msecs) {
        last.text = dateTimeToStorageText(QDateTime::fromMSecsSinceEpoch(msecs));
        last.msecs = msecs;
    }
    return last.text;
}

// Stars as a rating of half stars keeps them: at most five, halves to even.
qint64 storedRating(int halfStars)
{
    return qint64(std::nearbyint(std::min(halfStars / 2.0, 5.0) * 2.0));
}

// The values of one row to insert and the columns they go to; a column without a value
// is left to the file (its default, or null).
template <int N> class RowValues
{
public:
    explicit RowValues(quint32 withDefaults) : m_withDefaults(withDefaults) {}
    void clear() { m_columns = 0; }
    // As a dataset posts a value set on a new row: a null variant leaves the column to the
    // file, and so does a value stored as null where the column has no default.
    void set(int column, QVariant value)
    {
        if (isNullVariant(value) ||
            (SqliteStatement::bindsAsNull(value) && !(m_withDefaults & (1u << column))))
            return;
        m_values[column] = std::move(value);
        m_columns |= 1u << column;
    }
    quint32 columns() const { return m_columns; }
    void bindTo(SqliteStatement &statement) const
    {
        int parameter = 1;
        for (int column = 0; column < N; ++column)
            if (m_columns & (1u << column))
                statement.bind(parameter++, m_values[column]);
    }

private:
    std::array<QVariant, N> m_values;
    quint32 m_columns = 0;
    quint32 m_withDefaults;
};

} // namespace

// The statements that insert tracks and credits, one for each set of columns written, kept
// while the connection keeps them; and what the tables are like, read again after a
// change of the schema.
class TDataModuleMain::TrackRowWriter
{
public:
    // Whether the tables take the rows as this writer writes them (every column a dataset
    // field of the expected kind): the datasets would write the same rows.
    bool fits(SqlConnection &connection, const Dataset &tracks, const Dataset &credits)
    {
        for (const ColumnSpec &c : kTrackColumns)
            if (!fieldTakes(tracks.findField(QLatin1String(c.name)), c.kind))
                return false;
        for (const ColumnSpec &c : kCreditColumns)
            if (!fieldTakes(credits.findField(QLatin1String(c.name)), c.kind))
                return false;
        SqliteStatement *version =
            connection.cachedStatement(QStringLiteral("PRAGMA schema_version"));
        if (!version)
            return false;
        qint64 schema = -1;
        {
            const StatementRun run(*version);
            if (version->step())
                schema = version->int64(0);
        }
        if (schema != m_schema || connection.openCount() != m_openCount) {
            m_trackDefaults = columnsWithDefaults(connection, "Tracks2", kTrackColumns);
            m_creditDefaults = columnsWithDefaults(connection, "Musicians2", kCreditColumns);
            m_schema = schema;
            m_openCount = connection.openCount();
        }
        return true;
    }
    quint32 trackDefaults() const { return m_trackDefaults; }
    quint32 creditDefaults() const { return m_creditDefaults; }
    SqliteStatement *trackInsert(SqlConnection &connection, quint32 columns)
    {
        return statement(connection, m_trackStatements, "Tracks2", kTrackColumns, columns);
    }
    SqliteStatement *creditInsert(SqlConnection &connection, quint32 columns)
    {
        return statement(connection, m_creditStatements, "Musicians2", kCreditColumns, columns);
    }

private:
    template <size_t N>
    static quint32 columnsWithDefaults(SqlConnection &connection, const char *table,
                                       const ColumnSpec (&columns)[N])
    {
        QSqlQuery q = connection.prepare(
            QStringLiteral("PRAGMA table_info(\"%1\")").arg(QLatin1String(table)));
        connection.execPrepared(q);
        quint32 withDefaults = 0;
        while (q.next()) {
            if (q.value(4).isNull())
                continue;
            const QString name = q.value(1).toString();
            for (size_t c = 0; c < N; ++c)
                if (name.compare(QLatin1String(columns[c].name), Qt::CaseInsensitive) == 0)
                    withDefaults |= 1u << c;
        }
        return withDefaults;
    }
    template <size_t N>
    SqliteStatement *statement(SqlConnection &connection, QHash<quint32, SqliteStatement *> &cache,
                               const char *table, const ColumnSpec (&columns)[N], quint32 written)
    {
        forgetDropped(connection);
        if (const auto it = cache.constFind(written); it != cache.cend())
            return *it;
        QStringList names, parameters;
        for (size_t c = 0; c < N; ++c)
            if (written & (1u << c)) {
                names << QLatin1Char('"') + QLatin1String(columns[c].name) + QLatin1Char('"');
                parameters << QStringLiteral("?");
            }
        SqliteStatement *s = connection.cachedStatement(
            QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                .arg(QLatin1String(table), names.join(QLatin1String(", ")),
                     parameters.join(QLatin1String(", "))));
        if (!s)
            return nullptr;
        // Preparing it may have dropped the others.
        forgetDropped(connection);
        cache.insert(written, s);
        return s;
    }
    void forgetDropped(const SqlConnection &connection)
    {
        if (connection.statementGeneration() == m_generation)
            return;
        m_trackStatements.clear();
        m_creditStatements.clear();
        m_generation = connection.statementGeneration();
    }

    quint64 m_openCount = 0;
    qint64 m_schema = -1;
    quint32 m_trackDefaults = 0, m_creditDefaults = 0;
    quint64 m_generation = 0;
    QHash<quint32, SqliteStatement *> m_trackStatements, m_creditStatements;
};

namespace {

// What the tracks of one release fall back on: the release's artist, the defaults.
struct TrackFallbacks {
    QString artist;
    int rating = 0;
    QVariant genre;
    QVariant bpm;
};

// A track's values by column as a new track row takes them; a text the track does not
// have (a null one) is left out, so the row keeps what it would hold without it.
template <typename Set>
void forEachTrackValue(const TAlbumTrack &track, const TrackFallbacks &fallback, const Set &set)
{
    const auto setText = [&set](int column, const QString &text) {
        if (!text.isNull())
            set(column, text);
    };
    set(tcArtist, track.TrackArtist.isEmpty() ? fallback.artist : track.TrackArtist);
    set(tcTrackNo, track.TrackNo);
    set(tcTrackTitle, track.TrackName);
    set(tcTrackLength, track.DurationFrac > 0 ? track.DurationFrac : track.DurationSec / 86400.0);
    set(tcDiscNo, track.DiscNo);
    setText(tcFilePath, track.Filepath);
    setText(tcFileType, track.Filetype);
    setText(tcLyrics, track.Lyrics);
    setText(tcComments, track.Comments);
    setText(tcSide, track.Side);
    setText(tcComposer, track.Composer);
    setText(tcComposition, track.Composition);
    setText(tcConductor, track.Conductor);
    setText(tcOrchestra, track.Orchestra);
    setText(tcChorus, track.Chorus);
    set(tcIsRemix, track.IsRemix);
    set(tcIsCover, track.IsCover);
    set(tcIsLive, track.IsLive);
    set(tcIsBlank, track.IsBlank);
    set(tcIsHidden, track.IsHidden);
    set(tcIsInstrumental, track.IsInstrumental);
    if (track.Bitrate > 0)
        set(tcBitrate, track.Bitrate);
    set(tcRating, track.Rating >= 1 ? track.Rating : fallback.rating);
    set(tcGenre, !track.TrackGenre.isEmpty() ? QVariant(track.TrackGenre) : fallback.genre);
    set(tcBPM, track.BPM != 0 ? QVariant(track.BPM) : fallback.bpm);
}

TrackFallbacks trackFallbacks(TDataModuleMain &module, const TAlbumRelease &AlbumRelease)
{
    const QVariant releaseGenre = AlbumRelease.Items2(QStringLiteral("Genre"));
    return {AlbumRelease.Items2(QStringLiteral("Artist")).toString(),
            module.GetDefaultFieldValue(0, QStringLiteral("Rating")).toInt(),
            module.GetDefaultFieldValue(releaseGenre, QStringLiteral("Genre")),
            module.GetDefaultFieldValue(QVariant(), QStringLiteral("BPM"))};
}

} // namespace

bool TDataModuleMain::writeTracksDirectly(const TAlbumRelease &AlbumRelease, qint64 releaseId)
{
    // Without the library's own statements (another driver, or the datasets asked to work
    // through QtSql), the datasets write.
    if (!ADConnection->directSqliteReads())
        return false;
    if (!m_trackWriter)
        m_trackWriter = std::make_shared<TrackRowWriter>();
    TrackRowWriter &writer = *m_trackWriter;
    if (!writer.fits(*ADConnection, *qTracksDetail, *qMusiciansPerTrack))
        return false;

    // What every track of the release shares, worked out once.
    TrackFallbacks fallback = trackFallbacks(*this, AlbumRelease);
    fallback.genre = textForm(fallback.genre);
    const QVariant release(releaseId);

    RowValues<tcCount> row(writer.trackDefaults());
    RowValues<ccCount> credit(writer.creditDefaults());
    // Values as the dataset would store them: flags as 0 or 1, ratings within five stars.
    const auto set = [&row](int column, QVariant value) {
        if (kTrackColumns[column].kind == ColumnKind::Flag)
            value = int(value.toBool());
        else if (column == tcRating)
            value = storedRating(value.toInt());
        row.set(column, std::move(value));
    };
    const auto step = [](SqliteStatement &statement, const auto &values) {
        const StatementRun run(statement);
        values.bindTo(statement);
        while (statement.step()) {
        }
        return statement.lastInsertRowId();
    };
    for (const TAlbumTrack &track : AlbumRelease.Tracks) {
        row.clear();
        row.set(tcReleaseId, release);
        forEachTrackValue(track, fallback, set);
        row.set(tcLastModified, modifiedStampText());
        SqliteStatement *insert = writer.trackInsert(*ADConnection, row.columns());
        if (!insert)
            throw DatasetError(QStringLiteral("The tracks of the release cannot be written"));
        const qint64 trackId = step(*insert, row);

        for (const TAlbumCredit &c : track.Credits) {
            credit.clear();
            credit.set(ccTrackId, trackId);
            credit.set(ccMusician, c.Musician);
            credit.set(ccInstrument, c.Credit);
            SqliteStatement *creditInsert = writer.creditInsert(*ADConnection, credit.columns());
            if (!creditInsert)
                throw DatasetError(QStringLiteral("The credits of the tracks cannot be written"));
            step(*creditInsert, credit);
        }
    }
    return true;
}

void TDataModuleMain::writeTracksThroughDatasets(const TAlbumRelease &AlbumRelease)
{
    // The link makes the credits re-read after every track; only
    // tracks that bring credits need it.
    const bool anyTrackCredits =
        std::any_of(AlbumRelease.Tracks.cbegin(), AlbumRelease.Tracks.cend(),
                    [](const TAlbumTrack &track) { return !track.Credits.isEmpty(); });
    std::optional<TrackCreditsLink> link;
    if (anyTrackCredits)
        link.emplace(qMusiciansPerTrack, qTracksDetail);
    Dataset *t = qTracksDetail;
    // Field positions looked up once per release, not once per value.
    // The release link and the stamp are the dataset's own.
    std::array<int, tcCount> fieldOf{};
    for (int column = 0; column < tcCount; ++column)
        if (column != tcReleaseId && column != tcLastModified)
            fieldOf[size_t(column)] = t->field(QLatin1String(kTrackColumns[column].name))->index();
    const int idField = t->field(QStringLiteral("ID"))->index();
    const TrackFallbacks fallback = trackFallbacks(*this, AlbumRelease);
    const auto set = [t, &fieldOf](int column, const QVariant &value) {
        t->setValue(fieldOf[size_t(column)], value);
    };
    for (const TAlbumTrack &track : std::as_const(AlbumRelease.Tracks)) {
        t->append();
        forEachTrackValue(track, fallback, set);
        t->post();

        const QVariant trackId = t->value(idField);
        for (const TAlbumCredit &credit : track.Credits) {
            qMusiciansPerTrack->append();
            qMusiciansPerTrack->setValue(QStringLiteral("TrackId"), trackId);
            qMusiciansPerTrack->setValue(QStringLiteral("Musician"), credit.Musician);
            qMusiciansPerTrack->setValue(QStringLiteral("Instrument"), credit.Credit);
            qMusiciansPerTrack->post();
        }
    }
}

std::unique_ptr<TAlbumRelease> TDataModuleMain::CurrentReleaseToAlbumRelease()
{
    auto release = std::make_unique<TAlbumRelease>();
    Dataset *info = qReleaseInfo;

    for (Field *field : info->fields()) {
        if (field->isAutoIncrement() || field->isBlob() || field->isReadOnly() || field->isNull())
            continue;
        release->setItems2(field->name(), field->value());
    }

    const struct {
        const char *field;
        TCoverPictureType type;
    } pictureColumns[] = {
        {"LargePicture", cptFrontLarge},      {"LargePictureBack", cptBackLarge},
        {"LargePictureMedia", cptMediaLarge}, {"ThumbPicture", cptFrontThumb},
        {"ThumbPictureBack", cptBackThumb},   {"ThumbPictureMedia", cptMediaThumb},
    };
    for (const auto &column : pictureColumns) {
        const Field *field = info->findField(QLatin1StringView(column.field));
        if (!field || field->isNull())
            continue;
        auto picture = std::make_unique<TCoverPicture>(column.type);
        if (!picture->loadFromBytes(field->asBytes()))
            DebugLogFmt("[Release] stored picture %s does not decode; copied as it is",
                        column.field);
        release->addPicture(std::move(picture));
    }

    {
        const TrackCreditsLink link(qMusiciansPerTrack, qTracksDetail);
        Dataset *t = qTracksDetail;
        for (t->first(); !t->eof(); t->next()) {
            TAlbumTrack track;
            track.TrackNo = t->field(QStringLiteral("TrackNo"))->asInteger();
            track.TrackName = t->field(QStringLiteral("TrackTitle"))->asString();
            track.TrackArtist = t->field(QStringLiteral("Artist"))->asString();
            track.TrackGenre = t->field(QStringLiteral("Genre"))->asString();
            track.DurationSec =
                int(std::nearbyint(t->field(QStringLiteral("TrackLength"))->asFloat() * 86400.0));
            track.DiscNo = t->field(QStringLiteral("DiscNo"))->asInteger();
            track.BPM = t->field(QStringLiteral("BPM"))->asInteger();
            track.Bitrate = t->field(QStringLiteral("Bitrate"))->asInteger();
            track.Lyrics = t->field(QStringLiteral("Lyrics"))->asString();
            track.Comments = t->field(QStringLiteral("Comments"))->asString();
            track.Filepath = t->field(QStringLiteral("FilePath"))->asString();
            track.Filetype = t->field(QStringLiteral("FileType"))->asString();
            track.Side = t->field(QStringLiteral("Side"))->asString();
            track.Composer = t->field(QStringLiteral("Composer"))->asString();
            track.Composition = t->field(QStringLiteral("Composition"))->asString();
            track.Conductor = t->field(QStringLiteral("Conductor"))->asString();
            track.Orchestra = t->field(QStringLiteral("Orchestra"))->asString();
            track.Chorus = t->field(QStringLiteral("Chorus"))->asString();
            track.IsRemix = t->field(QStringLiteral("IsRemix"))->asBoolean();
            track.IsCover = t->field(QStringLiteral("IsCover"))->asBoolean();
            // A copy keeps what the user set on each track.
            track.IsLive = t->field(QStringLiteral("IsLive"))->asBoolean();
            track.IsBlank = t->field(QStringLiteral("IsBlank"))->asBoolean();
            track.IsHidden = t->field(QStringLiteral("IsHidden"))->asBoolean();
            track.IsInstrumental = t->field(QStringLiteral("IsInstrumental"))->asBoolean();
            track.Rating = t->field(QStringLiteral("Rating"))->asInteger();

            Dataset *c = qMusiciansPerTrack;
            c->setParam(QStringLiteral("TrackId"), t->value(QStringLiteral("ID")));
            c->refresh();
            for (c->first(); !c->eof(); c->next())
                track.Credits.append(
                    TAlbumCredit(c->field(QStringLiteral("Musician"))->asString(),
                                 c->field(QStringLiteral("Instrument"))->asString()));
            release->Tracks.append(track);
        }
    }

    Dataset *credits = qMusiciansPerRelease;
    for (credits->first(); !credits->eof(); credits->next())
        release->Credits.append(
            TAlbumCredit(credits->field(QStringLiteral("Musician"))->asString(),
                         credits->field(QStringLiteral("Instrument"))->asString()));

    Dataset *others = qOtherPictures;
    for (others->first(); !others->eof(); others->next()) {
        const Field *field = others->field(QStringLiteral("Picture"));
        if (field->isNull())
            continue;
        auto picture = std::make_unique<TCoverPicture>(cptOther);
        if (!picture->loadFromBytes(field->asBytes()))
            DebugLog(QStringLiteral("[Release] stored other picture does not decode; copied as it "
                                    "is"));
        release->addPicture(std::move(picture));
    }
    return release;
}
