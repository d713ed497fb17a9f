/*
 * Imports another program's database by working on a temporary copy of it, never through the
 * original file's own connection. Import() makes the temporary folder, OpenSource() picks a driver
 * from the subclass's connection text and opens the copy, and then ListJob() or ImportJob() runs
 * the SQL templates named after the subclass's prefix. The templates' column names are the
 * contract: rows become releases, tracks and pictures by name. BeforeConnect() and AfterConnect()
 * run on either side of the connection, the latter in time to adapt the templates to the schema
 * found. CopyJob() goes round the templates and copies releases straight from one catalogue to
 * another.
 */
#include "import/databases/uImport_SQL.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uObjs.h"
#include "core/uRegistry.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "import/databases/uFirebirdEngineRouter.h"
#include "import/databases/uImport_MCM.h"
#include "import/databases/uSQLImportAccess.h"
#include "online/uHTTPDownloader.h"
#include "platform/codepage/CodePage.h"
#include "platform/dataset/SqlConnection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <mutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Ends the running job by exception. On the template path nothing in between catches it, so it
// unwinds through Import(), whose guard removes the named connection.
[[noreturn]] void fail(const QString &message)
{
    // toStdString() encodes as UTF-8, so whoever shows what() must decode it as UTF-8, or file
    // names with accents get garbled.
    throw std::runtime_error(message.toStdString());
}

// A SQLite source is read as it stands, the releases still in its write-ahead log or behind
// a hot journal included, and without writing beside it: its file and the logs that belong
// to it are copied into the run's own folder, and SQLite opens the copy, where it may
// replay the log. A log that vanishes between the two copies was checkpointed into the file
// first, so the copy still holds every committed release.
QString privateSQLiteCopy(const QString &source, const QTemporaryDir &workDir)
{
    const QString copy = workDir.filePath(u"source.db"_s);
    // QFile::copy() refuses to overwrite, so a file left under this name would make the copy fail.
    QFile::remove(copy);
    if (!QFile::copy(source, copy))
        fail(u"Cannot copy the source database \"%1\" to a temporary folder"_s.arg(source));
    // The copy takes over the source's permissions. From a read-only source it would be read-only
    // too, and SQLite could not replay the log into it.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // SQLite finds a log by the database's full name plus the suffix, so the logs must be named
    // source.db-wal and source.db-journal to be picked up with the copy.
    for (const QString &suffix : {u"-wal"_s, u"-journal"_s}) {
        // A log from another copy must not stay beside this one, as SQLite could try to apply it
        // to a database it does not belong to.
        QFile::remove(copy + suffix);
        const QFileInfo log(source + suffix);
        // Having no log is the normal state of a database that was closed properly.
        if (!log.isFile())
            continue;
        if (!QFile::copy(log.filePath(), copy + suffix))
            fail(u"Cannot copy the source database's log \"%1\" to a temporary folder"_s.arg(
                log.filePath()));
        QFile::setPermissions(copy + suffix, QFile::ReadOwner | QFile::WriteOwner);
    }
    return copy;
}

// Reads "Name=value" lines into a table with lower-case names, so that lookups do not depend on
// how a subclass writes them. A name given twice keeps its last value.
QHash<QString, QString> parseParams(const QString &text)
{
    QHash<QString, QString> params;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // The connection texts end their lines with "\r\n"; splitting at '\n' leaves the '\r',
        // which would otherwise become part of the file name.
        const QString trimmed = line.trimmed();
        // The first '=' divides the line, so later ones stay in the value: "Database=/m/a=b.mdb"
        // gives "database" and "/m/a=b.mdb".
        const qsizetype eq = trimmed.indexOf(u'=');
        // Skips lines without '=' and lines with nothing before it.
        if (eq > 0)
            params.insert(trimmed.left(eq).toLower(), trimmed.mid(eq + 1));
    }
    return params;
}

// Runs one template forward-only; the ":AlbumID" parameter, when given, is bound to every
// place the text names it.
QSqlQuery runTemplate(QSqlDatabase &db, const QString &name, const QString &sql,
                      const QVariant *albumId = nullptr)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(u"SQL error in template %1: %2"_s.arg(name, query.lastError().text()));
    if (albumId)
        query.bindValue(u":AlbumID"_s, *albumId);
    if (!query.exec())
        fail(u"SQL error in template %1: %2"_s.arg(name, query.lastError().text()));
    // The query stands before its first row, so callers must call next() before reading a value.
    // Being forward-only, it can be walked just once.
    return query;
}

// Returns -1 when there is no such column. The comparison ignores case, which matters because
// Firebird reports unquoted column names in upper case.
int columnOf(const QSqlRecord &record, const QString &name)
{
    return record.indexOf(name);
}

// Tells a broken template from missing data: an absent column raises with the names of template
// and column, while a NULL in a present column is returned for the caller to handle.
QVariant requiredValue(const QSqlRecord &record, const QString &name, const QString &templ)
{
    const int i = columnOf(record, name);
    if (i < 0)
        fail(u"Template %1 returns no column %2"_s.arg(templ, name));
    return record.value(i);
}

// Compares ids that may have travelled as different types. The number 42 and the text "42" are
// unequal as variants but match by their text.
bool sameId(const QVariant &a, const QVariant &b)
{
    if (a == b)
        return true;
    // The null tests keep a null id from matching an empty string, since both convert to empty
    // text.
    return !a.isNull() && !b.isNull() && a.toString() == b.toString();
}

QString nullToEmpty(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// A source that is one database file of the program of that name (also its key).
template <class Importer>
TZRVImporterClass describeDatabaseFile(TZRVImporterClass c, const QString &program,
                                       const QString &ext, const QString &filter)
{
    return DescribeImporterByKeys<Importer>(
        c, program, filter, u"Import from %1 database (*.%2) file"_s.arg(program, ext),
        u"Select the *.%2 file of your %1 database to import data from."_s.arg(program, ext));
}

// Adds the driver check and the install hint to a finished descriptor, so every source read
// through mdbtools shares them.
TZRVImporterClass describeAccess(TZRVImporterClass c)
{
    c.CheckForMissingDrivers = [] { return TZRVImporter_MSAccesss::CheckForMissingDrivers(); };
    c.MissingDriversName = u"mdbtools"_s;
    // The program's web site names what to install; here that is the mdbtools package.
    QString site = OEMInfo.HomepageLink;
    // Strips every trailing slash, so that the path appended below is not joined with a doubled
    // one.
    while (site.endsWith(u'/'))
        site.chop(1);
    c.MissingDriversURL = site + u"/MSAccessODBCDrivers_x64"_s;
    return c;
}

// The embedded engine keeps its threads and lock files until it is shut down, and cannot be
// used again afterwards: it is shut down when the application object goes.
void shutDownEmbeddedFirebird()
{
    // The 2 is the library's major version, which makes the loader look for that version and not
    // for an unversioned development link.
    QLibrary client(u"fbclient"_s, 2);
    if (!client.load())
        return;
    using FbShutdown = int (*)(unsigned int timeoutMs, int reason);
    constexpr int fb_shutrsn_app_stopped = -3;
    // resolve() gives null when the library lacks the function, and the shutdown is then skipped.
    // The call may take up to 5000 ms while the application closes.
    if (const auto shutdown = reinterpret_cast<FbShutdown>(client.resolve("fb_shutdown")))
        shutdown(5000, fb_shutrsn_app_stopped);
}

} // namespace

// Read again on each call, so a changed value reaches the next connection without a restart.
QString FirebirdPassword()
{
    return RegistryReadString(HKEY_CURRENT_USER, AppRegKey + u"\\Import"_s,
                              QLatin1String(FirebirdPasswordValueName),
                              QLatin1String(FirebirdPasswordDefault));
}

// Finds a template's text: a file beside the program comes before the built-in one, so a query can
// be changed without a new build. Nothing is cached, and a changed file counts from the next load.
QString LoadSQLTemplate(const QString &Name)
{
    // The name is looked up in lower case, which matters on a case-sensitive file system.
    // GetAppFolder() has to end with a separator, as none is added here.
    const QString file = GetAppFolder() + Name.toLower() + u".sql"_s;
    if (QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = f.readAll();
        // The encoding is recognised by a byte-order mark. A UTF-8 file without one is therefore
        // read in the system code page, and its non-ASCII characters change.
        if (const auto encoding = QStringConverter::encodingForData(bytes)) {
            QStringDecoder decoder(*encoding); // drops the byte-order mark
            return decoder.decode(bytes);
        }
        return platform::decodeSystemCodePage(bytes);
    }
    const QString builtIn = BuiltInSQLTemplate(Name);
    // Null means that the name is unknown; a template that is merely empty would pass this test.
    if (builtIn.isNull())
        fail(u"SQL template %1 not found"_s.arg(Name.toUpper()));
    return builtIn;
}

// ---- TZRVImporter_SQL ----

TZRVImporter_SQL::~TZRVImporter_SQL() = default;

// Turns a picture path stored by the source program into one that can be opened here. With the
// source "/home/u/cds.mdb", "%RelativePath%\Covers\1.jpg" becomes "/home/u/Covers/1.jpg".
QString TZRVImporter_SQL::ExpandPicturePath(const QString &Template, const QString &SourcePath)
{
    static const QRegularExpression envRef(u"%([A-Za-z_][A-Za-z0-9_]*)%"_s);
    const QFileInfo source(SourcePath);
    QString path = Template;
    // Environment references first, as the placeholders are not variables.
    QString expanded;
    // End of the previous match. The text between matches is copied from here, and the tail is
    // added after the loop.
    qsizetype last = 0;
    // The matches come from the unchanged template, so a '%' inside an inserted variable's value
    // is not expanded again.
    for (auto it = envRef.globalMatch(path); it.hasNext();) {
        const auto m = it.next();
        expanded += path.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        // An unset name is put back as written, percent signs included. This is how %RelativePath%
        // and %DBFilenameWithoutExt% normally reach the replacements below.
        if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            expanded += qEnvironmentVariable(name.toLocal8Bit().constData());
        else
            expanded += m.captured();
        last = m.capturedEnd();
    }
    path = expanded + path.mid(last);
    path.replace(u"%RelativePath%"_s, QDir::toNativeSeparators(source.absolutePath()),
                 Qt::CaseInsensitive);
    // completeBaseName() cuts off the last extension only: "cds.2020.mdb" gives "cds.2020".
    path.replace(u"%DBFilenameWithoutExt%"_s, source.completeBaseName(), Qt::CaseInsensitive);
    // The source programs store Windows paths.
    path.replace(u'\\', u'/');
    return path;
}

// Opens a working copy of the source under the given connection name. FWorkDir must exist already,
// and the caller has to close the database and remove the name, also when this raises after the
// name was added.
QSqlDatabase TZRVImporter_SQL::OpenSource(const QString &ConnectionName)
{
    BeforeConnect();
    const QHash<QString, QString> params = parseParams(GetConnectionParams());
    const QString driver = GetDriverID();
    const QString source = params.value(u"database"_s);
    // Tested before any copying, so a wrong path is reported as such and not as a failed copy.
    if (!QFileInfo(source).isFile())
        fail(u"Source database not found: %1"_s.arg(source));
    QSqlDatabase db;
    // Reset on each run, as the object could have read a source of another kind before.
    FBlobTypeIsText = false;
    if (driver == u"SQLite"_s || driver == u"MSAcc"_s) {
        QString file = source;
        if (driver == u"MSAcc"_s) {
            // mdbtools cannot run the joins and counts of the templates, so the tables
            // are copied into SQLite first and the templates run there.
            file = FWorkDir->filePath(u"staged.db"_s);
            StageAccessDatabase(source, file);
        } else
            file = privateSQLiteCopy(source, *FWorkDir);
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, ConnectionName);
        db.setDatabaseName(file);
    } else if (driver == u"FB"_s || driver == u"IB"_s) {
        // Attaching writes the header page, so the engine works on a copy.
        const QString copy = FWorkDir->filePath(u"source.fdb"_s);
        // There is no remove() first because Import() makes a new folder for each run, so the name
        // is free.
        if (!QFile::copy(source, copy))
            fail(u"Cannot copy the source database \"%1\" to a temporary folder"_s.arg(source));
        // The engine must be able to write to its copy even when the source is read-only.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        // Shared by all importer objects of the process, so that several imports register a single
        // shutdown routine.
        static std::once_flag shutdownAtExit;
        std::call_once(shutdownAtExit, [] { qAddPostRoutine(shutDownEmbeddedFirebird); });
        db = QSqlDatabase::addDatabase(u"QIBASE"_s, ConnectionName);
        db.setDatabaseName(copy);
        db.setUserName(params.value(u"user_name"_s));
        db.setPassword(params.value(u"password"_s));
        const QString charset = params.value(u"characterset"_s);
        if (!charset.isEmpty())
            db.setConnectOptions(u"ISC_DPB_LC_CTYPE="_s + charset);
        // Large text can arrive as a string here. CopyFieldsToRelease() must then look at the
        // column's database type, since testing for a byte array would miss it.
        FBlobTypeIsText = true;
    } else {
        fail(u"Unknown database driver %1"_s.arg(driver));
    }
    // addDatabase() does not raise when the driver plugin is missing; it returns an invalid
    // database, which would otherwise show up as a vaguer error in open().
    if (!db.isValid())
        fail(u"The database driver for %1 is not installed"_s.arg(driver));
    if (!db.open())
        fail(u"Cannot open the source database \"%1\": %2"_s.arg(source, db.lastError().text()));
    // Must come after open() and before the first template is prepared: a subclass queries the
    // schema here, and its templates depend on the answer.
    AfterConnect(db);
    return db;
}

// Runs one whole job, from creating the temporary folder to reporting the totals. Errors leave it
// as exceptions.
void TZRVImporter_SQL::Import()
{
    // A member and not a local, since OpenSource() puts its copies there. Replacing it deletes the
    // folder of an earlier run by the same object.
    FWorkDir = std::make_unique<QTemporaryDir>();
    if (!FWorkDir->isValid())
        fail(u"Cannot create a temporary folder: %1"_s.arg(FWorkDir->errorString()));
    // The object's address in hexadecimal keeps the connection names of importers that exist at
    // the same time apart.
    const QString connectionName = u"zrv_sql_import_%1"_s.arg(quintptr(this), 0, 16);
    struct Cleanup {
        QString name;
        ~Cleanup()
        {
            // The name may be missing, as OpenSource() can fail before it adds the connection.
            if (QSqlDatabase::contains(name))
                QSqlDatabase::removeDatabase(name);
        }
    } cleanup{connectionName};
    {
        // The inner block is needed: removeDatabase() requires that no QSqlDatabase handle or
        // query for the name is left. Here they are destroyed before the guard runs, also on an
        // exception.
        QSqlDatabase db = OpenSource(connectionName);
        if (JobType == ijtGetReleasesList)
            ListJob(db);
        else
            ImportJob(db);
        db.close();
    }
    FDownloader.reset();
}

// Runs the "_count" template and takes the first column of its first row; no row counts as 0. The
// callers use the number for progress only.
int TZRVImporter_SQL::CountReleases(QSqlDatabase &Db)
{
    const QString name = GetSQLPrefix() + u"_count"_s;
    QSqlQuery query = runTemplate(Db, name, PrepareSQL(LoadSQLTemplate(name)));
    const int total = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return total;
}

// Reports each release of the source without storing anything, so that the user can choose. The
// ids passed on here are of the kind ImportJob() later compares with IDsArray.
void TZRVImporter_SQL::ListJob(QSqlDatabase &Db)
{
    const int total = CountReleases(Db);
    const QString name = GetSQLPrefix() + u"_select"_s;
    QSqlQuery query = runTemplate(Db, name, PrepareSQL(LoadSQLTemplate(name)));
    int position = 0, tracks = 0;
    // The stop test comes before the fetch. A cancelled list still ends with DoOnImportDone(),
    // carrying the numbers reached so far.
    while (!Terminated() && query.next()) {
        const QSqlRecord row = query.record();
        const QVariant id = requiredValue(row, u"AlbumID"_s, name);
        const QString artist = nullToEmpty(requiredValue(row, u"Artist"_s, name));
        const QString title = nullToEmpty(requiredValue(row, u"ReleaseName"_s, name));
        const QString year = nullToEmpty(requiredValue(row, u"ReleaseYear"_s, name));
        // A NULL count converts to 0.
        const int count = requiredValue(row, u"TracksCount"_s, name).toInt();
        ++position;
        tracks += count;
        DoOnReleaseFound(id, artist, title, year, count);
        DoOnProgress(position, total, true, QString());
    }
    DoOnImportDone(position, tracks);
}

// Passes each filled column on under its own name, so a template chooses the release field by its
// column alias. Extra columns need no code here.
void TZRVImporter_SQL::CopyFieldsToRelease(const QSqlRecord &Row, TAlbumRelease &Release) const
{
    for (int i = 0; i < Row.count(); ++i) {
        const QSqlField field = Row.field(i);
        const QVariant value = field.value();
        // NULL columns are left out, so the release keeps whatever it holds for that field.
        if (value.isNull() || !value.isValid())
            continue;
        // Large objects (pictures, long memo texts) are not release fields.
        if (value.typeId() == QMetaType::QByteArray)
            continue;
        // typeID() is the driver's own code, and 520 has this meaning for Firebird alone. The flag
        // keeps the test away from the codes of other drivers.
        if (FBlobTypeIsText && field.typeID() == 520 /* SQL_BLOB */)
            continue;
        Release.setItems2(field.name(), value);
    }
    // A template's "Rating" is the stored rating (half stars); the catalogue takes a rating
    // as stars only.
    const int rating = Row.indexOf(u"Rating"_s);
    // The loop above has already passed on "Rating" itself; this adds the value in stars, so a
    // stored 7 gives 3.5. A NULL or a text that is no number adds nothing.
    if (rating >= 0 && !Row.isNull(rating)) {
        bool ok = false;
        const double halfStars = Row.value(rating).toDouble(&ok);
        if (ok)
            Release.setItems2(u"Rating_Calc"_s, halfStars / 2.0);
    }
}

// Fetches a front cover into memory. A failed or empty download is passed over, so a dead link
// costs the release its picture but does not stop the import.
void TZRVImporter_SQL::AddPictureFromURL(const QString &URL, TAlbumRelease &Release)
{
    // Made at the first URL and kept for the rest of the run, so sources without URLs never create
    // one. The size and time limits are set once, here.
    if (!FDownloader) {
        FDownloader = std::make_unique<TD10_4_Downloader>();
        auto *http = static_cast<TD10_4_Downloader *>(FDownloader.get());
        http->MaxAnswerSize = SQLPictureMaxBytes;
        http->TimeoutMs = SQLPictureTimeoutMs;
        http->setAgent(RandomBrowserAgent());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The same object serves every release, so what the previous request left must go first.
    FDownloader->Clear();
    FDownloader->setURL(URL);
    if (FDownloader->DownloadAsStream(buffer) && !bytes.isEmpty())
        AddPictureFromBytes(Release, bytes, cptFrontLarge);
}

// Stores the releases one at a time: fields, then pictures, then tracks, then the write to the
// catalogue. The release query stays open while a separate track query runs for each row.
void TZRVImporter_SQL::ImportJob(QSqlDatabase &Db)
{
    // An empty IDsArray means that everything is wanted.
    const int total = IDsArray.isEmpty() ? CountReleases(Db) : int(IDsArray.size());
    const QString releasesName = GetSQLPrefix() + u"_releases"_s;
    const QString tracksName = GetSQLPrefix() + u"_tracks"_s;
    QSqlQuery releases = runTemplate(Db, releasesName, PrepareSQL(LoadSQLTemplate(releasesName)));
    int position = 0;

    while (releases.next()) {
        if (Terminated())
            break;
        const QSqlRecord row = releases.record();
        const QVariant albumId = requiredValue(row, u"AlbumID"_s, releasesName);
        // The choice is applied here and not in the SQL, so the templates need no id list. Rows
        // not chosen are still read, but they cost no picture or track work and do not advance the
        // progress.
        if (!IDsArray.isEmpty() &&
            std::none_of(IDsArray.cbegin(), IDsArray.cend(),
                         [&](const QVariant &id) { return sameId(id, albumId); }))
            continue;

        TAlbumRelease release;
        CopyFieldsToRelease(row, release);
        if (columnOf(row, u"CountryText"_s) >= 0)
            release.setItems2(u"CountryCode"_s,
                              NormalizeCountryCode(nullToEmpty(row.value(u"CountryText"_s))));
        // Embedded pictures come first. The path and then the URL are tried below only while the
        // front cover is still missing, so the network is the last resort.
        for (const auto &[column, type] : {std::pair{u"LargePicture"_s, cptFrontLarge},
                                           std::pair{u"LargePictureBack"_s, cptBackLarge}}) {
            const int i = columnOf(row, column);
            // Text in a picture column is ignored; just binary data is taken as an image.
            if (i >= 0 && row.value(i).typeId() == QMetaType::QByteArray)
                AddPictureFromBytes(release, row.value(i).toByteArray(), type);
        }
        if (!release.GetPicByType(cptFrontLarge) && columnOf(row, u"LargePicture_Path"_s) >= 0) {
            const QString templ = nullToEmpty(row.value(u"LargePicture_Path"_s));
            // InputPath is the original file, not the temporary copy: covers stored relative to
            // the database lie beside the original.
            if (!templ.isEmpty())
                AddPictureFromFile(release, ExpandPicturePath(templ, InputPath), cptFrontLarge);
        }
        if (!release.GetPicByType(cptFrontLarge) && columnOf(row, u"LargePicture_URL"_s) >= 0) {
            const QString url = nullToEmpty(row.value(u"LargePicture_URL"_s)).trimmed();
            if (!url.isEmpty())
                AddPictureFromURL(url, release);
        }
        // Done after all picture sources have been tried, so the thumbnail comes from whichever
        // one supplied the large picture.
        DeriveThumbnail(release, cptFrontLarge, cptFrontThumb);
        DeriveThumbnail(release, cptBackLarge, cptBackThumb);

        // Run once per release, with that release's id bound to the template's parameter.
        QSqlQuery tracks =
            runTemplate(Db, tracksName, PrepareSQL(LoadSQLTemplate(tracksName)), &albumId);
        while (!Terminated() && tracks.next()) {
            const QSqlRecord t = tracks.record();
            // A missing column and a NULL are treated alike, so a track template can leave out
            // what its source does not have. Text is then empty, numbers are 0 and flags are
            // false.
            const auto has = [&](const QString &c) {
                const int i = t.indexOf(c);
                return i >= 0 && !t.isNull(i);
            };
            const auto text = [&](const QString &c) {
                return has(c) ? t.value(c).toString() : QString();
            };
            const auto number = [&](const QString &c) { return has(c) ? t.value(c).toInt() : 0; };
            const auto flag = [&](const QString &c) { return has(c) && t.value(c).toBool(); };
            TAlbumTrack track;
            track.TrackNo = number(u"TrackNo"_s);
            track.TrackName = text(u"TrackTitle"_s);
            track.TrackArtist = text(u"Artist"_s);
            track.TrackGenre = text(u"Genre"_s);
            // A fraction of a day, not seconds: a track of 3:36 has 216 seconds and is 216 / 86400
            // = 0.0025.
            track.DurationFrac = has(u"TrackLength"_s) ? t.value(u"TrackLength"_s).toDouble() : 0.0;
            track.DiscNo = number(u"DiscNo"_s);
            track.Side = text(u"Side"_s);
            track.BPM = number(u"BPM"_s);
            track.Bitrate = number(u"Bitrate"_s);
            track.Lyrics = text(u"Lyrics"_s);
            track.Comments = text(u"Comments"_s);
            track.Filepath = text(u"FilePath"_s);
            track.Composer = text(u"Composer"_s);
            track.Conductor = text(u"Conductor"_s);
            track.Orchestra = text(u"Orchestra"_s);
            track.Chorus = text(u"Chorus"_s);
            track.IsLive = flag(u"IsLive"_s);
            track.IsBlank = flag(u"IsBlank"_s);
            track.IsHidden = flag(u"IsHidden"_s);
            track.IsInstrumental = flag(u"IsInstrumental"_s);
            track.Rating = number(u"Rating"_s);
            release.Tracks << track;
        }
        tracks.finish();

        // A release that could not be stored is counted and reported by the base.
        SyncAddAlbumReleaseToDB(&release, false);
        const QString item = nullToEmpty(release.Items2(u"Artist"_s)) + u" - "_s +
                             nullToEmpty(release.Items2(u"ReleaseName"_s));
        ++position;
        DoOnProgress(position, total, true, item);
    }
    releases.finish();
    // These totals come from the base's counters and not from position, which also counts releases
    // that could not be stored.
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}

// ---- TZRVImporter_ZRV ----

void TZRVImporter_ZRV::Import()
{
    // A user who adapted the import with a template file beside the program gets it.
    const auto overridden = [this](const char *kind) {
        return QFileInfo::exists(GetAppFolder() + GetSQLPrefix() + QLatin1String(kind) + u".sql"_s);
    };
    // One of the two files is enough to send the whole import through the templates. Listing uses
    // them in any case, since CopyJob() has no list mode.
    if (JobType == ijtGetReleasesList || overridden("_releases") || overridden("_tracks"))
        TZRVImporter_SQL::Import();
    else
        CopyJob();
}

// Copies whole releases between two catalogues. The loop runs in the importer's thread, while each
// database step is handed to the main thread through Synchronize().
void TZRVImporter_ZRV::CopyJob()
{
    if (!QFileInfo(InputPath).isFile())
        fail(u"Source database not found: %1"_s.arg(InputPath));
    TDataModuleMain *dm = DataModule();
    // Checked before the source is copied, so no time is spent on a large file when there is
    // nowhere to import to.
    if (!dm || !dm->ADConnection)
        fail(u"no catalogue is open to import into"_s);

    // Declared before the connection, so that it outlives it.
    const QTemporaryDir workDir;
    if (!workDir.isValid())
        fail(u"Cannot create a temporary folder: %1"_s.arg(workDir.errorString()));
    const QString copy = privateSQLiteCopy(InputPath, workDir);

    // The source is read through a connection of the main thread, beside the catalogue's,
    // since rows go from one to the other in one step there.
    std::unique_ptr<SqlConnection> source;
    // Closes the source on the main thread, where it was opened, because a Qt SQL connection may
    // be used only in the thread that created it. Declared after workDir and source, it runs
    // before either of them is destroyed.
    struct CloseSource {
        TZRVImporter_ZRV *self;
        std::unique_ptr<SqlConnection> &source;
        ~CloseSource()
        {
            // An exception leaving a destructor during unwinding would end the program, so it is
            // logged and dropped.
            try {
                self->Synchronize([this] { source.reset(); });
            } catch (...) {
                DebugLogCaught(QStringLiteral("[Import] closing the source catalogue"));
            }
        }
    } closeSource{this, source};

    QList<qint64> ids;
    // All ids are read in one go, so no query stays open on the source while releases are copied.
    Synchronize([&] {
        source = std::make_unique<SqlConnection>(
            u"zrv_catalogue_import_%1"_s.arg(quintptr(this), 0, 16));
        source->setDriver(u"QSQLITE"_s);
        source->setDatabaseName(copy);
        source->open();
        QSqlQuery q(source->database());
        q.setForwardOnly(true);
        // An SQLite file of another program has no Releases2 table and is turned away here, before
        // anything is written.
        if (!q.exec(u"SELECT ID FROM Releases2 ORDER BY ID"_s))
            throw DatasetError(
                u"%1 is not a Zorvane catalogue: %2"_s.arg(InputPath, q.lastError().text()));
        while (q.next())
            ids << q.value(0).toLongLong();
    });
    // With an empty choice the list stays whole; otherwise ids that were not chosen are dropped
    // before the loop.
    if (!IDsArray.isEmpty())
        ids.removeIf([this](qint64 id) {
            return std::none_of(IDsArray.cbegin(), IDsArray.cend(),
                                [id](const QVariant &chosen) { return sameId(chosen, id); });
        });
    const int total = IDsArray.isEmpty() ? int(ids.size()) : int(IDsArray.size());

    int position = 0;
    for (const qint64 id : std::as_const(ids)) {
        if (Terminated())
            break;
        // Each release takes the write lock first and is stored by its own commit.
        QString item = u"release %1"_s.arg(id), failure;
        int tracks = 0;
        Synchronize([&] {
            QSqlQuery q(source->database());
            q.setForwardOnly(true);
            q.prepare(u"SELECT Artist, ReleaseName, (SELECT COUNT(*) FROM Tracks2 T "
                      "WHERE T.ReleaseId = R.ID) FROM Releases2 R WHERE R.ID = ?"_s);
            q.addBindValue(id);
            // If this lookup fails, the item keeps its text such as "release 42" and the track
            // count stays 0. The copy is tried all the same, and a failure can still be named.
            if (q.exec() && q.next()) {
                item = nullToEmpty(q.value(0)) + u" - "_s + nullToEmpty(q.value(1));
                tracks = q.value(2).toInt();
            }
        });
        // With no transaction begun there is nothing to roll back; the release is reported and the
        // loop goes on to the next.
        if (!SyncStartTransaction(&failure)) {
            DoOnReleaseFailed(item, failure);
        } else {
            Synchronize([&] {
                // The error is caught inside the main thread's step and carried out as text, so
                // the loop can decide between commit and rollback.
                try {
                    dm->AddReleaseFromCatalogue(*source, id);
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                }
            });
            if (failure.isEmpty()) {
                NoteBatchRelease(item, tracks);
                SyncCommitTransaction();
            } else {
                DoOnReleaseFailed(item, failure);
                // Takes back what was written of this one release. Earlier ones have their own
                // commits and stay.
                SyncRollbackTransaction();
            }
        }
        // Failed releases advance the progress too, so it keeps moving through a run with errors.
        ++position;
        DoOnProgress(position, total, true, item);
    }
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}

// ---- driver bases ----

QString TZRVImporter_MSAccesss::GetConnectionParams() const
{
    // parseParams() reads this text, so each setting needs a line of its own. The path may contain
    // '=' but no line break.
    return u"ReadOnly=True\r\nStringFormat=Unicode\r\nDriverID=MSAcc\r\nDatabase="_s + InputPath +
           u"\r\n"_s;
}

bool TZRVImporter_MSAccesss::CheckForMissingDrivers()
{
    return MdbToolsAvailable();
}

// OpenSource() takes the path from this text and does not look at OpenMode or LockingMode. What
// keeps the source unwritten is that SQLite opens a private copy.
QString TZRVImporter_SQLite::GetConnectionParams() const
{
    // Read-only: a source file is never written.
    return u"Database="_s + InputPath +
           u"\r\nStringFormat=Unicode\r\nOpenMode=ReadOnly\r\nLockingMode=Normal\r\n"
           "DriverID=SQLite\r\n"_s;
}

// ---- MusicLabel ----

QString TZRVImporter_MusicLabel::GetConnectionParams() const
{
    // parseParams() lower-cases the names, so User_Name is found as "user_name". CharacterSet
    // becomes the connection's character set.
    return u"User_Name=SYSDBA\r\nPassword="_s + FirebirdPassword() +
           u"\r\nCharacterSet=UTF8\r\nDriverID=FB\r\nDatabase="_s + InputPath + u"\r\n"_s;
}

void TZRVImporter_MusicLabel::BeforeConnect()
{
    // The first step of OpenSource(), ahead of its file check and of loading the driver. The path
    // is the original's, as no copy exists yet.
    PrepareFirebirdEngine(InputPath);
}

// Finds out which optional tables and columns this database has. A template naming a missing one
// would fail to prepare, so FillPlaceholders() builds the text from these flags.
void TZRVImporter_MusicLabel::AfterConnect(QSqlDatabase &Connection)
{
    // Clears the answers of an earlier source, so that they do not remain if the query below
    // fails.
    FFlags = TMusicLabelFlags();
    QSqlQuery probe(Connection);
    // RDB$DATABASE has exactly one row, so the six counts come back together. The names are in
    // upper case because Firebird stores unquoted names that way.
    const QString sql = u"SELECT "
                        "(SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CONDITION' "
                        "AND RDB$SYSTEM_FLAG = 0) AS HAS_COND_TBL, "
                        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'MEDIA' AND RDB$FIELD_NAME = 'CONDITION') AS HAS_COND_INL, "
                        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'MEDIA' AND RDB$FIELD_NAME = 'UPC') AS HAS_UPC, "
                        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'TRACK' AND RDB$FIELD_NAME = 'TRACK_SECONDS') AS HAS_TS, "
                        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'TRACK' AND RDB$FIELD_NAME = 'TRACKLENGTH') AS HAS_TL, "
                        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'TRACK' AND RDB$FIELD_NAME = 'VINYL_SIDE') AS HAS_VS "
                        "FROM RDB$DATABASE"_s;
    if (!probe.exec(sql) || !probe.next())
        fail(u"Cannot read the MusicLabel schema: %1"_s.arg(probe.lastError().text()));
    // Read by position, so the indexes must follow the order of the counts in the SELECT.
    FFlags.HasConditionTable = probe.value(0).toInt() > 0;
    FFlags.HasConditionInline = probe.value(1).toInt() > 0;
    FFlags.HasUpc = probe.value(2).toInt() > 0;
    FFlags.HasTrackSeconds = probe.value(3).toInt() > 0;
    FFlags.HasTrackLength = probe.value(4).toInt() > 0;
    FFlags.HasVinylSide = probe.value(5).toInt() > 0;
}

// Replaces the markers so that the template returns the same columns for every schema. What a
// database lacks becomes a NULL cast to a type, which keeps the column present for code that reads
// it by name.
QString TZRVImporter_MusicLabel::FillPlaceholders(const QString &SQL, const TMusicLabelFlags &F)
{
    QString s = SQL;
    // The table takes precedence over the inline column. Its alias CO exists only through the join
    // inserted next, so both replacements must test the same flag.
    s.replace(u"{CONDITION_EXPR}"_s, F.HasConditionTable    ? u"CO.ConditionName"_s
                                     : F.HasConditionInline ? u"CAST(M.CONDITION AS VARCHAR(100))"_s
                                                            : u"CAST(NULL AS VARCHAR(100))"_s);
    s.replace(u"{CONDITION_JOIN}"_s,
              F.HasConditionTable ? u"LEFT JOIN Condition CO ON CO.Condition_ID = M.Condition_ID"_s
                                  : QString());
    s.replace(u"{UPC_EXPR}"_s, F.HasUpc ? u"M.UPC"_s : u"CAST(NULL AS VARCHAR(80))"_s);
    QString length = u"CAST(NULL AS FLOAT)"_s;
    // Seconds are preferred to text: 216 gives 216 / 86400 = 0.0025 of a day. Without the cast to
    // FLOAT, exact division would keep too few decimals and give 0.
    if (F.HasTrackSeconds)
        length = u"(CAST(T.Track_Seconds AS FLOAT) / 86400.0)"_s;
    else if (F.HasTrackLength)
        // Only "m:ss"-shaped texts are converted: a stray text must give a null length,
        // not a conversion error that ends the whole import.
        length =
            u"(CASE WHEN T.TRACKLENGTH SIMILAR TO "
            "'[[:SPACE:]]*[[:DIGIT:]]{1,6}[[:SPACE:]]*:[[:SPACE:]]*[[:DIGIT:]]{1,6}[[:SPACE:]]*' "
            "THEN CAST(CAST(TRIM(SUBSTRING(T.TRACKLENGTH FROM 1 FOR "
            "POSITION(':' IN T.TRACKLENGTH) - 1)) AS INTEGER) * 60 + "
            "CAST(TRIM(SUBSTRING(T.TRACKLENGTH FROM POSITION(':' IN T.TRACKLENGTH) + 1)) "
            "AS INTEGER) AS FLOAT) / 86400.0 END)"_s;
    // From text, "3:36" becomes 3 * 60 + 36 = 216 seconds, again 0.0025, while "1:02:03" does not
    // fit the pattern and gives NULL. Six digits a side reach at most 999999 * 60 + 999999 =
    // 60999939, which an INTEGER can hold.
    s.replace(u"{TRACK_LENGTH_EXPR}"_s, length);
    s.replace(u"{VINYL_SIDE_EXPR}"_s,
              F.HasVinylSide ? u"T.VINYL_SIDE"_s : u"CAST(NULL AS VARCHAR(4))"_s);
    return s;
}

// ---- descriptors ----

TZRVImporterClass TZRVImporter_MusicLabel::Describe(TZRVImporterClass c)
{
    // The filter text alternates a label and its patterns, split by '|', so the parts must stay in
    // pairs.
    return describeDatabaseFile<TZRVImporter_MusicLabel>(
        c, u"MusicLabel"_s, u"fdb"_s, u"MusicLabel FDB File (*.fdb)|*.fdb|All files (*.*)|*.*"_s);
}

TZRVImporterClass TZRVImporter_ZRV::Describe(TZRVImporterClass c)
{
    return DescribeImporterByKeys<TZRVImporter_ZRV>(
        c, u"ZRV"_s, u"Zorvane database file (*.db)|*.db|All files (*.*)|*.*"_s,
        u"Import from Zorvane database (*.db) file"_s,
        u"Select another Zorvane database. All albums will be added to the current database."_s);
}

TZRVImporterClass TZRVImporter_MusicNizer::Describe(TZRVImporterClass c)
{
    return describeDatabaseFile<TZRVImporter_MusicNizer>(
        c, u"MusicNizer"_s, u"dmu"_s, u"MusicNizer File (*.dmu)|*.dmu|All files (*.*)|*.*"_s);
}

// Defines Describe() for one *.mdb source. The arguments must be plain string literals: they are
// joined with the neighbouring u"" and ""_s pieces at compile time into one QString. Extra is
// appended to the hint, and "" adds nothing.
#define ZRV_ACCESS_DESCRIBE(Class, Key, Program, Filter, Extra)                                    \
    TZRVImporterClass Class::Describe(TZRVImporterClass c)                                         \
    {                                                                                              \
        return describeAccess(DescribeImporterByKeys<Class>(                                       \
            c, u"" Key ""_s, u"" Filter ""_s, u"Import from " Program " database file (*.mdb)"_s,  \
            u"Select the *.mdb file of your " Program " database to import data from." Extra       \
            ""_s));                                                                                \
    }

ZRV_ACCESS_DESCRIBE(TZRVImporter_Catraxx, "Catraxx", "Catraxx",
                    "Catraxx MDB File (*.mdb)|*.mdb|All files (*.*)|*.*", "")
ZRV_ACCESS_DESCRIBE(TZRVImporter_GSoft4U_MC, "GSoft4U", "GSOFT4U Music Collection",
                    "GSOFT4U MC MDB File (*.mdb)|*.mdb|All files (*.*)|*.*", "")
ZRV_ACCESS_DESCRIBE(TZRVImporter_CD_Trustee, "CDTrustee", "CD Trustee",
                    "CD Trustee MDB File (*.mdb)|*.mdb|All files (*.*)|*.*",
                    "\r\n\r\nThe file is located in the CD Trustee installation folder.")
ZRV_ACCESS_DESCRIBE(TZRVImporter_Extreme_Music_Manager, "ExtremeMusicManager",
                    "Extreme Music Manager",
                    "Extreme Music Manager database (*.mdb)|*.mdb|All files (*.*)|*.*", "")
ZRV_ACCESS_DESCRIBE(TZRVImporter_Album_Player, "AlbumPlayer", "AlbumPlayer",
                    "AlbumPlayer database (*.mdb)|*.mdb|All files (*.*)|*.*", "")
ZRV_ACCESS_DESCRIBE(TZRVImporter_Music_Database_2000, "MusicDB2000", "Music Database 2000",
                    "Music Database 2000 (*.mdb)|*.mdb|All files (*.*)|*.*", "")

#undef ZRV_ACCESS_DESCRIBE

TZRVImporterClass TZRVImporter_Wensoft::Describe(TZRVImporterClass c)
{
    // Written out because the macro's texts name *.mdb alone, while this source also comes as
    // *.dbd. Patterns that share a label are split by ';'.
    return describeAccess(DescribeImporterByKeys<TZRVImporter_Wensoft>(
        c, u"Wensoft"_s,
        u"Wensoftware Music Library database (*.dbd, *.mdb)|*.dbd;*.mdb|All files (*.*)|*.*"_s,
        u"Import from Wensoftware Music Library database file (*.dbd, *.mdb)"_s,
        u"Select the *.dbd or *.mdb file of your Wensoftware Music Library database to import "
        "data from."_s));
}
