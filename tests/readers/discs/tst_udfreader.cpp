/*
 * Tests the UDF reader on volumes built from a tree of UdfNode entries, and on one image made by
 * genisoimage. blurayTree supplies the usual tree, UdfOptions decides how the volume around it is
 * laid out, and Open turns the image into a flat list of files with byte extents. The tests then
 * cut those extents out of the image and compare them with the bytes that went in, so a wrong
 * offset shows up as wrong content. IsUDFImage is tested separately, because it needs only the
 * recognition sectors and no complete volume.
 */
#include "readers/discs/uUDFReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using discfix::UdfNode;
using discfix::UdfOptions;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Makes content in which a misplaced sector is noticed. The product alone would repeat every 256
// bytes and make all sectors equal; the shifted index makes neighbours differ, so with seed 1 the
// first sector starts with 0x01 and the second with 0x11.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed) ^ (i >> 7));
    return b;
}

// The bytes of a file gathered from its extents.
QByteArray bytesOf(const QByteArray &image, const TUDFFile &f)
{
    QByteArray out;
    // Offset is used as a byte position from the start of the image, not as a sector number.
    for (const TUDFExtent &e : f.Extents)
        out += image.mid(e.Offset, e.Size);
    // Extents may together be longer than the file, so its size has the last word.
    return out.left(f.Size);
}

UdfNode file(const QString &name, const QByteArray &data)
{
    UdfNode n;
    n.name = name;
    n.data = data;
    return n;
}

UdfNode folder(const QString &name, const QList<UdfNode> &children)
{
    UdfNode n;
    n.name = name;
    n.directory = true;
    n.children = children;
    return n;
}

// Gives each storage form its own file: 00001 plain, 00002 split into touching extents, 00003 with
// an unrecorded gap, and index.bdmv embedded in its entry. The order of the children matters,
// since builtVolume expects the files listed in it.
QList<UdfNode> blurayTree()
{
    UdfNode split = file(u"00002.m2ts"_s, pattern(10000, 2));
    split.splitTouching = true;
    UdfNode gap = file(u"00003.m2ts"_s, pattern(6000, 3));
    gap.unrecordedGap = true;
    UdfNode small = file(u"index.bdmv"_s, "INDX0200tiny");
    small.embedded = true;
    return {folder(u"BDMV"_s, {small, folder(u"STREAM"_s, {file(u"00001.m2ts"_s, pattern(5000, 1)),
                                                           split, gap})})};
}

} // namespace

class TestUDFReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void genisoimageBridgeImage();
    void builtVolume_data();
    void builtVolume();
    void recognitionSequence_data();
    void recognitionSequence();
    void anchorOnlyAtLastSector();
    void damagedMetadataFileUsesMirror();
    void emptyRootOpensAndLogs();
    void folderCycleEnds();

private:
    discfix::FixtureDir tmp;
};

void TestUDFReader::initTestCase()
{
    QVERIFY(tmp.isValid());
}

// Checks the reader against a volume this project's own fixtures did not write, which would expose
// a mistake shared by reader and fixture.
void TestUDFReader::genisoimageBridgeImage()
{
    ZRV_REQUIRE_TOOL("genisoimage");
    const QString src = tmp.filePath(u"bd"_s);
    QDir().mkpath(src + u"/BDMV/STREAM"_s);
    const QByteArray stream = pattern(300000, 9);
    QVERIFY(writeFile(src + u"/BDMV/STREAM/00001.m2ts"_s, stream));
    QVERIFY(writeFile(src + u"/BDMV/index.bdmv"_s, "INDX0200"));
    const QString image = tmp.filePath(u"bd.iso"_s);
    const auto r = testsupport::runTool(
        u"genisoimage"_s, {u"-quiet"_s, u"-udf"_s, u"-V"_s, u"BD"_s, u"-o"_s, image, src});
    QVERIFY2(r.ok(), r.err.constData());

    QVERIFY(IsUDFImage(image));
    TUDFReader udf;
    QVERIFY(udf.Open(image));
    TUDFFile f;
    // Lookup ignores case and accepts backslashes, while the path returned keeps the image's own
    // spelling.
    QVERIFY(udf.FindFile(u"BDMV\\STREAM\\00001.M2TS"_s, f));
    QCOMPARE(f.Path, u"BDMV/STREAM/00001.m2ts"_s);
    QCOMPARE(f.Size, stream.size());
    QCOMPARE(f.Extents.size(), 1);
    QCOMPARE(bytesOf(readFile(image), f), stream);
    QVERIFY(udf.FindFile(u"bdmv/index.bdmv"_s, f));
    QCOMPARE(bytesOf(readFile(image), f), QByteArray("INDX0200"));
    QVERIFY(!udf.FindFile(u"BDMV/STREAM"_s, f)); // folders are not listed
    // A failed lookup clears the result of the successful one before it.
    QVERIFY(f.Path.isEmpty());
}

void TestUDFReader::builtVolume_data()
{
    QTest::addColumn<bool>("metadata");
    QTest::newRow("physical partition") << false;
    QTest::newRow("metadata partition (2.50)") << true;
}

// Runs the same tree through both partition layouts; the expected files and bytes don't depend on
// the layout.
void TestUDFReader::builtVolume()
{
    QFETCH(bool, metadata);
    UdfOptions options;
    options.metadataPartition = metadata;
    const QByteArray image = discfix::udfImage(blurayTree(), options);
    const QString path = tmp.write(u"built.udf"_s, image);
    TUDFReader udf;
    QVERIFY(udf.Open(path));
    QStringList paths;
    for (const TUDFFile &f : std::as_const(udf.Files))
        paths << f.Path;
    QCOMPARE(paths, QStringList({u"BDMV/index.bdmv"_s, u"BDMV/STREAM/00001.m2ts"_s,
                                 u"BDMV/STREAM/00002.m2ts"_s, u"BDMV/STREAM/00003.m2ts"_s}));

    TUDFFile f;
    QVERIFY(udf.FindFile(u"BDMV/STREAM/00001.m2ts"_s, f));
    QCOMPARE(bytesOf(image, f), pattern(5000, 1));

    // Two touching extents become one.
    QVERIFY(udf.FindFile(u"BDMV/STREAM/00002.m2ts"_s, f));
    QCOMPARE(f.Extents.size(), 1);
    QCOMPARE(f.Extents[0].Size, 10000);
    QCOMPARE(bytesOf(image, f), pattern(10000, 2));

    // An unrecorded extent in the middle is skipped; the recorded ones stay.
    QVERIFY(udf.FindFile(u"BDMV/STREAM/00003.m2ts"_s, f));
    QCOMPARE(f.Extents.size(), 2);
    // Joined by hand instead of through bytesOf, which cuts at the file size, so the two extents
    // must add up to exactly 6000 bytes.
    QCOMPARE(image.mid(f.Extents[0].Offset, f.Extents[0].Size) +
                 image.mid(f.Extents[1].Offset, f.Extents[1].Size),
             pattern(6000, 3));

    // Embedded data: one extent inside the entry's own sector.
    QVERIFY(udf.FindFile(u"bdmv/INDEX.BDMV"_s, f));
    QCOMPARE(f.Extents.size(), 1);
    QCOMPARE(image.mid(f.Extents[0].Offset, f.Extents[0].Size), QByteArray("INDX0200tiny"));
}

void TestUDFReader::recognitionSequence_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("udf");
    QTest::newRow("BEA NSR02 TEA") << QStringList{u"BEA01"_s, u"NSR02"_s, u"TEA01"_s} << true;
    QTest::newRow("CD001 BEA NSR03") << QStringList{u"CD001"_s, u"BEA01"_s, u"NSR03"_s} << true;
    // TEA01 ends the sequence, so the NSR02 behind it must not count.
    QTest::newRow("TEA first") << QStringList{u"TEA01"_s, u"NSR02"_s} << false;
    QStringList only;
    // Fills 65 sectors from 16 on with valid but unrelated descriptors, so a search without NSR
    // has to give up.
    for (int i = 16; i <= 80; ++i)
        only << u"CD001"_s;
    QTest::newRow("CD001 through sector 79") << only << false;
}

void TestUDFReader::recognitionSequence()
{
    QFETCH(QStringList, ids);
    QFETCH(bool, udf);
    discfix::SectorImage img(100);
    // Descriptors start at sector 16, one to a sector, with a type byte before the five-letter
    // identifier.
    for (int i = 0; i < ids.size(); ++i)
        img.putSector(16 + i, QByteArray(1, '\0') + ids[i].toLatin1());
    QCOMPARE(IsUDFImage(tmp.write(u"vrs.img"_s, img.bytes)), udf);
}

void TestUDFReader::anchorOnlyAtLastSector()
{
    UdfOptions options;
    options.anchorAt256 = false;
    const QString path = tmp.write(u"anchor.udf"_s, discfix::udfImage(blurayTree(), options));
    TUDFReader udf;
    QVERIFY(udf.Open(path));
    QCOMPARE(udf.Files.size(), 4);

    // With the anchor at sector 256 already off, this removes the last one. The same reader is
    // used again on purpose: the failed Open must also drop the four files of the volume before.
    options.anchorAtEnd = false;
    const QString none = tmp.write(u"noanchor.udf"_s, discfix::udfImage(blurayTree(), options));
    testsupport::DebugLogCapture log;
    QVERIFY(!udf.Open(none));
    QVERIFY(udf.Files.isEmpty());
    QVERIFY(log.contains(u"[UDF] No Anchor Volume Descriptor Pointer found"_s));
}

void TestUDFReader::damagedMetadataFileUsesMirror()
{
    UdfOptions options;
    options.metadataPartition = true;
    options.damageMetadataFile = true;
    const QString path = tmp.write(u"mirror.udf"_s, discfix::udfImage(blurayTree(), options));
    testsupport::DebugLogCapture log;
    TUDFReader udf;
    QVERIFY(udf.Open(path));
    QCOMPARE(udf.Files.size(), 4);
    int mirrorLines = 0;
    for (const QString &t : log.texts())
        mirrorLines += t.contains(u"unusable, trying mirror"_s) ? 1 : 0;
    // Exactly one line, so the switch to the mirror happens once for the volume and not again for
    // each later read.
    QCOMPARE(mirrorLines, 1);
}

// A volume without files is valid: Open succeeds and only the log tells. meta=0 matches the
// options, which ask for no metadata partition.
void TestUDFReader::emptyRootOpensAndLogs()
{
    testsupport::DebugLogCapture log;
    const QString path = tmp.write(u"empty.udf"_s, discfix::udfImage({}));
    TUDFReader udf;
    QVERIFY(udf.Open(path));
    QVERIFY(udf.Files.isEmpty());
    QVERIFY(log.contains(u"[UDF] Volume parsed but no files found (meta=0)"_s));
}

// Opening must come to an end on a folder that contains itself. The only file hangs below the real
// STREAM folder, which nothing points to after the change, so the list stays empty.
void TestUDFReader::folderCycleEnds()
{
    // Make the BDMV folder's STREAM entry point back at BDMV itself.
    QByteArray image =
        discfix::udfImage({folder(u"BDMV"_s, {folder(u"STREAM"_s, {file(u"a.m2ts"_s, "abc")})})});
    // The name is stored after a byte 8, which marks 8-bit characters, and follows the 38 fixed
    // bytes of its directory entry; going back 38 gives the entry's start.
    const qsizetype streamFid = image.indexOf(QByteArray("\x08STREAM", 7)) - 38;
    // The literal is split because B and D are hex digits and would otherwise be read as part of
    // the \x escape.
    const qsizetype bdmvFid = image.indexOf(QByteArray("\x08"
                                                       "BDMV",
                                                       5)) -
                              38;
    // A name not found gives -1 - 38 = -39, so this stops the test before it patches the wrong
    // bytes.
    QVERIFY(streamFid > 0 && bdmvFid > 0);
    // Bytes 24 to 27 of a directory entry hold the block number of the target's file entry.
    image.replace(streamFid + 24, 4, image.mid(bdmvFid + 24, 4));
    const QString path = tmp.write(u"cycle.udf"_s, image);
    TUDFReader udf;
    QVERIFY(udf.Open(path));
    QVERIFY(udf.Files.isEmpty());
}

QTEST_GUILESS_MAIN(TestUDFReader)
#include "tst_udfreader.moc"
