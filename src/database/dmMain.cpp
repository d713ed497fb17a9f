/*
 * Opens, upgrades and creates SQLite catalogue files and keeps the datasets that show them. The
 * constructor builds the connection and the datasets once; each catalogue is then opened beneath
 * them. ConnectToDB first rolls an interrupted write back, then validates the file and passes it
 * to openCatalogue, which upgrades it on a separate connection before the shared one moves over
 * and the datasets open, the release list first because others take their release from its current
 * row. Handlers on the datasets fill in owner keys, turn stars into Rating and stamp rows before a
 * post. The m_catalogueOpen flag pairs each closed signal with an earlier opened one.
 */
#include "database/dmMain.h"

#include "core/uStringUtils.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "database/dmImages.h"
#include "database/uDBSchema.h"
#include "database/uDBValidator.h"
#include "platform/dataset/TransactionGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>
#include <filesystem>

// Stays null until code elsewhere assigns it: the constructor does not. The destructor clears it
// when it still points to the object being destroyed.
TDataModuleMain *DataModuleMain = nullptr;

// The time-out travels as a connect option of the Qt SQLite driver, so it already holds for the
// first statement. openCatalogue changes to the interactive time-out once the file is open.
QString CatalogueConnectOptions()
{
    return QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(CatalogueBusyTimeoutMs);
}

namespace {

// Differs from the names of the recovery and upgrade connections, which can exist while this one
// is open.
const QString kMainConnection = QStringLiteral("MainConnection");

// A value that stands for "no date" or "no year" where a date or year is stored as a number.
bool holdsZero(const QVariant &v)
{
    // Null is already "no date", so there is nothing to clear.
    if (IsNullValue(v))
        return false;
    switch (v.typeId()) {
    case QMetaType::QDate:
        // A date kept as a count of days from 30 December 1899 reads back as that very day when
        // the count is 0.
        return v.toDate() == QDate(1899, 12, 30);
    case QMetaType::QDateTime:
        return v.toDateTime() == QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    case QMetaType::QString: {
        // Text counts as zero when the whole of it is a number equal to 0: "0" and "0.0" do, while
        // an empty string or "2004-05-01" fails to convert and does not.
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return ok && d == 0;
    }
    default: {
        // Covers the numeric types; a type that does not convert to a number leaves ok false and
        // is not zero.
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok && d == 0;
    }
    }
}

// Turns half stars into stars: a Rating of 7 gives 3.5 and 10 gives 5, and larger values stay at
// 5. An unset Rating stays null, so it can be told from a rating of 0.
QVariant ratingCalc(const Dataset &ds, const Dataset::Record &r)
{
    const QVariant rating = ds.recordValue(r, QStringLiteral("Rating"));
    if (IsNullValue(rating))
        return {};
    return QVariant(std::min(rating.toDouble() / 2.0, 5.0));
}

// Stars set on Rating_Calc are stored as half stars in Rating, halves to even.
void storeRatingCalc(Dataset &ds, const QVariant &stars)
{
    // 3.5 stars give 7. Under the default rounding mode 2.25 stars give 4.5 and are stored as 4,
    // while 2.75 give 5.5 and are stored as 6. Null stars clear the rating.
    ds.setValue(QStringLiteral("Rating"),
                IsNullValue(stars) ? QVariant()
                                   : QVariant(qint64(std::nearbyint(stars.toDouble() * 2.0))));
}

// Rating (half stars) from Rating_Calc (stars), halves to even.
void ratingFromCalc(Dataset &ds)
{
    // Called by the beforePost handlers, so that Rating agrees with Rating_Calc in the row that is
    // written.
    const QVariant calc = ds.value(QStringLiteral("Rating_Calc"));
    if (IsNullValue(calc)) {
        // A null here has two causes: somebody cleared the stars, or the row had no rating. Rating
        // is cleared only when Rating_Calc was changed in this edit, so an untouched row gets no
        // needless write to Rating.
        if (ds.isModified(ds.fieldIndex(QStringLiteral("Rating_Calc"))))
            ds.setValue(QStringLiteral("Rating"), QVariant());
        return;
    }
    ds.setValue(QStringLiteral("Rating"), qint64(std::nearbyint(calc.toDouble() * 2.0)));
}

void stampModified(Dataset &ds)
{
    // A run of writes stamps many rows within one millisecond: the local
    // time worked out for it serves them all.
    thread_local struct {
        // No present-day clock reading equals -1, so the first call on a thread works the local
        // time out. Being thread_local, the pair needs no lock.
        qint64 msecs = -1;
        QDateTime local;
    } last;
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    // Compared for inequality, not for order, so a clock that is set back also gets a fresh value.
    if (msecs != last.msecs) {
        last.local = QDateTime::fromMSecsSinceEpoch(msecs);
        last.msecs = msecs;
    }
    ds.setValue(QStringLiteral("LastModified"), last.local);
}

// Builds a quoted, prefixed list such as R."ID", R."Artist". The quotes keep column names such as
// No from being read as SQL keywords. Without withPictures both the large pictures and the
// thumbnails are left out, which keeps picture bytes out of list queries.
QString releaseColumns(const QString &alias, bool withPictures)
{
    QStringList cols;
    const QStringList large = ReleaseLargePictureColumns();
    const QStringList thumbs = ReleaseThumbPictureColumns();
    for (const QString &c : ReleasesColumns()) {
        if (!withPictures && (large.contains(c) || thumbs.contains(c)))
            continue;
        cols << alias + QStringLiteral(".\"") + c + QLatin1Char('"');
    }
    return cols.join(QLatin1String(", "));
}

// The two columns left out here are the ones setUpDatasets declares as lazy fields of qTracksAll.
// The two lists must agree, or a memo would be neither selected nor fetched later.
QString tracksColumnsWithoutMemos(const QString &alias)
{
    QStringList cols;
    for (const QString &c : TracksColumns()) {
        if (c == QLatin1String("Lyrics") || c == QLatin1String("Comments"))
            continue;
        cols << alias + QStringLiteral(".\"") + c + QLatin1Char('"');
    }
    return cols.join(QLatin1String(", "));
}

// The release list without its track totals, which come from one pass
// over the tracks' covering index (see setMergedSql).
QString releasesMainSql()
{
    // Sorted by R.ID just as kTrackTotalsSql is sorted by ReleaseId, so both results run in the
    // same order and can be matched in one pass. Changing one ORDER BY means changing the other.
    return QStringLiteral("SELECT %1 FROM Releases2 R ORDER BY R.ID")
        .arg(releaseColumns(QStringLiteral("R"), false));
}

// Uses just ReleaseId and TrackLength, the two columns of the index in kTrackTotalsIndex. A
// release without tracks has no row in this result.
const char *const kTrackTotalsSql =
    "SELECT ReleaseId, COUNT(*) AS TotalTracksCount, SUM(TrackLength) AS TotalTracksLength "
    "FROM Tracks2 GROUP BY ReleaseId ORDER BY ReleaseId";

// The same list as a single statement, for callers of ReleasesListSql. The LEFT JOIN keeps
// releases that have no tracks: their count becomes 0 through IFNULL, while their length stays
// null.
QString releasesListSql()
{
    // Track totals come from one grouped pass over the tracks; the thumbnails
    // are lazy fields, read by key when a view first shows them.
    return QStringLiteral("SELECT %1, IFNULL(T.TotalTracksCount, 0) AS TotalTracksCount, "
                          "T.TotalTracksLength AS TotalTracksLength FROM Releases2 R "
                          "LEFT JOIN (SELECT ReleaseId, COUNT(*) AS TotalTracksCount, "
                          "SUM(TrackLength) AS TotalTracksLength FROM Tracks2 "
                          "GROUP BY ReleaseId) T ON T.ReleaseId = R.ID ORDER BY R.ID")
        .arg(releaseColumns(QStringLiteral("R"), false));
}

// Reads one release again by its key. Subqueries on that single ID replace the grouped pass over
// all tracks, and the thumbnails, which the list query leaves out, are read along. Without tracks
// COUNT gives 0 and SUM gives null, the same values the list gets for a newly inserted row.
QString releasesMainRefreshSql()
{
    return QStringLiteral("SELECT %1, (SELECT COUNT(*) FROM Tracks2 T WHERE T.ReleaseId = R.ID) "
                          "AS TotalTracksCount, (SELECT SUM(T.TrackLength) FROM Tracks2 T "
                          "WHERE T.ReleaseId = R.ID) AS TotalTracksLength, %2 "
                          "FROM Releases2 R WHERE R.ID = :KEY")
        .arg(releaseColumns(QStringLiteral("R"), false),
             QStringLiteral("R.ThumbPicture, R.ThumbPictureBack, R.ThumbPictureMedia"));
}

// The parameter's name is passed without its colon: ReleaseId when the dataset opens and KEY when
// it refreshes a row. TotalDiscCount is the highest DiscNo, null without tracks, whereas the
// length falls back to 0.0, unlike in the release list. The borrower comes from a loan with no
// return date.
QString releaseInfoSql(const QString &param)
{
    return QStringLiteral(
               "SELECT R.*, (SELECT COUNT(*) FROM Tracks2 T WHERE T.ReleaseId = R.ID) AS "
               "TotalTracksCount, (SELECT MAX(T.DiscNo) FROM Tracks2 T WHERE T.ReleaseId = R.ID) "
               "AS TotalDiscCount, (SELECT IFNULL(SUM(T.TrackLength), 0.0) FROM Tracks2 T WHERE "
               "T.ReleaseId = R.ID) AS TotalTracksLength, (SELECT L.FriendID FROM Loans2 L WHERE "
               "L.ReleaseId = R.ID AND L.ReturnDate IS NULL LIMIT 1) AS LoanedByFriendId FROM "
               "Releases2 R WHERE R.ID = :") +
           param;
}

// The where text is glued directly to the join condition, so it has to start with a blank, as "
// WHERE T.ID = :KEY" does; an empty text selects all tracks. Being an inner join, it leaves out a
// track whose release is gone. The track's own Artist stays apart from the release's through the
// alias ReleaseArtist.
QString tracksAllSql(const QString &where)
{
    return QStringLiteral("SELECT %1, R.Artist AS ReleaseArtist, R.ReleaseName AS ReleaseName, "
                          "R.ReleaseYear AS ReleaseYear, R.ReleaseDate AS ReleaseDate, "
                          "R.MediaType AS MediaType, R.\"No\" AS \"No\", R.Barcode AS Barcode, "
                          "R.CatalogNO AS CatalogNo FROM Tracks2 T JOIN Releases2 R ON "
                          "T.ReleaseId = R.ID%2")
        .arg(tracksColumnsWithoutMemos(QStringLiteral("T")), where);
}

// The inner query yields one row for each release, so the averages are per release. A release
// without tracks counts as 0 in AvgTracksCount, but its disc count and length are null and AVG
// skips them. With two releases of 10 tracks and none, AvgTracksCount is 5 while AvgTracksLength
// is the first one's length.
const char *const kStatsSql =
    "SELECT COUNT(*) AS ReleaseCount, IFNULL(SUM(TC), 0) AS TotalTracksCount, "
    "ROUND(AVG(TC), 4) AS AvgTracksCount, SUM(DC) AS TotalDiscCount, "
    "ROUND(AVG(DC), 4) AS AvgDiscCount, ROUND(SUM(Price), 2) AS TotalPrice, "
    "ROUND(AVG(Price), 2) AS AvgPrice, SUM(TL) AS TotalTracksLength, "
    "AVG(TL) AS AvgTracksLength, "
    "(SELECT COUNT(*) FROM Loans2 WHERE ReturnDate IS NULL) AS ReleasesOnLoan "
    "FROM (SELECT R.ID, COUNT(T.ID) AS TC, SUM(T.TrackLength) AS TL, MAX(T.DiscNo) AS DC, "
    "R.Price AS Price FROM Releases2 R LEFT JOIN Tracks2 T ON T.ReleaseId = R.ID "
    "GROUP BY R.ID)";

// The version row read as the upgrade steps see it; unset when it is not a
// whole number.
std::optional<int> readVersion(SqlConnection &c)
{
    // Goes through text, so a version stored as a number or as padded text reads alike: " 2000 "
    // gives 2000, while "2.5" or a missing row gives no value. openCatalogue refuses a file
    // without a value.
    const QVariant v = c.scalar(QStringLiteral("select version from version"));
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (IsNullValue(v) || !ok)
        return std::nullopt;
    return n;
}

// Runs a script as one transaction level of its own; rolls it back on error.
void runInTransaction(SqlConnection &c, const QString &script)
{
    // An exception from the script skips commit(), and the guard then rolls back as it goes out of
    // scope.
    TransactionGuard transaction(c);
    c.execScript(script);
    transaction.commit();
}

// The index that lets the release list sum each release's tracks without
// reading the track rows. The schema does not name it: it is added to files
// that lack it, and files with or without it are both catalogues.
const char *const kTrackTotalsIndex =
    "CREATE INDEX IF NOT EXISTS \"tracks2_release_length\" ON \"Tracks2\" (\"ReleaseId\", "
    "\"TrackLength\")";

// Why the program cannot write the catalogue at `path`, or empty when it
// can: SQLite writes the file and keeps its journal beside it.
QString whyNotWritable(const QString &path)
{
    const QFileInfo file(path);
    // Also false for a file that does not exist, so callers check for existence first; otherwise a
    // missing file would be called read-only.
    if (!file.isWritable())
        return QStringLiteral("the file is read-only");
    if (!QFileInfo(file.absolutePath()).isWritable())
        return QStringLiteral("its folder is read-only");
    return {};
}

// The version-1000 conversion. Foreign keys cannot change inside a
// transaction, and the old data may hold rows whose owner is gone: they are
// switched off around it, and rows that refer to missing rows are kept and
// reported.
void convertVersion1000(SqlConnection &c)
{
    c.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    {
        // A failed conversion switches the keys back on before its error goes on.
        auto keysOnAfterError = qScopeGuard([&c] {
            // This runs while another exception is on its way out. One escaping from here would
            // end the program, so a failure is only logged.
            try {
                c.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            } catch (...) {
                DebugLogCaught(QStringLiteral("[DB] switching the foreign keys back on"));
            }
        });
        runInTransaction(c, UpgradeScript1000To2000());
        // From here on the keys are switched on by the plain statement below, whose failure does
        // reach the caller.
        keysOnAfterError.dismiss();
    }
    c.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    QSqlQuery fk = c.prepare(QStringLiteral("PRAGMA foreign_key_check"));
    c.execPrepared(fk);
    int orphans = 0;
    while (fk.next())
        ++orphans;
    // VACUUM refuses to run while another statement on the connection is still active, so the
    // query is ended first.
    fk.finish();
    if (orphans > 0)
        DebugLog(QStringLiteral("[DB] %1: %2 converted rows refer to missing rows")
                     .arg(c.databaseName())
                     .arg(orphans));
    // VACUUM cannot run inside a transaction either; whatever is still open on this connection is
    // committed before it.
    c.commitAll();
    c.exec(QStringLiteral("VACUUM"));
}

// A lock held elsewhere past the busy time-out is said in words; the engine's
// text goes to the log.
[[noreturn]] void throwBusy(const QString &path, const DatasetError &e)
{
    // The engine's detail is preferred for the log, with the plain message as a fallback. The new
    // error keeps the engine code, so a caller can still recognise a lock. The seconds come from a
    // whole-number division: 5500 ms would read as 5.
    DebugLog(
        QStringLiteral("[DB] %1: %2").arg(path, e.detail().isEmpty() ? e.message() : e.detail()));
    throw DatasetError(QStringLiteral("The catalogue %1 is in use by another program that is "
                                      "writing to it, and it stayed locked for %2 seconds. Open "
                                      "it again once that program has finished.")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(CatalogueBusyTimeoutMs / 1000),
                       e.engineCode());
}

void removeSideFiles(const QString &path)
{
    // SQLite finds a log or journal by the database's name alone, so one left behind could be
    // applied to a different file put in its place. Call it only when no connection has the path
    // open. Files that do not exist are passed over.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(path + QStringLiteral("-journal"));
}

} // namespace

TDataModuleMain::TDataModuleMain(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModuleMain"));
    // Created before setUpDatasets, which hands this pointer to every dataset. The module is its
    // QObject parent and so owns it.
    ADConnection = new SqlConnection(kMainConnection, this);
    // Every close of this connection, including those inside openConnection and CreateNewDB,
    // reaches listeners by this route.
    connect(ADConnection, &SqlConnection::aboutToClose, this, &TDataModuleMain::announceClosed);
    InstallCountryCodeNormalizer();
    setUpDatasets();
}

TDataModuleMain::~TDataModuleMain()
{
    // Listeners are not told of the close at the program's end.
    m_catalogueOpen = false;
    // Closed here, while the datasets still exist: as children of this object they are deleted
    // only after this body has run.
    if (ADConnection)
        ADConnection->close();
    if (DataModuleMain == this)
        DataModuleMain = nullptr;
}

void TDataModuleMain::splash(const QString &key)
{
    emit splashText(key);
}

void TDataModuleMain::warn(const QString &text)
{
    // With nobody connected the signal would vanish without trace, so the text goes to the log
    // instead.
    if (isSignalConnected(QMetaMethod::fromSignal(&TDataModuleMain::warning)))
        emit warning(text);
    else
        DebugLog(QStringLiteral("[DB] ") + text);
}

void TDataModuleMain::announceClosed()
{
    // A connection that was already closed, or one opened on a file whose upgrade was declined,
    // was not announced as open, so its close is not announced either.
    if (!m_catalogueOpen)
        return;
    // Cleared before the signal goes out, so a slot that closes the connection again does not
    // cause a second one.
    m_catalogueOpen = false;
    emit catalogueClosed();
}

// Runs once, from the constructor, before any file is open. It stores SQL, field types and
// handlers on the datasets; no query runs until openCatalogue or another caller opens them.
void TDataModuleMain::setUpDatasets()
{
    const auto make = [this](const char *name) {
        auto *ds = new Dataset(QLatin1String(name), this);
        ds->setConnection(ADConnection);
        return ds;
    };
    qReleasesMain = make("qReleasesMain");
    qReleaseInfo = make("qReleaseInfo");
    qTracksDetail = make("qTracksDetail");
    qTracksAll = make("qTracksAll");
    qOtherPictures = make("qOtherPictures");
    qMusiciansPerRelease = make("qMusiciansPerRelease");
    qMusiciansPerTrack = make("qMusiciansPerTrack");
    qFriends = make("qFriends");
    qLoans = make("qLoans");
    qStats = make("qStats");
    qRunQuery = make("qRunQuery");

    // Evaluated at each insert, not here, so a new child row gets the release that is current at
    // that moment. With the release list closed the result is null.
    const auto currentReleaseId = [this]() -> QVariant {
        if (!qReleasesMain->isOpen())
            return {};
        return qReleasesMain->value(QStringLiteral("ID"));
    };

    // qReleasesMain
    qReleasesMain->setSql(releasesMainSql());
    // The totals arrive by a second statement, so the main one needs no join. Releases missing
    // from its result are those without tracks.
    qReleasesMain->setMergedSql(QLatin1String(kTrackTotalsSql));
    qReleasesMain->setRefreshSql(releasesMainRefreshSql());
    qReleasesMain->setUpdateTable(QStringLiteral("Releases2"));
    qReleasesMain->setLazyFields(ReleaseThumbPictureColumns());
    qReleasesMain->setMemoFields({QStringLiteral("Comments")});
    // SQLite gives no declared type for the result of COUNT or SUM, so the types of the totals are
    // stated here.
    qReleasesMain->setFieldType(QStringLiteral("TotalTracksCount"), FieldType::LargeInt);
    qReleasesMain->setFieldType(QStringLiteral("TotalTracksLength"), FieldType::Float);
    // A new release has no tracks yet: what the refresh query would read.
    qReleasesMain->setInsertedRowValue(QStringLiteral("TotalTracksCount"), qint64(0));
    qReleasesMain->setInsertedRowValue(QStringLiteral("TotalTracksLength"), QVariant());
    // Shown as "Artist - ReleaseName". It has no setter, unlike Rating_Calc below, which writes
    // back through storeRatingCalc.
    qReleasesMain->addComputedField(
        QStringLiteral("Release"), FieldType::String,
        [](const Dataset &ds, const Dataset::Record &r) -> QVariant {
            return ds.recordValue(r, QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
                   ds.recordValue(r, QStringLiteral("ReleaseName")).toString();
        });
    qReleasesMain->addComputedField(QStringLiteral("Rating_Calc"), FieldType::Float, ratingCalc,
                                    storeRatingCalc);
    qReleasesMain->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingReleases")); });
    // Done after each open and not once here, since this code runs before any fields have been
    // read from a file.
    qReleasesMain->afterOpen.add([](Dataset &ds) {
        if (Field *f = ds.findField(QStringLiteral("ReleaseName")))
            f->setRequired(true);
    });
    // Gives the required ReleaseName a translated starting text, so that a new row is not refused
    // for an empty name before the user has typed one.
    qReleasesMain->afterInsert.add([](Dataset &ds) {
        ds.setValue(QStringLiteral("ReleaseName"),
                    GetLangString(QStringLiteral("cSReleasesFieldReleaseName")));
    });
    // A post that saves a release, not one that adds it, is announced.
    const auto releaseIdOf = [](const Dataset &ds) {
        return ds.value(QStringLiteral("ID")).toLongLong();
    };
    // Relies on the flag that the beforePost handler below sets, because by this time the
    // dataset's state can no longer tell an insert from an edit. A non-zero m_writingRelease holds
    // the signal back.
    qReleasesMain->afterPost.add([this, releaseIdOf](Dataset &ds) {
        if (m_writingRelease == 0 && !m_mainPostInserts)
            emit releasePosted(releaseIdOf(ds));
    });
    qReleasesMain->beforePost.add([this](Dataset &ds) {
        m_mainPostInserts = ds.state() == DatasetState::Insert;
        ratingFromCalc(ds);
        // A zero in these fields means no date, so it is stored as null: a ReleaseYear of 0
        // becomes unset instead of showing as the year 0.
        for (const char *name : {"ReleaseDate", "ReleaseYear", "DateAdded"}) {
            const QString n = QLatin1String(name);
            if (holdsZero(ds.value(n)))
                ds.setValue(n, QVariant());
        }
        stampModified(ds);
    });

    // qReleaseInfo
    qReleaseInfo->setSql(releaseInfoSql(QStringLiteral("ReleaseId")));
    qReleaseInfo->setRefreshSql(releaseInfoSql(QStringLiteral("KEY")));
    qReleaseInfo->setUpdateTable(QStringLiteral("Releases2"));
    qReleaseInfo->setMemoFields({QStringLiteral("Comments")});
    qReleaseInfo->setFieldType(QStringLiteral("TotalTracksCount"), FieldType::LargeInt);
    qReleaseInfo->setFieldType(QStringLiteral("TotalDiscCount"), FieldType::LargeInt);
    qReleaseInfo->setFieldType(QStringLiteral("TotalTracksLength"), FieldType::Float);
    qReleaseInfo->setFieldType(QStringLiteral("LoanedByFriendId"), FieldType::LargeInt);
    qReleaseInfo->addComputedField(QStringLiteral("Rating_Calc"), FieldType::Float, ratingCalc,
                                   storeRatingCalc);
    qReleaseInfo->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingReleasesInfo")); });
    qReleaseInfo->beforePost.add([](Dataset &ds) {
        ratingFromCalc(ds);
        stampModified(ds);
    });
    // Unlike the handler of the release list, this one announces every post, without telling
    // inserts from edits.
    qReleaseInfo->afterPost.add([this, releaseIdOf](Dataset &ds) {
        if (m_writingRelease == 0)
            emit releasePosted(releaseIdOf(ds));
    });
    qReleaseInfo->afterFieldChange.add([](Dataset &ds, Field &f) {
        // Needs an exact name, so LargePictureBack and LargePictureMedia do not pass. It also
        // stops the write to ThumbPicture below from being handled as a picture change.
        if (f.name().compare(QLatin1String("LargePicture"), Qt::CaseInsensitive) != 0)
            return;
        // A cleared picture clears its thumbnail; otherwise only a thumbnail
        // that was made replaces the one stored: a picture Qt cannot decode
        // keeps its bytes and leaves the thumbnail alone.
        const QVariant picture = f.value();
        // MakeThumbnail returns null both for no picture and for a failed decode. The picture
        // itself is therefore tested as well, to tell a cleared picture from an undecodable one.
        const QVariant thumb = IsNullValue(picture) ? QVariant() : MakeThumbnail(picture);
        if (IsNullValue(picture) || !IsNullValue(thumb))
            ds.setValue(QStringLiteral("ThumbPicture"), thumb);
    });

    // Tracks
    const auto trackAfterInsert = [currentReleaseId](Dataset &ds) {
        // Used by both track datasets: even in the list of all tracks, a new track goes to the
        // current row of the release list. The length starts at 0.0 rather than null, so the
        // release's sum is a number from the first track on.
        ds.setValue(QStringLiteral("ReleaseId"), currentReleaseId());
        ds.setValue(QStringLiteral("TrackLength"), 0.0);
    };
    const auto trackBeforePost = [](Dataset &ds) {
        ratingFromCalc(ds);
        stampModified(ds);
    };
    qTracksDetail->setSql(QStringLiteral("SELECT * FROM Tracks2 T WHERE T.ReleaseId = :ReleaseId "
                                         "ORDER BY T.DiscNo, T.TrackNo"));
    qTracksDetail->setUpdateTable(QStringLiteral("Tracks2"));
    qTracksDetail->setMemoFields({QStringLiteral("Comments"), QStringLiteral("Lyrics")});
    qTracksDetail->addComputedField(QStringLiteral("Rating_Calc"), FieldType::Float, ratingCalc,
                                    storeRatingCalc);
    // Ties the :ReleaseId of the query to the ID of the release list's current row. qOtherPictures
    // has no such link here, so openCatalogue sets its parameter by hand.
    qTracksDetail->setMaster(qReleasesMain, QStringLiteral("ID"), QStringLiteral("ReleaseId"));
    qTracksDetail->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingTracks")); });
    qTracksDetail->afterInsert.add(trackAfterInsert);
    qTracksDetail->beforePost.add(trackBeforePost);

    qTracksAll->setSql(tracksAllSql(QString()));
    // The same columns as the full list, narrowed to one track by its own ID, not by its release.
    qTracksAll->setRefreshSql(tracksAllSql(QStringLiteral(" WHERE T.ID = :KEY")));
    qTracksAll->setUpdateTable(QStringLiteral("Tracks2"));
    qTracksAll->setMemoFields({QStringLiteral("Comments"), QStringLiteral("Lyrics")});
    // These two are absent from the SELECT, see tracksColumnsWithoutMemos; as lazy fields they can
    // still be reached for a single row.
    qTracksAll->setLazyFields({QStringLiteral("Lyrics"), QStringLiteral("Comments")});
    qTracksAll->setFieldType(QStringLiteral("ReleaseDate"), FieldType::Date);
    qTracksAll->setFieldType(QStringLiteral("ReleaseYear"), FieldType::LargeInt);
    qTracksAll->setFieldType(QStringLiteral("No"), FieldType::LargeInt);
    qTracksAll->addComputedField(QStringLiteral("Rating_Calc"), FieldType::Float, ratingCalc,
                                 storeRatingCalc);
    qTracksAll->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingAllTracks")); });
    qTracksAll->afterInsert.add(trackAfterInsert);
    qTracksAll->beforePost.add(trackBeforePost);

    qOtherPictures->setSql(
        QStringLiteral("SELECT * FROM OtherPictures2 OP WHERE OP.ReleaseId = :ReleaseId"));
    qOtherPictures->setUpdateTable(QStringLiteral("OtherPictures2"));
    qOtherPictures->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingPictures")); });
    qOtherPictures->afterInsert.add([currentReleaseId](Dataset &ds) {
        ds.setValue(QStringLiteral("ReleaseId"), currentReleaseId());
    });

    qMusiciansPerRelease->setSql(
        QStringLiteral("SELECT * FROM Musicians2 WHERE ReleaseId = :ReleaseId"));
    qMusiciansPerRelease->setUpdateTable(QStringLiteral("Musicians2"));
    qMusiciansPerRelease->setMaster(qReleasesMain, QStringLiteral("ID"),
                                    QStringLiteral("ReleaseId"));
    qMusiciansPerRelease->afterInsert.add([currentReleaseId](Dataset &ds) {
        ds.setValue(QStringLiteral("ReleaseId"), currentReleaseId());
    });

    qMusiciansPerTrack->setSql(QStringLiteral("SELECT * FROM Musicians2 WHERE TrackId = :TrackId"));
    qMusiciansPerTrack->setUpdateTable(QStringLiteral("Musicians2"));
    // Asks for the master when a row is inserted, since none is set here. Without an open master
    // TrackId is left as it is.
    qMusiciansPerTrack->afterInsert.add([](Dataset &ds) {
        Dataset *m = ds.master();
        if (m && m->isOpen())
            ds.setValue(QStringLiteral("TrackId"), m->value(QStringLiteral("ID")));
    });

    qFriends->setSql(QStringLiteral("SELECT * FROM Friends2"));
    qFriends->setUpdateTable(QStringLiteral("Friends2"));
    qFriends->beforeOpen.add(
        [this](Dataset &) { splash(QStringLiteral("cSSplashLoadingFrieds")); });
    qLoans->setSql(QStringLiteral("SELECT * FROM Loans2"));
    qLoans->setUpdateTable(QStringLiteral("Loans2"));
    qLoans->beforeOpen.add([this](Dataset &) { splash(QStringLiteral("cSSplashLoadingLoans")); });

    qStats->setSql(QLatin1String(kStatsSql));
    // All columns of the statistics are computed and carry no declared type. Counts are set as
    // whole numbers here; averages, sums of money and lengths are set as floating point below.
    for (const char *n : {"ReleaseCount", "TotalTracksCount", "TotalDiscCount", "ReleasesOnLoan"})
        qStats->setFieldType(QLatin1String(n), FieldType::LargeInt);
    for (const char *n : {"AvgTracksCount", "AvgDiscCount", "TotalPrice", "AvgPrice",
                          "TotalTracksLength", "AvgTracksLength"})
        qStats->setFieldType(QLatin1String(n), FieldType::Float);
}

QString TDataModuleMain::GetConnectionParams(const QString &path)
{
    // Describes the settings as Name=Value lines, each ended by CR LF, the last one too.
    // openConnection does not read this text but sets its own options and statements.
    const QStringList lines = {
        QStringLiteral("Database=") + path,    QStringLiteral("StringFormat=Unicode"),
        QStringLiteral("OpenMode=CreateUTF8"), QStringLiteral("LockingMode=Normal"),
        QStringLiteral("JournalMode=WAL"),     QStringLiteral("Synchronous=Full"),
        QStringLiteral("ForeignKeys=On"),      QStringLiteral("DriverID=SQLite")};
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString TDataModuleMain::ReleasesListSql()
{
    return releasesListSql();
}

QString TDataModuleMain::GetNewDatabaseSQL()
{
    return NewDatabaseScript();
}

void TDataModuleMain::openConnection(const QString &path)
{
    // Closing first makes announceClosed tell listeners that the old catalogue is gone before the
    // name changes.
    ADConnection->close();
    ADConnection->setDriver(QStringLiteral("QSQLITE"));
    ADConnection->setDatabaseName(path);
    ADConnection->setConnectOptions(CatalogueConnectOptions());
    // The journal mode is switched once the datasets have read the file.
    ADConnection->setOpenStatements(
        {QStringLiteral("PRAGMA synchronous=FULL"), QStringLiteral("PRAGMA foreign_keys=ON")});
    ADConnection->open();
}

bool TDataModuleMain::IsConnected() const
{
    return ADConnection && ADConnection->isOpen();
}

QString TDataModuleMain::DatabasePath() const
{
    // The connection may still hold the name of a closed file, so an empty path is returned unless
    // it is open.
    return IsConnected() ? ADConnection->databaseName() : QString();
}

// Returns true when there was nothing to recover or the recovery worked. On false, error holds the
// reason, and busy tells a lock held elsewhere from other failures. Either pointer may be null.
bool RecoverInterruptedWrite(const QString &path, QString *error, bool *busy)
{
    // Reset first, so that the early returns below do not leave an old value with the caller.
    if (busy)
        *busy = false;
    // Only a SQLite file with a journal or log beside it can hold an
    // interrupted write; nothing else is opened, so nothing else is created.
    const bool journal = QFileInfo(path + QStringLiteral("-journal")).size() > 0;
    // The size of a missing file is 0, so a missing log and an empty one are treated alike:
    // neither holds anything to bring back.
    const bool wal = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    if ((!journal && !wal) || !IsSQLiteFile(path))
        return true;
    const QString reason = whyNotWritable(path);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    // SQLite rolls a hot journal back (or replays a log) the first time a
    // connection that may write reads the file; the read-only validator
    // cannot, and would take the file for a foreign one.
    try {
        SqlConnection recovery(QStringLiteral("RecoveryConnection"));
        recovery.setDatabaseName(path);
        recovery.setConnectOptions(CatalogueConnectOptions());
        recovery.open();
        // Opening alone does not read the file, as SQLite puts that off until the first statement.
        // Counting the schema's rows forces the read that triggers the recovery.
        recovery.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        recovery.close();
    } catch (const DatasetError &e) {
        if (error)
            *error = e.message();
        if (busy)
            *busy = e.isBusy();
        return false;
    }
    return true;
}

// Problems with the file itself are passed to warn and return false. A lock and a failure while
// opening are thrown as DatasetError instead, so callers have to handle both ways.
bool TDataModuleMain::ConnectToDB(const QString &path)
{
    // An upgrade or a write that was killed is rolled back first, so that
    // the checks below see the file as it was before it.
    QString recoveryError;
    bool recoveryBusy = false;
    const bool recovered = RecoverInterruptedWrite(path, &recoveryError, &recoveryBusy);
    // The recovery hands back just a text and a flag, so the error is built anew with SQLite's
    // busy code. Any other recovery failure waits, so that the validator's verdict on the file
    // comes first.
    if (recoveryBusy)
        throwBusy(path, DatasetError(recoveryError, 5));
    QString detail;
    const int check = ValidateDatabaseFile(path, &detail);
    if (check == dbvFileNotFound) {
        // Which file, and the two ways on: a new catalogue or another one.
        QString text = GetLangString(QStringLiteral("cSMsgCatalogueNotFound"));
        // A missing translation can show as an empty text or as the key itself; both lead to the
        // English wording.
        if (text.isEmpty() || text == u"cSMsgCatalogueNotFound")
            text = QStringLiteral("The catalogue file \"%s\" was not found.\n\nCreate a new "
                                  "catalogue with \"New database\" or open an existing one with "
                                  "\"Open database\" in the File menu.");
        if (path.isEmpty()) {
            // No catalogue chosen yet (the first start): no file to name, the same ways on.
            const qsizetype ways = text.indexOf(QStringLiteral("\n\n"));
            // Swaps the first paragraph and keeps the rest: from "A\n\nB" the part "\n\nB" is
            // appended to the validation text. A translation without a blank line adds nothing.
            text = DatabaseValidationText(check) + (ways < 0 ? QString() : text.mid(ways));
        } else {
            text.replace(QStringLiteral("%s"), QDir::toNativeSeparators(path));
        }
        warn(text);
        return false;
    }
    if (check == dbvInUse) {
        // Not a judgement on the file: it is still the catalogue to open next time.
        throwBusy(path, DatasetError(detail, 5));
    }
    if (check != dbvOK) {
        QString text = DatabaseValidationText(check);
        if (!detail.isEmpty())
            text += QStringLiteral("\n\n%1: %2.").arg(QDir::toNativeSeparators(path), detail);
        warn(text);
        return false;
    }
    // A catalogue the program cannot write is reported as exactly that.
    QString notWritable = whyNotWritable(path);
    // The recovery's own error is used only when file and folder look writable, since a read-only
    // file or folder is the clearer reason.
    if (notWritable.isEmpty() && !recovered)
        notWritable = recoveryError;
    if (!notWritable.isEmpty()) {
        warn(QStringLiteral("The catalogue %1 cannot be opened for writing: %2.")
                 .arg(QDir::toNativeSeparators(path), notWritable));
        return false;
    }
    try {
        openCatalogue(path);
    } catch (const DatasetError &e) {
        if (e.isBusy())
            throwBusy(path, e);
        // SQLITE_CORRUPT and SQLITE_NOTADB: pages that cannot be read.
        if ((e.engineCode() & 0xff) == 11 || (e.engineCode() & 0xff) == 26) {
            DebugLog(QStringLiteral("[DB] %1: %2").arg(path, e.message()));
            throw DatasetError(QStringLiteral("The catalogue %1 is damaged: parts of it cannot "
                                              "be read. It was left as it is.")
                                   .arg(QDir::toNativeSeparators(path)),
                               e.engineCode());
        }
        throw;
    }
    return true;
}

// Works in three stages: check and upgrade on a probe connection, move the main connection and
// datasets over, then apply the optional changes. An error in the first stage leaves the open
// catalogue untouched; one in the second puts it back. ConnectToDB calls it after validating the
// file.
void TDataModuleMain::openCatalogue(const QString &path)
{
    // The catalogue in use and the recent list are options, announced to their followers.
    TZRVOptions options;
    // The file is checked and upgraded on a connection of its own, so that a
    // file that cannot be opened or upgraded leaves the open catalogue alone.
    bool declined = false;
    {
        SqlConnection probe(QStringLiteral("UpgradeConnection"));
        probe.setDatabaseName(path);
        probe.setConnectOptions(CatalogueConnectOptions());
        probe.setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
        probe.open();
        const std::optional<int> version = readVersion(probe);
        // Versions from CurrentDBVersion upwards are accepted and pass the upgrade steps by. A
        // number between the listed ones is refused, because no step starts from it.
        const bool known = version && (*version == 1000 || *version == 2000 || *version == 2001 ||
                                       *version >= CurrentDBVersion);
        if (!known) {
            // readVersion drops text that is no number, so the raw value is read again for the
            // message.
            const QString shown =
                version ? QString::number(*version)
                        : probe.scalar(QStringLiteral("select version from version")).toString();
            throw DatasetError(QStringLiteral("%1: unknown catalogue version \"%2\"; the file "
                                              "was left unchanged")
                                   .arg(path, shown));
        }
        int current = *version;
        if (current == 1000) {
            const QString question = GetLangString(QStringLiteral("cSDBUpgdate1To2Confirmation"));
            // Without a handler to ask, the answer is no, so a program run that cannot ask does
            // not convert the file.
            const int answer = OnQuestion ? OnQuestion(question) : mrNo;
            declined = answer != mrYes;
        }
        if (!declined) {
            // Old files carry triggers that would stamp every upgraded row.
            probe.exec(QStringLiteral("DROP TRIGGER IF EXISTS 'Releases2UpdateTrigger';"));
            probe.exec(QStringLiteral("DROP TRIGGER IF EXISTS 'Tracks2UpdateTrigger';"));
            // The steps form a chain: a 1000 file passes through all three, a 2001 file enters at
            // the last. Each commits by itself, so when a later step fails, the earlier ones stay
            // done.
            if (current == 1000) {
                convertVersion1000(probe);
                current = 2000;
            }
            if (current <= 2000) {
                runInTransaction(probe, UpgradeScriptTo2001());
                current = 2001;
            }
            if (current <= 3000) {
                runInTransaction(probe, UpgradeScriptTo3001());
                current = CurrentDBVersion;
            }
        }
        // Gives up the probe's hold on the file before the main connection opens it.
        probe.close();
    }

    // Taken now, because the name is replaced as soon as the connection moves. Empty means there
    // is nothing to go back to.
    const QString previous = ADConnection->isOpen() ? ADConnection->databaseName() : QString();
    if (declined) {
        // The file stays as it is: no journal switch, no dataset.
        ADConnection->close();
        ADConnection->setDatabaseName(path);
        ADConnection->setConnectOptions(CatalogueConnectOptions());
        ADConnection->setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
        ADConnection->open();
        ADConnection->setBusyTimeout(CatalogueInteractiveBusyTimeoutMs);
        options.SetValue(QStringLiteral("DBPath"), path);
        return;
    }

    // Datasets that fail to open on the new file (a damaged table, say) put
    // the previous catalogue back as it was.
    const QString previousDBPath = DBPath;
    // Read before openConnection, whose close resets the flag. The list of open datasets below is
    // collected early for the same reason.
    const bool previousWasCatalogue = m_catalogueOpen;
    QList<Dataset *> wasOpen;
    for (Dataset *ds :
         {qReleasesMain, qReleaseInfo, qTracksDetail, qTracksAll, qOtherPictures,
          qMusiciansPerRelease, qMusiciansPerTrack, qFriends, qLoans, qStats, qRunQuery})
        if (ds->isOpen())
            wasOpen << ds;
    try {
        openConnection(path);
        options.SetValue(QStringLiteral("DBPath"), path);
        // Opened first, because the queries that follow take the release ID from its current row.
        // An empty catalogue has no such row to supply one.
        qReleasesMain->open();
        qOtherPictures->setParam(QStringLiteral("ReleaseId"),
                                 qReleasesMain->value(QStringLiteral("ID")));
        qOtherPictures->open();
        qReleaseInfo->setParam(QStringLiteral("ReleaseId"),
                               qReleasesMain->value(QStringLiteral("ID")));
        qReleaseInfo->open();
        qMusiciansPerRelease->open();
        qMusiciansPerTrack->open();
        qFriends->open();
        qLoans->open();
        qTracksDetail->open();
    } catch (...) {
        ADConnection->close();
        options.SetValue(QStringLiteral("DBPath"), previousDBPath);
        if (!previous.isEmpty()) {
            try {
                openConnection(previous);
                // The list was filled with the release list in front, so the datasets that depend
                // on it reopen after it.
                for (Dataset *ds : std::as_const(wasOpen))
                    ds->open();
                // A file left connected after a declined upgrade had no opened signal before, so
                // it gets none now.
                if (previousWasCatalogue) {
                    m_catalogueOpen = true;
                    emit catalogueOpened();
                }
            } catch (const DatasetError &e) {
                // Logged and not thrown: the error that stopped the new file is the one the caller
                // needs, and the throw below passes that one on.
                DebugLog(QStringLiteral("[DB] cannot reopen %1: %2").arg(previous, e.message()));
            }
        }
        throw;
    }
    // Only a file whose datasets read is changed: it gets the write-ahead log
    // and the index of the release list's totals. Neither is needed to work
    // with it, so a lock held elsewhere leaves them for the next open.
    for (const char *statement : {"PRAGMA journal_mode=WAL", kTrackTotalsIndex}) {
        // Each statement has its own try, so a failure to switch the journal does not keep the
        // index from being made.
        try {
            ADConnection->exec(QLatin1String(statement));
        } catch (const DatasetError &e) {
            DebugLog(QStringLiteral("[DB] %1: %2").arg(path, e.message()));
        }
    }

    // The longer patience was for opening; from here on a lock met during the user's work is
    // bounded by the interactive time-out.
    ADConnection->setBusyTimeout(CatalogueInteractiveBusyTimeoutMs);

    options.AddRecentDB(path);
    // Set before the signal, so that a slot which closes the catalogue again gets its closed
    // signal.
    m_catalogueOpen = true;
    emit catalogueOpened();
}

// Builds the file under a temporary name and then renames it into place. The connection stays
// closed afterwards, on success as on failure; the caller connects to the new file with
// ConnectToDB.
void TDataModuleMain::CreateNewDB(const QString &path, const QString &script)
{
    if (path.isEmpty())
        throw DatasetError(QStringLiteral("no file name for the new catalogue"));
    // Whatever was open (perhaps this very file) is closed before the new file
    // replaces anything, and the new file appears only when it is complete.
    ADConnection->close();
    const QFileInfo target(path);
    // Lies in the target's own folder, so the rename stays within one file system and need not
    // copy. For music.db the name is like .music.db.1a2b3c4d.tmp, and the random part keeps two
    // runs apart.
    const QString temp =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".") +
        QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QStringLiteral(".tmp");
    removeSideFiles(temp);
    {
        // Declared before the builder, so on an error the builder is destroyed first and the
        // half-made file is removed after its connection is gone.
        auto removeOnError = qScopeGuard([&temp] {
            QFile::remove(temp);
            removeSideFiles(temp);
        });
        SqlConnection builder(path);
        builder.setDatabaseName(temp);
        // The encoding can be chosen only while the database is still empty, so it has to come
        // before the script.
        builder.setOpenStatements(
            {QStringLiteral("PRAGMA encoding='UTF-8'"), QStringLiteral("PRAGMA foreign_keys=ON")});
        builder.open();
        runInTransaction(builder, script);
        // Stands after the transaction because the change to write-ahead logging is not possible
        // inside one. The mode is stored in the file and holds for later connections.
        builder.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        builder.close();
        removeOnError.dismiss();
    }
    removeSideFiles(temp);
    // A log left by the catalogue being replaced must not meet the new file under the same name.
    removeSideFiles(path);
    std::error_code ec;
    // Replaces a file already at the target. With the error_code argument a failure is returned,
    // not thrown, so the temporary file can be removed before the error is raised.
    std::filesystem::rename(std::filesystem::path(temp.toStdString()),
                            std::filesystem::path(path.toStdString()), ec);
    if (ec) {
        QFile::remove(temp);
        throw DatasetError(
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromStdString(ec.message())));
    }
}

void TDataModuleMain::VacuumDB()
{
    // VACUUM fails inside a transaction. Callers must be ready for their pending changes to be
    // committed here and no longer open to rollback.
    ADConnection->commitAll();
    ADConnection->exec(QStringLiteral("VACUUM;"));
}

int TDataModuleMain::GetDBVersion()
{
    // Gives 0 when the version is missing or is not a whole number, where readVersion gives no
    // value.
    const QVariant v = ADConnection->scalar(QStringLiteral("select version from version"));
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

void TDataModuleMain::ExecSQL(const QString &sql)
{
    ADConnection->exec(sql);
}

qint64 TDataModuleMain::ExecSQLAndGetID(const QString &sql)
{
    // The statement itself must return the ID as its result; -1 stands for null.
    const QVariant v = ADConnection->scalar(sql);
    if (IsNullValue(v))
        return -1;
    return v.toLongLong();
}

void TDataModuleMain::StartTransaction()
{
    ADConnection->startTransaction();
}

void TDataModuleMain::CommitTransaction()
{
    ADConnection->commit();
}

void TDataModuleMain::RollbackTransaction()
{
    ADConnection->rollback();
}

void TDataModuleMain::PostIfApplicable(Dataset *dataset)
{
    // Accepts null, and leaves a dataset that is not being edited alone, so callers need not check
    // the state first.
    if (dataset && dataset->isEditing())
        dataset->post();
}

void TDataModuleMain::CancelIfApplicable(Dataset *dataset)
{
    if (dataset && dataset->isEditing())
        dataset->cancel();
}

void TDataModuleMain::DisableControlsAll()
{
    // The same nine datasets as in EnableControlsAll; the lists must match, or a dataset would
    // stay disabled. qStats and qRunQuery are in neither.
    for (Dataset *ds : {qReleasesMain, qReleaseInfo, qTracksAll, qTracksDetail, qFriends, qLoans,
                        qMusiciansPerRelease, qMusiciansPerTrack, qOtherPictures})
        ds->disableControls();
}

void TDataModuleMain::EnableControlsAll()
{
    // What a run of writes left stale is read once, before views see it.
    try {
        // Refreshed while the controls are still disabled. A failure is logged and not passed on,
        // since leaving here early would keep all the views disabled.
        if (m_releasesStale && qReleasesMain->isOpen())
            qReleasesMain->refresh();
        if (m_releaseInfoStale && qReleaseInfo->isOpen())
            qReleaseInfo->refresh();
    } catch (const DatasetError &e) {
        DebugLog(QStringLiteral("[DB] refresh after writing failed: ") + e.message());
    }
    // Cleared even when a refresh failed, so the next run of writes starts afresh.
    m_releasesStale = m_releaseInfoStale = false;
    for (Dataset *ds : {qReleasesMain, qReleaseInfo, qTracksAll, qTracksDetail, qFriends, qLoans,
                        qMusiciansPerRelease, qMusiciansPerTrack, qOtherPictures})
        ds->enableControls();
}

Field *TDataModuleMain::FindFieldByDisplayLabel(Dataset *dataset, const QString &text)
{
    if (!dataset)
        return nullptr;
    // Compares the exact text as shown, so the result depends on the language InitLanguage last
    // applied. Of two fields with the same label the first is returned.
    for (Field *f : dataset->fields())
        if (f->displayLabel() == text)
            return f;
    return nullptr;
}

// Sets the labels from the current language and can run again when that changes. Order matters:
// qReleaseInfo copies from qReleasesMain and qTracksAll from qTracksDetail, so each source is
// labelled first. Controls are disabled around each dataset while its labels change.
void TDataModuleMain::InitLanguage()
{
    const auto label = [](Dataset *ds, const QString &field, const QString &key) {
        ds->setFieldLabel(field, GetLangString(key));
    };
    // For keys that are simply the prefix plus the field name: Artist with cSReleasesField gives
    // cSReleasesFieldArtist. Fields whose keys differ have pairs of their own.
    const auto byPrefix = [&label](Dataset *ds, const QString &prefix, const QStringList &fields) {
        for (const QString &f : fields)
            label(ds, f, prefix + f);
    };
    // Labels of fields that the other dataset also has.
    const auto copyLabels = [](Dataset *from, Dataset *to) {
        const QHash<QString, QString> labels = from->fieldLabels();
        for (auto it = labels.cbegin(); it != labels.cend(); ++it)
            to->setFieldLabel(it.key(), it.value());
    };

    qReleasesMain->disableControls();
    byPrefix(qReleasesMain, QStringLiteral("cSReleasesField"),
             QString::fromLatin1(
                 "Artist ReleaseName Label Location ReleaseDate ReleaseYear Barcode BuyNowLink No "
                 "Quantity Rating CountryCode DataProvider Comments Composer Composition Conductor "
                 "Chorus IsLive IsRare OwnerId Spars Price Currency DatePurchased PurchaseStore "
                 "Link Release ThumbPicture ASIN Sides IsReissue IsCompilation IsPromo Packaging "
                 "LastModified DateAdded ConditionMedia PriceValue SellingPrice PurchasedFrom "
                 "BorrowedFrom DiscCount FolderPath OriginalReleaseDate OriginalReleaseYear "
                 "MediaColor SeqNo Genres Artists IsSplit")
                 .split(QLatin1Char(' ')));
    // Fields whose key cannot be built from their name. The keys are looked up as written, so a
    // spelling such as cSReleasesFieldChanellsId must stay the same as in the language texts.
    const QList<QPair<const char *, const char *>> releaseKeys = {
        {"MediaType", "cSReleasesFieldMediaTypeId"},
        {"Genre", "cSReleasesFieldGenreId"},
        {"Status", "cSReleasesFieldStatusId"},
        {"Condition", "cSReleasesFieldConditionId"},
        {"Orchestra", "cSReleasesFieldOrcherstra"},
        {"Channels", "cSReleasesFieldChanellsId"},
        {"Rating_Calc", "cSReleasesFieldRating"},
        {"CatalogNO", "cSReleasesFieldCatalogNo"},
        {"ThumbPictureBack", "cSReleasesFieldPictureBack"},
        {"ThumbPictureMedia", "cSReleasesFieldPictureMedia"},
        {"TotalTracksCount", "cSReleasesInfoFieldTotalTracksCount"},
        {"TotalTracksLength", "cSReleasesInfoFieldTotalTracksLength"},
        {"DiscogsID", "cSReleasesFieldDiscogsID"},
        {"MusicBrainzID", "cSReleasesFieldMusicBrainzID"}};
    for (const auto &[field, key] : releaseKeys)
        label(qReleasesMain, QLatin1String(field), QLatin1String(key));
    qReleasesMain->enableControls();

    qReleaseInfo->disableControls();
    copyLabels(qReleasesMain, qReleaseInfo);
    // Applied after the copy, so these win over labels taken from the release list, and they name
    // the fields the list does not have.
    const QList<QPair<const char *, const char *>> infoKeys = {
        {"LargePicture", "cSReleasesFieldPictureFront"},
        {"LargePictureBack", "cSReleasesFieldPictureBack"},
        {"LargePictureMedia", "cSReleasesFieldPictureMedia"},
        {"TotalTracksCount", "cSReleasesInfoFieldTotalTracksCount"},
        {"TotalDiscCount", "cSReleasesInfoFieldTotalDiscCount"},
        {"TotalTracksLength", "cSReleasesInfoFieldTotalTracksLength"},
        {"LoanedByFriendId", "cSReleasesInfoFieldLoanedByFriendId"}};
    for (const auto &[field, key] : infoKeys)
        label(qReleaseInfo, QLatin1String(field), QLatin1String(key));
    qReleaseInfo->enableControls();

    qTracksDetail->disableControls();
    byPrefix(qTracksDetail, QStringLiteral("cSTracksField"),
             QString::fromLatin1("Artist TrackNo TrackTitle TrackLength DiscNo Rating BPM Lyrics "
                                 "Comments IsInstrumental LastModified DateAdded IsBlank IsHidden "
                                 "Bitrate Side FilePath FileType IsCover IsRemix")
                 .split(QLatin1Char(' ')));
    // Several texts are shared with the releases, so a track's Composer or Chorus carries the same
    // label as a release's.
    const QList<QPair<const char *, const char *>> trackKeys = {
        {"Genre", "cSTracksFieldGenreId"},         {"Rating_Calc", "cSTracksFieldRating"},
        {"Composer", "cSReleasesFieldComposer"},   {"Composition", "cSReleasesFieldComposition"},
        {"Conductor", "cSReleasesFieldConductor"}, {"Orchestra", "cSReleasesFieldOrcherstra"},
        {"Chorus", "cSReleasesFieldChorus"},       {"IsLive", "cSReleasesFieldIsLive"}};
    for (const auto &[field, key] : trackKeys)
        label(qTracksDetail, QLatin1String(field), QLatin1String(key));
    qTracksDetail->enableControls();

    qTracksAll->disableControls();
    copyLabels(qTracksDetail, qTracksAll);
    // Names the release columns that tracksAllSql joins in, under their aliases there:
    // ReleaseArtist and CatalogNo, not the names used in the release list.
    const QList<QPair<const char *, const char *>> allKeys = {
        {"MediaType", "cSReleasesFieldMediaTypeId"},
        {"ReleaseArtist", "cSReleasesFieldArtist"},
        {"ReleaseName", "cSReleasesFieldReleaseName"},
        {"ReleaseDate", "cSReleasesFieldReleaseDate"},
        {"ReleaseYear", "cSReleasesFieldReleaseYear"},
        {"CatalogNo", "cSReleasesFieldCatalogNo"},
        {"Barcode", "cSReleasesFieldBarcode"},
        {"No", "cSReleasesFieldNo"}};
    for (const auto &[field, key] : allKeys)
        label(qTracksAll, QLatin1String(field), QLatin1String(key));
    qTracksAll->enableControls();

    // Both datasets read Musicians2 and differ only in the key they filter by, so they get the
    // same labels.
    for (Dataset *ds : {qMusiciansPerRelease, qMusiciansPerTrack}) {
        ds->disableControls();
        label(ds, QStringLiteral("Musician"), QStringLiteral("cSMusiciansFieldMusician"));
        label(ds, QStringLiteral("Instrument"), QStringLiteral("cSMusiciansFieldInstrument"));
        ds->enableControls();
    }

    qLoans->disableControls();
    byPrefix(qLoans, QStringLiteral("cSLoansField"),
             QString::fromLatin1("FriendID ReleaseId LoanDate DueDate ReturnDate Description")
                 .split(QLatin1Char(' ')));
    qLoans->enableControls();

    qStats->disableControls();
    byPrefix(qStats, QStringLiteral("cSStats"),
             QString::fromLatin1("ReleaseCount TotalTracksCount AvgTracksCount TotalDiscCount "
                                 "AvgDiscCount TotalPrice AvgPrice TotalTracksLength "
                                 "AvgTracksLength ReleasesOnLoan")
                 .split(QLatin1Char(' ')));
    qStats->enableControls();

    qFriends->disableControls();
    label(qFriends, QStringLiteral("Name"), QStringLiteral("cSFieldName"));
    label(qFriends, QStringLiteral("Description"), QStringLiteral("cSLoansFieldDescription"));
    label(qFriends, QStringLiteral("Picture"), QStringLiteral("cSPicture"));
    qFriends->enableControls();
}
