// CSV importer: line splitting, the search predicates of the column map, and an import
// whose rows are looked up on a local server speaking the Discogs release shape.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_CSV.h"
#include "online/uInfoGrabber.h"

#include "online/OnlineFixtures.h"
#include "support/ImportFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::HttpAnswer;
using testsupport::LocalHttpServer;

namespace {

// A local server that answers the Discogs release 4242, and a services catalogue whose
// Discogs service asks it.
struct DiscogsLookup {
    // The server's address is only known once it listens, so the catalogue is parsed after that
    // and not when this struct is built.
    LocalHttpServer server;
    TInfoGrabber services;
    // Taken from the parsed services and stays null until startDiscogsLookup has found it. The
    // struct has to outlive any importer that is given this pointer.
    const TInfoGrabberServiceAction *action = nullptr;
};

// Fills the struct in place. A failing QVERIFY returns from this function only, not from the test
// that called it, so each caller checks QTest::currentTestFailed() straight afterwards and leaves
// before it uses a null action.
void startDiscogsLookup(DiscogsLookup &lookup)
{
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
    testsupport::setOption(QStringLiteral("InetAccess"), 1);
    LocalHttpServer &server = lookup.server;
    QVERIFY(server.listen());
    // Needs ZRV_SOURCE_DIR in the environment. Without it the path would start at the root, the
    // folder listing would be empty and the loop below would copy nothing.
    const QString shipped =
        qEnvironmentVariable("ZRV_SOURCE_DIR") + u"/src/resources/InfoGrabber/"_s;
    const QString folder = GetInfoGrabberFolder();
    for (const QString &name : QDir(shipped).entryList(QDir::Files)) {
        // QFile::copy does not overwrite. Every data row runs this setup again, so a copy left by
        // an earlier row has to go first.
        QFile::remove(folder + name);
        QVERIFY(QFile::copy(shipped + name, folder + name));
    }
    // The address is changed in this text only; the copy in the services folder keeps the shipped
    // one.
    QString catalogueText =
        QString::fromUtf8(testsupport::readFile(shipped + u"infograbber.xml"_s));
    catalogueText.replace(u"https://api.discogs.com"_s, server.baseUrl());
    // No pause between rows: the test is about the rows, not the service's manners.
    catalogueText.replace(u"WaitBetweenRequests=\"1000\""_s, u"WaitBetweenRequests=\"0\""_s);
    lookup.services.ParseText(catalogueText);
    const TInfoGrabberService *discogs =
        lookup.services.InfoGrabberServices.GetServiceByName(u"Discogs"_s);
    // Checked before the pointer is stored, so a renamed service or action fails here and not as a
    // null action inside an import.
    QVERIFY(discogs && discogs->GetActionByType(satGetRelease));
    lookup.action = discogs->GetActionByType(satGetRelease);
    HttpAnswer release;
    release.contentType = "application/json";
    // The fixture carries BASE wherever an address belongs. With the server's own address put in,
    // links in the answer lead back to this server.
    release.body = QString::fromUtf8(onlinefixtures::kDiscogsRelease)
                       .replace(u"BASE"_s, server.baseUrl())
                       .toUtf8();
    // The one release path that gets an answer. Rows with another id, such as 999, rely on nothing
    // being set for them.
    server.setAnswer("/releases/4242", release);
}

} // namespace

class TestImportCSV : public QObject
{
    Q_OBJECT

private slots:
    void splitLine_data();
    void splitLine();
    void quotedCell_data();
    void quotedCell();
    void searchPredicates();
    void rowsLookedUpAndAdded_data();
    void rowsLookedUpAndAdded();
    void cellsAcrossLinesAndCodePages_data();
    void cellsAcrossLinesAndCodePages();
    void regionalValuesInCells_data();
    void regionalValuesInCells();
    void runWithoutMapOrServiceFails();
    void headlessRunTakesTheWizardsSettings();
};

void TestImportCSV::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("quoted delimiter")
        << u"a;\"b;c\";d"_s << u";"_s << QStringList{u"a"_s, u"b;c"_s, u"d"_s};
    // Inside quotes two quote characters stand for one. At the end of the first cell there are
    // three in a row: the first two give the quote after hi, the third closes the cell.
    QTest::newRow("doubled quote")
        << u"\"say \"\"hi\"\"\",x"_s << u","_s << QStringList{u"say \"hi\""_s, u"x"_s};
    // A delimiter at the end opens one more, empty field, so two commas give three fields.
    // QCOMPARE treats a null and an empty QString as equal, so either would pass here.
    QTest::newRow("blanks kept, trailing delimiter")
        << u" a , b ,"_s << u","_s << QStringList{u" a "_s, u" b "_s, QString()};
    QTest::newRow("unclosed quote runs to the end")
        << u"\"open, still"_s << u","_s << QStringList{u"open, still"_s};
    // The closing quote ends the field even though no delimiter follows: one comma, yet three
    // fields.
    QTest::newRow("text after closing quote is a new field")
        << u"\"ab\"cd,e"_s << u","_s << QStringList{u"ab"_s, u"cd"_s, u"e"_s};
    QTest::newRow("typed bar") << u"x|y"_s << u"|"_s << QStringList{u"x"_s, u"y"_s};
}

void TestImportCSV::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, fields);
    // The delimiter column is a string but only its first character is used, so a data row must
    // not leave it empty.
    QCOMPARE(SplitCSVLine(line, delimiter.at(0), u'"'), fields);
}

// The end column is the index just behind what was read: behind the closing quote, or the length
// of the text when the cell is never closed.
void TestImportCSV::quotedCell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("closed");
    // The quotes stand at 0 and 3, so reading stops at 4, on the comma.
    QTest::newRow("plain") << u"'ab',c"_s << u"ab"_s << 4 << true;
    QTest::newRow("doubled quote") << u"'a''b'"_s << u"a'b"_s << 6 << true;
    // The second quote closes the cell, as no third one follows to make a pair. Reading stops at
    // 2, on the x.
    QTest::newRow("empty") << u"''x"_s << QString() << 2 << true;
    QTest::newRow("unclosed") << u"'ab"_s << u"ab"_s << 3 << false;
    // The last two quotes form a pair and give one literal quote, which leaves none to close the
    // cell. All 5 characters are used up and the result is false.
    QTest::newRow("doubled quote at the end") << u"'ab''"_s << u"ab'"_s << 5 << false;
}

void TestImportCSV::quotedCell()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QFETCH(int, end);
    QFETCH(bool, closed);
    // The position goes in pointing at the opening quote and is moved by the call.
    qsizetype i = 0;
    QString read;
    QCOMPARE(ReadQuotedCell(text, i, u'\'', &read), closed);
    QCOMPARE(read, cell);
    QCOMPARE(i, qsizetype(end));
    // The first call moved the position, so it is set back. Without a target string the function
    // must still report the same result and stop at the same place, which lets a caller skip over
    // a cell.
    i = 0;
    QCOMPARE(ReadQuotedCell(text, i, u'\'', nullptr), closed);
    QCOMPARE(i, qsizetype(end));
}

// The predicates go by the names in the map. The case of a name does not matter, and artist and
// release search needs both of its fields.
void TestImportCSV::searchPredicates()
{
    TZRVImporter_CSV_MapFields map;
    map.append({u"artist"_s, 0});
    QVERIFY(!map.IsArtistReleaseSearchPossible());
    map.append({u"RELEASENAME"_s, 3});
    QVERIFY(map.IsArtistReleaseSearchPossible());
    QVERIFY(!map.IsBarcodeSearchPossible());
    // A column of -1 still counts as mapped: the predicate asks whether the field is there, not
    // whether its column can be read.
    map.append({u"DiscogsID"_s, -1});
    QVERIFY(map.IsDiscogsIDSearchPossible());
    QVERIFY(!map.IsMusicBrainzIDSearchPossible());
}

void TestImportCSV::rowsLookedUpAndAdded_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("room in the catalogue") << false;
    QTest::newRow("full catalogue") << true;
}

// Runs one file through the importer twice, with and without room in the database. The lookups and
// skipped rows must be the same in both cases; only what is stored and reported as stored differs.
void TestImportCSV::rowsLookedUpAndAdded()
{
    QFETCH(bool, full);
    DiscogsLookup lookup;
    startDiscogsLookup(lookup);
    if (QTest::currentTestFailed())
        return;
    const LocalHttpServer &server = lookup.server;
    // Declared before the data module, so the folder is removed only after the module that works
    // on the database in it is gone.
    QTemporaryDir dir;
    // Quoted fields with the delimiter and doubled quotes; CR LF, LF and CR line ends; a
    // blank line; an empty barcode cell that must blank the service's barcode.
    const QByteArray csv = "id;artist;title;where;barcode\r\n"
                           "4242;AC/DC;Back In Black;\"Shelf \"\"A\"\"; top\";\r\n"
                           "\n"
                           "999;Nobody;Nothing;x;1\r"
                           ";;;;5012\n";
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.csv"_s), csv));

    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = dir.filePath(u"c.db"_s);
    TDataModuleMain dm;
    dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(db);

    // Pairs of field name and zero-based column. Comments points at column 9 although the rows
    // have five cells, so a column beyond the end of a row must do no harm.
    TZRVImporter_CSV_MapFields map;
    map << qMakePair(u"DiscogsID"_s, 0) << qMakePair(u"Artist"_s, 1)
        << qMakePair(u"ReleaseName"_s, 2) << qMakePair(u"Location"_s, 3)
        << qMakePair(u"Barcode"_s, 4) << qMakePair(u"Comments"_s, 9);
    TZRVImporter_CSV importer;
    importer.SetDataModule(&dm);
    importer.InputPath = dir.filePath(u"list.csv"_s);
    importer.Data = u"ignored;because;the;file;exists"_s;
    // The importer gets the address of the map, not a copy, so the map has to live until the run
    // has ended. The same holds for the action and the services below.
    importer.MapFields = &map;
    importer.Action = lookup.action;
    importer.Services = &lookup.services.InfoGrabberServices;
    importer.Delimiter = u';';
    importer.HasHeaders = true;

    if (full) {
        // No room left: the file may not grow, and the releases' page is full.
        dm.ADConnection->exec(u"INSERT INTO Releases2 (ReleaseName, Comments) "
                              "VALUES ('filler', ?)"_s,
                              {QString(3900, u'x')});
        // Setting the limit to the present page count makes SQLite refuse any new page. The limit
        // belongs to the connection and is not kept in the file, so it is set on the data module's
        // own connection.
        dm.ADConnection->exec(u"PRAGMA max_page_count = %1"_s.arg(
            dm.ADConnection->scalar(u"PRAGMA page_count"_s).toInt()));
    }

    QStringList items;
    QList<int> counts;
    // Starts at -1 so that a run without a done event cannot be mistaken for one that reports 0
    // releases and 0 tracks.
    QPair<int, int> done{-1, -1};
    QStringList lost;
    QStringList skipped;
    // Sorts the events of the run by kind into the lists checked below. The count in a progress
    // event is kept each time, and the last one is the total.
    const int result = RunImporterToEnd(importer, [&](const QJsonObject &e) {
        const QString kind = e.value(u"event"_s).toString();
        if (kind == u"progress"_s) {
            for (const QJsonValue &v : e.value(u"items"_s).toArray())
                items << v.toString();
            counts << e.value(u"count"_s).toInt();
        } else if (kind == u"done"_s) {
            done = {e.value(u"releases"_s).toInt(), e.value(u"tracks"_s).toInt()};
        } else if (kind == u"error"_s) {
            lost << e.value(u"item"_s).toString();
        } else if (kind == u"skipped"_s) {
            skipped << e.value(u"item"_s).toString();
        }
    });
    // A row without a Discogs id is not looked up; one the service does not know is
    // passed over and counted.
    QStringList asked;
    for (const auto &request : server.requests())
        asked << QString::fromUtf8(request.target);
    // The filter leaves aside other requests. The order matters too: the rows are looked up in the
    // order of the file.
    QCOMPARE(asked.filter(u"/releases/"_s), (QStringList{u"/releases/4242"_s, u"/releases/999"_s}));
    QCOMPARE(skipped, (QStringList{u"line 4: 999;Nobody;Nothing;x;1"_s, u"line 5: ;;;;5012"_s}));
    if (full) {
        // Nothing stored is reported as stored; the lost release is named, and the result
        // says that something was lost.
        QCOMPARE(done, qMakePair(0, 0));
        QCOMPARE(lost, QStringList{u"AC/DC - Back In Black"_s});
        QCOMPARE(result, int(ImportRunLostReleases));
        // Read back from the file, so a release that was half written would show up next to the
        // filler.
        QCOMPARE(importfix::sqlRows(db, u"SELECT ReleaseName FROM Releases2"_s),
                 QStringList{u"filler"_s});
        return;
    }
    QCOMPARE(lost, QStringList());
    QCOMPARE(result, int(ImportRunDone));
    // The two tracks come from the service's answer, as no column of the file is mapped to tracks.
    QCOMPARE(done, qMakePair(1, 2));
    // The header is not counted; the blank line is.
    QCOMPARE(counts.last(), 4);
    // The blank line adds no item although it is counted. The last label has six parts joined by "
    // - ", five of them empty, because that row holds nothing but a barcode.
    QCOMPARE(items, (QStringList{u"AC/DC - Back In Black"_s, u"NOT FOUND: Nobody - Nothing"_s,
                                 u" -  -  -  -  - 5012"_s}));
    // IFNULL makes a missing value readable as null, which tells it apart from an empty text. The
    // catalogue number is not in the map, so it shows that fields of the service survive where the
    // file has no say.
    QCOMPARE(importfix::sqlRows(db,
                                u"SELECT Artist, ReleaseName, Location, IFNULL(Barcode, 'null'), "
                                "CatalogNO, DiscogsID FROM Releases2"_s),
             // The empty barcode cell replaced the service's barcode (stored as no value).
             QStringList{u"AC/DC|Back In Black|Shelf \"A\"; top|null|K 50735|4242"_s});
}

void TestImportCSV::cellsAcrossLinesAndCodePages_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("codePage"); // 0: automatic
    QTest::addColumn<QString>("location");
    // Every row is one record: one lookup, one release.
    const QByteArray header = "id;artist;title;where\r\n";
    QTest::newRow("line break in a quoted cell")
        << header + "4242;AC/DC;Back In Black;\"Shelf 3\r\nleft\"\r\n"
        << 0 << u"Shelf 3\r\nleft"_s;
    // A cell keeps the line breaks of its file.
    QTest::newRow("line feeds, two breaks and a doubled quote")
        << header + "4242;AC/DC;Back In Black;\"Shelf \"\"3\"\"\n\nleft\"\n"
        << 0 << u"Shelf \"3\"\n\nleft"_s;
    QTest::newRow("carriage returns")
        << header + "4242;AC/DC;Back In Black;\"Shelf 3\rleft\"\r" << 0 << u"Shelf 3\rleft"_s;
    // C3 A9 is the UTF-8 form of é. With the automatic code page it must be recognised without a
    // byte order mark.
    QTest::newRow("UTF-8 without a mark") << header + "4242;AC/DC;Back In Black;R\xC3\xA9gal\r\n"
                                          << 0 << u"R\u00e9gal"_s;
    // E9 followed by a plain g is not valid UTF-8, so the automatic choice has to fall back to
    // Windows-1252. In these literals a hex escape runs on over hex digits; a letter from a to f
    // right behind one would become part of it.
    QTest::newRow("Windows-1252 without a mark") << header + "4242;AC/DC;Back In Black;R\xE9gal\r\n"
                                                 << 0 << u"R\u00e9gal"_s;
    // 65001 is the Windows number of the UTF-8 code page.
    QTest::newRow("UTF-8 asked for") << header + "4242;AC/DC;Back In Black;R\xC3\xA9gal\r\n"
                                     << 65001 << u"R\u00e9gal"_s;
}

// Imports one record per data row and reads its location back, which covers both how records are
// put together from lines and how bytes become text.
void TestImportCSV::cellsAcrossLinesAndCodePages()
{
    QFETCH(QByteArray, csv);
    QFETCH(int, codePage);
    QFETCH(QString, location);
    DiscogsLookup lookup;
    startDiscogsLookup(lookup);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.csv"_s), csv));
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = dir.filePath(u"c.db"_s);
    TDataModuleMain dm;
    dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(db);
    TZRVImporter_CSV_MapFields map;
    map << qMakePair(u"DiscogsID"_s, 0) << qMakePair(u"Artist"_s, 1)
        << qMakePair(u"ReleaseName"_s, 2) << qMakePair(u"Location"_s, 3);
    TZRVImporter_CSV importer;
    importer.SetDataModule(&dm);
    importer.InputPath = dir.filePath(u"list.csv"_s);
    importer.MapFields = &map;
    importer.Action = lookup.action;
    importer.Services = &lookup.services.InfoGrabberServices;
    importer.Delimiter = u';';
    importer.HasHeaders = true;
    importer.CodePage = codePage;
    // The message itself is kept, so a failing comparison shows what went wrong.
    QString error;
    QStringList items;
    RunImporterToEnd(importer, [&](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"error"_s)
            error = e.value(u"message"_s).toString();
        if (e.value(u"event"_s).toString() == u"progress"_s)
            for (const QJsonValue &v : e.value(u"items"_s).toArray())
                items << v.toString();
    });
    QCOMPARE(error, QString());
    // Exactly one item proves that the break inside the quotes did not end the record. Otherwise
    // the rest of the cell would have been reported as a row of its own.
    QCOMPARE(items, QStringList{u"AC/DC - Back In Black"_s});
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, Location FROM Releases2"_s),
             QStringList{u"AC/DC|"_s + location});
}

void TestImportCSV::regionalValuesInCells_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QByteArray>("cells"); // date purchased;price
    QTest::addColumn<QString>("stored");
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German date and decimal")
        << german << QByteArray("05.04.2003;12,50") << u"2003-04-05|12.5"_s;
    // Under the German locale the point groups thousands and the comma marks decimals, so 1.234,5
    // is 1234.5. The two-digit year 03 must become 2003, not 1903.
    QTest::newRow("German short year")
        << german << QByteArray("5.4.03;\"1.234,5\"") << u"2003-04-05|1234.5"_s;
    // The month comes first here: 4/5/2003 is the 5th of April, the same day as 05.04.2003 in the
    // German row.
    QTest::newRow("American date and decimal")
        << american << QByteArray("4/5/2003;12.50") << u"2003-04-05|12.5"_s;
    // Values in the neutral form must be understood whatever the locale. Read by German rules, the
    // point in 12.5 would be a thousands separator.
    QTest::newRow("ISO date and plain decimal under German")
        << german << QByteArray("2003-04-05;12.5") << u"2003-04-05|12.5"_s;
}

void TestImportCSV::regionalValuesInCells()
{
    QFETCH(QLocale, locale);
    QFETCH(QByteArray, cells);
    QFETCH(QString, stored);
    DiscogsLookup lookup;
    startDiscogsLookup(lookup);
    if (QTest::currentTestFailed())
        return;
    // A default-constructed QLocale takes on the current default, so it has to be made before
    // setDefault is called.
    const QLocale before;
    QLocale::setDefault(locale);
    // A guard and not a last statement, because a failing QCOMPARE returns early and the changed
    // locale would then leak into the tests that follow.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QTemporaryDir dir;
    // No header line here, and HasHeaders keeps its default, so the first line has to be imported
    // as data.
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.csv"_s),
                                   "4242;AC/DC;Back In Black;" + cells + "\n"));
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = dir.filePath(u"c.db"_s);
    TDataModuleMain dm;
    dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(db);
    TZRVImporter_CSV_MapFields map;
    map << qMakePair(u"DiscogsID"_s, 0) << qMakePair(u"Artist"_s, 1)
        << qMakePair(u"ReleaseName"_s, 2) << qMakePair(u"DatePurchased"_s, 3)
        << qMakePair(u"Price"_s, 4);
    TZRVImporter_CSV importer;
    importer.SetDataModule(&dm);
    importer.InputPath = dir.filePath(u"list.csv"_s);
    importer.MapFields = &map;
    importer.Action = lookup.action;
    importer.Services = &lookup.services.InfoGrabberServices;
    importer.Delimiter = u';';
    QCOMPARE(RunImporterToEnd(importer, [](const QJsonObject &) {}), int(ImportRunDone));
    // date() drops the time of day, and yields null for a value SQLite cannot read as a date. The
    // row therefore also proves that the date was stored in a form SQLite understands.
    QCOMPARE(importfix::sqlRows(db, u"SELECT date(DatePurchased), Price FROM Releases2"_s),
             QStringList{stored});
}

// MapFields, Action and Services are all left unset. The run must end as failed with a message,
// not crash on the missing pointers.
void TestImportCSV::runWithoutMapOrServiceFails()
{
    DiscogsLookup lookup;
    startDiscogsLookup(lookup);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(u"list.csv"_s), "4242;AC/DC\n"));
    const QString db = dir.filePath(u"c.db"_s);
    TDataModuleMain dm;
    dm.CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(db);
    TZRVImporter_CSV importer;
    importer.SetDataModule(&dm);
    importer.InputPath = dir.filePath(u"list.csv"_s);
    QString error;
    const int result = RunImporterToEnd(importer, [&error](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"error"_s)
            error = e.value(u"message"_s).toString();
    });
    QCOMPARE(result, int(ImportRunFailed));
    QVERIFY(!error.isEmpty());
}

// Runs the command line tool three times on the same file: without a map, with a search the map
// cannot serve, and with complete settings. The second run installs the catalogue that the third
// one needs, so their order is fixed.
void TestImportCSV::headlessRunTakesTheWizardsSettings()
{
    DiscogsLookup lookup;
    startDiscogsLookup(lookup);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir dir;
    // The tool's own settings and services folder, as a user's.
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    // A started program inherits these variables, so the tool finds an empty data and settings
    // folder inside the temporary one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    // A variable that was unset comes back as an empty one, which the XDG rules treat alike.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataBefore);
        qputenv("XDG_CONFIG_HOME", configBefore);
    });
    const QString csv = dir.filePath(u"list.csv"_s);
    QVERIFY(testsupport::writeFile(csv, "id;artist;title\r\n4242;AC/DC;Back In Black\r\n"
                                        "999;Nobody;Nothing\r\n;Some;One\r\n"));
    const QString tool = testsupport::builtProgram(u"zrv-import"_s);
    const QString db = dir.filePath(u"c.db"_s);

    // Without a column map the run cannot look anything up: a usage error, no catalogue.
    auto r = testsupport::runTool(tool, {u"TZRVImporter_CSV"_s, csv, db, u"--create"_s});
    QCOMPARE(r.exitCode, 64);
    QVERIFY2(r.err.contains("--map"), r.err.constData());
    // The arguments are checked before --create takes effect, so a wrong call leaves no empty
    // database behind.
    QVERIFY(!QFileInfo::exists(db));

    // A search the map does not allow ends in an error; the run installs the services
    // catalogue where the program keeps it, and leaves no empty folder.
    r = testsupport::runTool(tool, {u"TZRVImporter_CSV"_s, csv, db, u"--create"_s, u"--map"_s,
                                    u"Artist=1"_s, u"--search"_s, u"barcode"_s});
    // Only Artist is mapped, so the barcode search has no column to take its value from.
    QCOMPARE(r.exitCode, 1);
    QStringList installed;
    QDirIterator files(dir.filePath(u"data"_s), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        installed << files.next();
    const QStringList catalogues = installed.filter(u"/InfoGrabber/infograbber.xml"_s);
    QCOMPARE(catalogues.size(), 1);
    // A doubled slash would mean that the folder and the file name were joined with one separator
    // too many.
    QVERIFY2(!catalogues.first().contains(u"//"_s), qPrintable(catalogues.first()));
    QDirIterator folders(dir.filePath(u"data"_s), QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        QVERIFY2(!QDir(folder).isEmpty(), qPrintable(folder + u" is empty"_s));
    }

    // The services catalogue that asks the local server.
    QString text = QString::fromUtf8(testsupport::readFile(catalogues.first()));
    text.replace(u"https://api.discogs.com"_s, lookup.server.baseUrl());
    text.replace(u"WaitBetweenRequests=\"1000\""_s, u"WaitBetweenRequests=\"0\""_s);
    // Written over the installed file. The next run has to keep a catalogue it finds; if it
    // installed the shipped one again, it would ask the public service.
    QVERIFY(testsupport::writeFile(catalogues.first(), text.toUtf8()));
    r = testsupport::runTool(tool, {u"TZRVImporter_CSV"_s, csv, db, u"--create"_s, u"--map"_s,
                                    u"DiscogsID=0"_s, u"--map"_s, u"Artist=1"_s, u"--map"_s,
                                    u"ReleaseName=2"_s, u"--delimiter"_s, u";"_s, u"--headers"_s,
                                    u"--search"_s, u"discogs"_s});
    QVERIFY2(r.ok(), r.err.constData());
    // The tool prints one JSON object per line. Each line replaces the one before, so what remains
    // is the last, which must be the done event.
    QJsonObject done;
    for (const QByteArray &line : r.out.split('\n'))
        if (!line.trimmed().isEmpty())
            done = QJsonDocument::fromJson(line).object();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    QVERIFY2(done.value(u"releases"_s).toInt() == 1, r.out.constData());
    // One row has an id the server does not know, the other has no id at all.
    QCOMPARE(done.value(u"skipped"_s).toInt(), 2);
    QCOMPARE(importfix::sqlRows(db, u"SELECT Artist, ReleaseName FROM Releases2"_s),
             QStringList{u"AC/DC|Back In Black"_s});
}

// Needs no window system: the program runs with a core application only.
QTEST_GUILESS_MAIN(TestImportCSV)
#include "tst_importcsv.moc"
