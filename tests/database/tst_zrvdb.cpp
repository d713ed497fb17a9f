// The catalogue inspector: its three commands as other tests and the
// benchmarks call them.

#include "support/CatalogueFixtures.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using testsupport::runTool;

// Runs the built zrvdb program, and in one test zrv-import, and checks exit codes, messages and
// the JSON that open prints. The test functions share one temporary folder but use file names of
// their own, so they do not depend on their order. The last test is the involved one: for each row
// it creates a catalogue or a folder, puts it into a state that must be refused, runs validate,
// open and the importer on it and compares their codes.
class TestZrvdb : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString zrvdb() const { return testsupport::builtProgram(u"zrvdb"_qs); }

private slots:
    void createValidateOpen()
    {
        const QString file = m_dir.filePath(u"new.db"_qs);
        QVERIFY(runTool(zrvdb(), {u"create"_qs, file}).ok());
        const auto v = runTool(zrvdb(), {u"validate"_qs, file});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.out.trimmed(), QByteArray("0"));
        const auto o = runTool(zrvdb(), {u"open"_qs, file});
        QCOMPARE(o.exitCode, 0);
        const QJsonObject json = QJsonDocument::fromJson(o.out).object();
        QCOMPARE(json.value(u"version"_qs).toInt(), 3001);
        // toInt(-1) tells an empty table from one that is not listed: a missing name would give
        // -1, not 0.
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Releases2"_qs).toInt(-1), 0);
        QCOMPARE(json.value(u"tables"_qs).toObject().size(), 7);
    }

    void validateReportsCode()
    {
        // For a file that does not exist, the code 1 appears both as exit status and at the start
        // of the output.
        const auto v = runTool(zrvdb(), {u"validate"_qs, m_dir.filePath(u"nothing.db"_qs)});
        QCOMPARE(v.exitCode, 1);
        QVERIFY2(v.out.startsWith("1"), v.out.constData());
        // Four bytes: a file that exists but is far too short gives 2, where a missing one gives
        // 1.
        testsupport::writeFile(m_dir.filePath(u"small.db"_qs), "tiny");
        QCOMPARE(runTool(zrvdb(), {u"validate"_qs, m_dir.filePath(u"small.db"_qs)}).exitCode, 2);
    }

    void openOldFile()
    {
        const QString declined = m_dir.filePath(u"keep1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(declined));
        // Read before the tool runs, so that the comparison below proves that --no left every byte
        // alone.
        const QByteArray before = testsupport::readFile(declined);
        const auto no = runTool(zrvdb(), {u"open"_qs, declined, u"--no"_qs});
        QCOMPARE(no.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(no.out).object().value(u"version"_qs).toInt(), 1000);
        QCOMPARE(testsupport::readFile(declined), before);

        // Conversion changes the file, so it gets a second old catalogue. Without --no the version
        // goes from 1000 to 3001.
        const QString converted = m_dir.filePath(u"conv1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(converted));
        const auto yes = runTool(zrvdb(), {u"open"_qs, converted});
        QCOMPARE(yes.exitCode, 0);
        const QJsonObject json = QJsonDocument::fromJson(yes.out).object();
        QCOMPARE(json.value(u"version"_qs).toInt(), 3001);
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Tracks2"_qs).toInt(), 4);
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Releases2"_qs).toInt(), 2);
    }

    void unknownCommand()
    {
        const auto r = runTool(zrvdb(), {u"frobnicate"_qs});
        QCOMPARE(r.exitCode, 64);
        // The usage names the exit codes, busy among them.
        QVERIFY2(r.err.contains("5 busy (another program keeps the catalogue locked)"),
                 r.err.constData());
    }

    // Files that are catalogues but cannot be used now, or no longer, or are no files: the
    // exit code and the message say which, and a catalogue held by another program is
    // "busy" for every tool, not "not a catalogue".
    void refusedFilesExitWithTheirReason_data()
    {
        // The situation selects the branch that prepares the file and also names the row's folder,
        // so each value must be unique.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("held by another program")
            << u"held"_qs << 5 << u"Another program is using this database and keeps it locked"_qs;
        QTest::newRow("damaged")
            << u"damaged"_qs << 7
            << u"This SQLite database is damaged: parts of it cannot be read"_qs;
        QTest::newRow("a folder") << u"folder"_qs << 8
                                  << u"This is a folder, not a database file."_qs;
        QTest::newRow("not readable") << u"unreadable"_qs << 6 << u"This file cannot be read"_qs;
    }
    void refusedFilesExitWithTheirReason()
    {
        QFETCH(QString, situation);
        QFETCH(int, code);
        QFETCH(QString, message);
        ZRV_REQUIRE_TOOL(u"sqlite3"_qs);
        // A folder of its own that a user without rights may enter (for the unreadable case).
        const QString folder = m_dir.filePath(situation);
        QVERIFY(QDir().mkpath(folder));
        // The digits are hexadecimal, one each for owner, user, group and others, with 4 for read,
        // 2 for write and 1 for enter. 7755 lets others list and enter this folder; 7711 on the
        // parent, which QTemporaryDir makes private, lets them only pass through.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7711)));
        const QString file = folder + u"/c.db"_qs;
        if (situation == u"folder"_qs) {
            QVERIFY(QDir().mkpath(file));
        } else {
            QVERIFY(runTool(zrvdb(), {u"create"_qs, file}).ok());
        }
        // Declared outside the branches because the lock has to last until release() near the end,
        // after the three tools have met it.
        testsupport::CatalogueLockHolder holder;
        QString why;
        QStringList prefix; // how the tools are run
        QString program = zrvdb();
        if (situation == u"held"_qs) {
            QVERIFY2(holder.hold(file, testsupport::CatalogueLockHolder::Everyone, &why),
                     qPrintable(why));
        } else if (situation == u"damaged"_qs) {
            // Bytes 0 to 100 stay, and with them the 100-byte SQLite header, so the file still
            // looks like a database. The rest of the first 4096 bytes becomes a pattern, for
            // example byte 300 turns into 300 % 256 = 44. The file must be at least 4096 bytes
            // long for this loop.
            QByteArray bytes = testsupport::readFile(file);
            for (int i = 101; i < 4096; ++i)
                bytes[i] = char(i % 256);
            QVERIFY(testsupport::writeFile(file, bytes));
        } else if (situation == u"unreadable"_qs) {
            QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
            // root reads any file: the tools then run as nobody.
            if (::geteuid() == 0) {
                const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_qs);
                QVERIFY2(!setpriv.isEmpty(), "setpriv is missing (Debian package util-linux)");
                // 65534 is the usual id of nobody. Clearing the supplementary groups keeps root's
                // groups from granting access.
                prefix = {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs};
                program = setpriv;
            }
        }
        // With a prefix, program is setpriv and the real tool becomes an argument after the three
        // options. Without one, program is zrvdb itself, so the calls below then go straight to
        // runTool.
        const auto run = [&](const QString &tool, const QStringList &args) {
            return runTool(program,
                           prefix + (prefix.isEmpty() ? QStringList() : QStringList{tool}) + args);
        };
        const QString zrvdbTool = zrvdb();
        const auto validate = prefix.isEmpty() ? runTool(zrvdbTool, {u"validate"_qs, file})
                                               : run(zrvdbTool, {u"validate"_qs, file});
        QCOMPARE(validate.exitCode, code);
        QVERIFY2(QString::fromUtf8(validate.out).contains(message), validate.out.constData());
        const auto open = prefix.isEmpty() ? runTool(zrvdbTool, {u"open"_qs, file})
                                           : run(zrvdbTool, {u"open"_qs, file});
        QCOMPARE(open.exitCode, code);
        // open gives the reason on standard error, whereas validate gives it on standard output.
        QVERIFY2(QString::fromUtf8(open.err).contains(message), open.err.constData());

        // The importer's runner: busy has its own code, everything else cannot be opened.
        const QString importer = testsupport::builtProgram(u"zrv-import"_qs);
        const QStringList importArgs{u"TZRVImporter_MP3s"_qs, m_dir.path(), file};
        const auto import =
            prefix.isEmpty() ? runTool(importer, importArgs) : run(importer, importArgs);
        // Only 5 carries over: a damaged file, for example, is 7 for zrvdb but 2 for the importer.
        QCOMPARE(import.exitCode, code == 5 ? 5 : 2);
        if (situation == u"held"_qs)
            QVERIFY2(import.err.contains("is in use by another program"), import.err.constData());
        holder.release();
        // Once the lock is gone the same file is valid, so the refusals came from the lock and did
        // the file no harm.
        if (situation == u"held"_qs)
            QCOMPARE(runTool(zrvdbTool, {u"validate"_qs, file}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestZrvdb)
#include "tst_zrvdb.moc"
