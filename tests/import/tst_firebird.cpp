// The Firebird header reader and engine check: the ODS of a database the embedded engine
// creates here, and header pages built byte by byte for the other engine generations.

#include "import/databases/uFbOdsDetect.h"
#include "import/databases/uFirebirdEngineRouter.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A header page's first 128 bytes: page type 1, page size, ODS word, implementation and the
// minor version where that ODS keeps it.
QByteArray header(quint16 odsWord, quint16 minor, quint16 pageSize = 4096)
{
    // Fields that are not set below read as zero.
    QByteArray b(128, '\0');
    b[0] = 1;
    // Stores the low byte first: 4096 = 0x1000 becomes 00 10.
    const auto put16 = [&](int at, quint16 v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    put16(16, pageSize);
    put16(18, odsWord);
    put16(60, 0x0119);
    // The top bit of the ODS word is the Firebird flag and the rest is the major version. 0x800B
    // gives 11 and puts the minor version at offset 62; 0x800C gives 12 and puts it at 64.
    put16((odsWord & 0x7FFF) >= 12 ? 64 : 62, minor);
    return b;
}

} // namespace

// Checks the header reader first against a real database and then against built pages, and checks
// which exception the engine check raises for each kind of file. Built pages have at most 128
// bytes, so everything expected of them has to come from the header alone. Each test writes into a
// temporary directory of its own, and the row-driven tests get a fresh one for every row.
class TestFirebird : public QObject
{
    Q_OBJECT

private slots:
    void headerOfCreatedDatabase();
    void builtHeaders_data();
    void builtHeaders();
    void engineCheck_data();
    void engineCheck();
};

void TestFirebird::headerOfCreatedDatabase()
{
    ZRV_REQUIRE_TOOL(u"isql-fb"_s);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"made.fdb"_s);
    // The page size is spelled out so that the comparison with 16384 below does not depend on the
    // tool's default.
    const auto r = testsupport::runTool(
        u"isql-fb"_s, {u"-q"_s},
        u"CREATE DATABASE '%1' USER 'SYSDBA' PAGE_SIZE 16384;\nCOMMIT;\n"_s.arg(path).toUtf8());
    QVERIFY2(r.ok(), r.err.constData());
    const TFbOdsInfo info = ReadFirebirdHeader(path);
    QVERIFY(info.Valid);
    // Ties the test to an isql-fb that creates ODS 12.0 databases; a tool of another generation
    // fails here.
    QCOMPARE(info.OdsMajor, quint16(12));
    QCOMPARE(info.OdsMinor, quint16(0));
    QVERIFY(info.FirebirdFlag);
    QCOMPARE(info.PageSize, quint16(16384));
    QCOMPARE(DescribeOds(info), u"12.0 (Firebird 3.0)"_s);
    PrepareFirebirdEngine(path); // this engine's own generation: no complaint
}

// The last three columns are compared only for valid headers, so the invalid rows leave them
// empty.
void TestFirebird::builtHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("engine");
    QTest::newRow("ODS 11.2") << header(0x800B, 2) << true << u"11.2 (Firebird 2.5)"_s << u"fb25"_s
                              << u"fbembed.dll"_s << u"Firebird 2.5 engine (fbembed)"_s;
    // An unknown minor version loses only the product name in the description. The engine is
    // chosen by the major version, so 11.7 gets the same one as 11.2.
    QTest::newRow("ODS 11.7, no suffix") << header(0x800B, 7) << true << u"11.7"_s << u"fb25"_s
                                         << u"fbembed.dll"_s << u"Firebird 2.5 engine (fbembed)"_s;
    QTest::newRow("ODS 12.0") << header(0x800C, 0) << true << u"12.0 (Firebird 3.0)"_s << u"fb30"_s
                              << u"fbclient.dll"_s << u"Firebird 3.0 engine (fbclient)"_s;
    // ODS 13 is shared by two releases: the minor version decides the description, while folder
    // and engine name cover both.
    QTest::newRow("ODS 13.1") << header(0x800D, 1) << true << u"13.1 (Firebird 5.0)"_s << u"fb40"_s
                              << u"fbclient.dll"_s << u"Firebird 4.0 or 5.0 engine (fbclient)"_s;
    // The word lacks the top bit, yet the header is valid. No folder or engine name exists for
    // major version 10, but the library name still falls back to fbclient.dll.
    QTest::newRow("ODS 10.1") << header(0x000A, 1) << true << u"10.1 (Firebird 1.x / InterBase)"_s
                              << QString() << u"fbclient.dll"_s << QString();
    QTest::newRow("ODS 14") << header(0x800E, 0) << true << u"14.0"_s << QString()
                            << u"fbclient.dll"_s << QString();
    // The minor version of ODS 12 sits at offset 64, beyond the end of this file, so the header
    // must be refused and not read further.
    QTest::newRow("63 bytes") << header(0x800C, 0).left(63) << false << u"invalid Firebird header"_s
                              << QString() << QString() << QString();
    // Differs from the valid 12.0 header in its first byte only, so nothing but the page type can
    // cause the refusal.
    QByteArray dataPage = header(0x800C, 0);
    dataPage[0] = 5;
    QTest::newRow("not a header page")
        << dataPage << false << u"invalid Firebird header"_s << QString() << QString() << QString();
}

void TestFirebird::builtHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, description);
    QFETCH(QString, folder);
    QFETCH(QString, library);
    QFETCH(QString, engine);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"h.fdb"_s);
    QVERIFY(testsupport::writeFile(path, bytes));
    const TFbOdsInfo info = ReadFirebirdHeader(path);
    QCOMPARE(info.Valid, valid);
    QCOMPARE(DescribeOds(info), description);
    if (valid) {
        QCOMPARE(GetEngineFolderForOds(info.OdsMajor), folder);
        QCOMPARE(GetEngineDllName(info.OdsMajor), library);
        QCOMPARE(GetEngineForOds(info.OdsMajor), engine);
        QCOMPARE(info.ImplementationId, quint16(0x0119));
    }
}

// The kind column stands for the exception class expected, and message is a part of its text, not
// the whole.
void TestFirebird::engineCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("not Firebird") << QByteArray(40, 'x') << u"router"_s
                                  << u"File is not a valid Firebird database."_s;
    // The expected text stops at "in" because the message also carries the temporary path, which
    // changes with each run and is checked separately.
    QTest::newRow("InterBase") << header(0x000A, 1) << u"unsupported"_s
                               << u"Firebird ODS 10.1 (Firebird 1.x / InterBase) in"_s;
    QTest::newRow("too new") << header(0x800E, 0) << u"unsupported"_s << u"Firebird ODS 14.0 in"_s;
    // This row and the next count on these engines not being installed where the test runs.
    QTest::newRow("Firebird 2.5") << header(0x800B, 2) << u"missing"_s
                                  << u"ODS 11.2 (Firebird 2.5) is not installed. Expected "
                                     "\"Firebird 2.5 engine (fbembed)\""_s;
    QTest::newRow("Firebird 5") << header(0x800D, 1) << u"missing"_s
                                << u"ODS 13.1 (Firebird 5.0) is not installed"_s;
}

void TestFirebird::engineCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"e.fdb"_s);
    QVERIFY(testsupport::writeFile(path, bytes));
    // Both stay empty if nothing is thrown, and the comparison of the kinds then fails.
    QString seen, seenKind;
    // Handlers are tried in the order written, so the general EFbEngineRouter comes last; ahead of
    // the others, a base class handler would catch their exceptions too. Any other exception
    // leaves the slot and fails the test.
    try {
        PrepareFirebirdEngine(path);
    } catch (const EFbEngineMissing &e) {
        seenKind = u"missing"_s;
        seen = QString::fromStdString(e.what());
        QVERIFY(!e.EngineFolder.isEmpty());
        QVERIFY(!e.ExpectedDll.isEmpty());
    } catch (const EFbEngineUnsupported &e) {
        seenKind = u"unsupported"_s;
        seen = QString::fromStdString(e.what());
    } catch (const EFbEngineRouter &e) {
        seenKind = u"router"_s;
        seen = QString::fromStdString(e.what());
    }
    QCOMPARE(seenKind, kind);
    QVERIFY2(seen.contains(message), qPrintable(seen));
    // Messages about a missing engine are the one kind that need not name the database file.
    QVERIFY(seen.contains(path) || kind == u"missing"_s);
}

QTEST_GUILESS_MAIN(TestFirebird)
#include "tst_firebird.moc"
