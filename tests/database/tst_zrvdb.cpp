// The catalogue inspector: its three commands as other tests and the
// benchmarks call them.

#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTool;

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
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Releases2"_qs).toInt(-1), 0);
        QCOMPARE(json.value(u"tables"_qs).toObject().size(), 7);
    }

    void validateReportsCode()
    {
        const auto v = runTool(zrvdb(), {u"validate"_qs, m_dir.filePath(u"nothing.db"_qs)});
        QCOMPARE(v.exitCode, 1);
        QVERIFY2(v.out.startsWith("1"), v.out.constData());
        testsupport::writeFile(m_dir.filePath(u"small.db"_qs), "tiny");
        QCOMPARE(runTool(zrvdb(), {u"validate"_qs, m_dir.filePath(u"small.db"_qs)}).exitCode, 2);
    }

    void openOldFile()
    {
        const QString declined = m_dir.filePath(u"keep1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(declined));
        const QByteArray before = testsupport::readFile(declined);
        const auto no = runTool(zrvdb(), {u"open"_qs, declined, u"--no"_qs});
        QCOMPARE(no.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(no.out).object().value(u"version"_qs).toInt(), 1000);
        QCOMPARE(testsupport::readFile(declined), before);

        const QString converted = m_dir.filePath(u"conv1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(converted));
        const auto yes = runTool(zrvdb(), {u"open"_qs, converted});
        QCOMPARE(yes.exitCode, 0);
        const QJsonObject json = QJsonDocument::fromJson(yes.out).object();
        QCOMPARE(json.value(u"version"_qs).toInt(), 3001);
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Tracks2"_qs).toInt(), 4);
        QCOMPARE(json.value(u"tables"_qs).toObject().value(u"Releases2"_qs).toInt(), 2);
    }

    void unknownCommand() { QCOMPARE(runTool(zrvdb(), {u"frobnicate"_qs}).exitCode, 64); }
};

QTEST_GUILESS_MAIN(TestZrvdb)
#include "tst_zrvdb.moc"
