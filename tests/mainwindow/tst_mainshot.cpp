// zrv-mainshot: the main window started through the program's start-up on a catalogue,
// one JSON line per command after one idle pass, and the screenshot.

#include "support/TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestMainShot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsEveryCommand_data()
    {
        QTest::addColumn<int>("releases");
        QTest::newRow("empty catalogue") << 0;
        QTest::newRow("full catalogue") << 20;
    }
    void reportsEveryCommand()
    {
        QFETCH(int, releases);
        const QString tool = testsupport::builtProgram(u"zrv-mainshot"_s);
        QVERIFY2(QFileInfo::exists(tool), "zrv-mainshot was not built");
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(u"c.zrv"_s);
        const QString shot = dir.filePath(u"shot.png"_s);
        QStringList args{catalogue, u"--actions"_s, u"--view"_s, u"3"_s, u"--screenshot"_s, shot};
        // An empty catalogue is a new one; a full one is generated.
        args << u"--generate"_s << QString::number(std::max(releases, 1));
        if (releases == 0) {
            const auto made = testsupport::runTool(testsupport::builtProgram(u"zrvdb"_s),
                                                   {u"create"_s, catalogue});
            QVERIFY2(made.ok(), made.err.constData());
        }
        const auto result = testsupport::runTool(tool, args);
        QVERIFY2(result.ok(), result.err.constData());
        QVERIFY2(result.err.contains("title: c.zrv - "), result.err.constData());

        QHash<QString, QJsonObject> actions;
        for (const QByteArray &line : result.out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            for (const char *key : {"name", "caption", "shortcut", "enabled", "checked"})
                QVERIFY2(o.contains(QLatin1String(key)), line.constData());
            actions.insert(o.value(u"name"_s).toString(), o);
        }
        QCOMPARE(actions.size(), 99);
        QCOMPARE(actions[u"actCardsView"_s][u"shortcut"_s].toString(), u"Shift+F2"_s);
        QCOMPARE(actions[u"actMultiEdit"_s][u"shortcut"_s].toString(), QString());
        QCOMPARE(actions[u"actAddMain"_s][u"shortcut"_s].toString(), u"Ins"_s);
        QCOMPARE(actions[u"actToggleDebug"_s][u"shortcut"_s].toString(), u"Ctrl+Alt+Shift+D"_s);
        QCOMPARE(actions[u"actAlbumTableView"_s][u"checked"_s].toBool(), true);
        QCOMPARE(actions[u"actThumbView"_s][u"checked"_s].toBool(), false);
        QCOMPARE(actions[u"actExit"_s][u"caption"_s].toString(), u"E&xit"_s);
        QCOMPARE(actions[u"actAbout"_s][u"enabled"_s].toBool(), true);
        QCOMPARE(actions[u"actThumbSize"_s][u"enabled"_s].toBool(), false);
        QCOMPARE(actions[u"actToggleGridEditMode"_s][u"enabled"_s].toBool(), true);
        // The export's rule: records in the view; CSV stays enabled on an empty one.
        QCOMPARE(actions[u"actExportToHTML"_s][u"rule"_s].toString(), u"HasRecords"_s);
        QCOMPARE(actions[u"actExportToHTML"_s][u"enabled"_s].toBool(), releases > 0);
        QCOMPARE(actions[u"actExportToCSV"_s][u"enabled"_s].toBool(), true);
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 800);
    }

    // A catalogue that cannot be opened: the window starts without it, says why, and the
    // tool reports and shoots it as it does any other window.
    void startsWithoutABrokenCatalogue()
    {
        const QString tool = testsupport::builtProgram(u"zrv-mainshot"_s);
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(u"broken.zrv"_s);
        const auto made =
            testsupport::runTool(testsupport::builtProgram(u"zrvdb"_s), {u"create"_s, catalogue});
        QVERIFY2(made.ok(), made.err.constData());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"breaker"_s);
            db.setDatabaseName(catalogue);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"ALTER TABLE Releases2 DROP COLUMN Barcode"_s));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"breaker"_s);
        const QByteArray before = testsupport::readFile(catalogue);
        const QString shot = dir.filePath(u"shot.png"_s);
        const auto result = testsupport::runTool(tool, {catalogue, u"--screenshot"_s, shot});
        QVERIFY2(result.ok(), result.err.constData());
        QVERIFY2(result.err.contains("This SQLite database is not a Zorvane database."),
                 result.err.constData());
        QVERIFY2(!result.err.contains("title: broken.zrv"), result.err.constData());
        QVERIFY(!QImage(shot).isNull());
        QCOMPARE(testsupport::readFile(catalogue), before);
    }
};

QTEST_MAIN(TestMainShot)
#include "tst_mainshot.moc"
