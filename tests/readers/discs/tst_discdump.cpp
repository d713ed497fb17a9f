/*
 * Runs the built zrv-discdump program on small images made by the disc fixtures and judges it by
 * its JSON output, the files it extracts and its exit codes. initTestCase finds the program and
 * checks the shared temporary folder before the other slots use them. Each of those slots writes
 * its own input there, so they do not depend on one another. An unrecognised file is still a
 * success, a missing file, track or entry gives exit code 1, and a call without arguments gives 2.
 */
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::builtProgram;
using testsupport::readFile;
using testsupport::runTool;
using testsupport::writeFile;

class TestDiscDump : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sacdImage();
    void udfImageExtract();
    void refusesOtherFiles();

private:
    QTemporaryDir tmp;
    QString tool;
};

void TestDiscDump::initTestCase()
{
    QVERIFY(tmp.isValid());
    tool = builtProgram(u"zrv-discdump"_s);
    QVERIFY2(QFileInfo::exists(tool), qPrintable(tool));
}

void TestDiscDump::sacdImage()
{
    const QString image = tmp.filePath(u"sacd.iso"_s);
    QVERIFY(writeFile(image, discfix::sacdImage({discfix::SacdTrack{
                                 u"Intro"_s, u"Band"_s, QString(), discfix::dsdFrames(4, 2)}})));
    const auto r = runTool(tool, {image});
    QVERIFY2(r.ok(), r.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // Only the format that was recognised may have a key in the output.
    QVERIFY(!o.contains(u"iso"_s));
    QVERIFY(!o.contains(u"udf"_s));
    const QJsonObject track = o[u"sacd"_s][u"tracks"_s].toArray().at(0).toObject();
    QCOMPARE(track[u"title"_s].toString(), u"Intro"_s);
    QCOMPARE(track[u"artist"_s].toString(), u"Band"_s);
    // Four frames at 75 frames a second.
    QCOMPARE(track[u"duration"_s].toDouble(), 4 / 75.0);

    const QString dsf = tmp.filePath(u"t1.dsf"_s);
    QVERIFY(runTool(tool, {image, u"--dsf"_s, u"1"_s, dsf}).ok());
    QCOMPARE(readFile(dsf).left(4), QByteArray("DSD "));
    // Track numbers start at 1 on the command line, so 2 is already past the end of this one-track
    // image.
    QCOMPARE(runTool(tool, {image, u"--dsf"_s, u"2"_s, dsf}).exitCode, 1);
}

void TestDiscDump::udfImageExtract()
{
    discfix::UdfNode file;
    file.name = u"00001.m2ts"_s;
    // 7000 is no multiple of the 2048-byte sector, so the extracted file matches only if the
    // padding of its last sector is cut off.
    file.data = QByteArray(7000, 'q');
    discfix::UdfNode dir;
    dir.name = u"STREAM"_s;
    dir.directory = true;
    dir.children = {file};
    const QString image = tmp.filePath(u"bd.udf"_s);
    QVERIFY(writeFile(image, discfix::udfImage({dir})));
    const auto r = runTool(tool, {image});
    QVERIFY2(r.ok(), r.err.constData());
    const QJsonObject f =
        QJsonDocument::fromJson(r.out).object()[u"udf"_s][u"files"_s].toArray().at(0).toObject();
    QCOMPARE(f[u"path"_s].toString(), u"STREAM/00001.m2ts"_s);
    QCOMPARE(f[u"size"_s].toInt(), 7000);
    const QString out = tmp.filePath(u"out.m2ts"_s);
    // The path is given in a different case from the stored one, in both the folder and the file
    // name, and must still be found.
    QVERIFY(runTool(tool, {image, u"--extract"_s, u"stream/00001.M2TS"_s, out}).ok());
    QCOMPARE(readFile(out), file.data);
    QCOMPARE(runTool(tool, {image, u"--extract"_s, u"nothing"_s, out}).exitCode, 1);
}

void TestDiscDump::refusesOtherFiles()
{
    const QString junk = tmp.filePath(u"junk.bin"_s);
    QVERIFY(writeFile(junk, QByteArray(100, 'j')));
    const auto r = runTool(tool, {junk});
    QVERIFY(r.ok());
    // A file of no known format gives an empty object, not an error.
    QCOMPARE(QJsonDocument::fromJson(r.out).object(), QJsonObject());
    QCOMPARE(runTool(tool, {}).exitCode, 2);
    QCOMPARE(runTool(tool, {tmp.filePath(u"missing"_s)}).exitCode, 1);
}

QTEST_GUILESS_MAIN(TestDiscDump)
#include "tst_discdump.moc"
