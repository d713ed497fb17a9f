/*
 * Checks TISOReader and the helpers that split "image>>inner" paths. A folder tree is written to
 * disk and packed by genisoimage once, and the listing, extraction and lookup tests compare the
 * reader's view of that image with the source files. Layouts that such a tool would not produce,
 * such as cyclic folders or records pointing past the end, are put together by hand from a
 * descriptor and directory records at fixed sectors. In those images the sector numbers in the
 * records must match the places where the data is put.
 */
#include "readers/discs/uISOReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using discfix::isoImage;
using discfix::isoRecord;
using testsupport::readFile;
using testsupport::writeFile;

class TestISOReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listsGeneratedTreeInWalkOrder();
    void extractedFileEqualsSource();
    void getFileOffset();
    void openRefuses_data();
    void openRefuses();
    void minimalImageWithEmptyRoot();
    void labelTrimmedAndLatin1();
    void recordsContinueInNextSector();
    void cyclicDirectoryEnds();
    void truncatedDirectoryFails();
    void extractToStreamInPieces();
    void splitInnerPath_data();
    void splitInnerPath();
    void splitPrefersExistingImage();
    void innerPathTest();

private:
    QTemporaryDir tmp;
    // Image packed from `src` in initTestCase; later tests read it and one copies it, but none
    // changes it.
    QString treeIso;
    QString src;
};

void TestISOReader::initTestCase()
{
    ZRV_REQUIRE_TOOL("genisoimage");
    QVERIFY(tmp.isValid());
    src = tmp.filePath(u"tree"_s);
    // Names keep to upper-case 8.3 form, so plain ISO 9660 stores them unchanged and the listed
    // paths can be compared directly with the source tree.
    QDir().mkpath(src + u"/AUDIO/CD1"_s);
    QDir().mkpath(src + u"/COVERS"_s);
    QByteArray big;
    // Mixing in i >> 8 keeps the pattern from repeating every 256 bytes. Data taken from a
    // neighbouring sector differs in every byte, so a wrong offset can't go unnoticed.
    for (int i = 0; i < 70000; ++i)
        big.append(char((i * 31) ^ (i >> 8)));
    QVERIFY(writeFile(src + u"/README.TXT"_s, "hello\n"));
    QVERIFY(writeFile(src + u"/AUDIO/CD1/01.FLA"_s, big));
    QVERIFY(writeFile(src + u"/AUDIO/CD1/02.FLA"_s, big.left(1234)));
    QVERIFY(writeFile(src + u"/AUDIO/ALBUM.CUE"_s, "FILE \"01.FLA\" WAVE\n"));
    QVERIFY(writeFile(src + u"/COVERS/FRONT.JPG"_s, QByteArray(3000, 'j')));
    treeIso = tmp.filePath(u"tree.iso"_s);
    const auto r = testsupport::runTool(
        u"genisoimage"_s, {u"-quiet"_s, u"-V"_s, u"MY DISC"_s, u"-o"_s, treeIso, src});
    QVERIFY2(r.ok(), r.err.constData());
}

void TestISOReader::listsGeneratedTreeInWalkOrder()
{
    TISOReader iso;
    QVERIFY(iso.Open(treeIso));
    QCOMPARE(iso.VolumeLabel, u"MY DISC"_s);
    QStringList paths;
    // The slash is added here to tell folders from files in the comparison; it is not part of
    // FullPath.
    for (const TISOFile &f : std::as_const(iso.Files))
        paths << f.FullPath + (f.IsDirectory ? u"/"_s : QString());
    // Each folder's records are sorted on disc; a sub-folder's subtree follows it.
    const QStringList expected = {u"AUDIO/"_s,           u"AUDIO/ALBUM.CUE"_s,  u"AUDIO/CD1/"_s,
                                  u"AUDIO/CD1/01.FLA"_s, u"AUDIO/CD1/02.FLA"_s, u"COVERS/"_s,
                                  u"COVERS/FRONT.JPG"_s, u"README.TXT"_s};
    QCOMPARE(paths, expected);
    const TISOFile &flac = iso.Files.at(3);
    QCOMPARE(flac.Name, u"01.FLA"_s);
    QCOMPARE(flac.Size, 70000u);
    // File data starts on a sector boundary, so a remainder would mean that the extent number was
    // converted wrongly.
    QCOMPARE(flac.Offset % 2048, 0);
}

void TestISOReader::extractedFileEqualsSource()
{
    TISOReader iso;
    QVERIFY(iso.Open(treeIso));
    for (const TISOFile &f : std::as_const(iso.Files)) {
        if (f.IsDirectory)
            continue;
        // Nothing in the test creates out/ or its sub-folders, so ExtractToFile has to make the
        // parent folders itself.
        const QString out = tmp.filePath(u"out/"_s + f.FullPath);
        QVERIFY(iso.ExtractToFile(f, out));
        QCOMPARE(readFile(out), readFile(src + u'/' + f.FullPath));
    }
}

void TestISOReader::getFileOffset()
{
    TISOReader iso;
    QVERIFY(iso.Open(treeIso));
    qint64 offset = 0;
    quint32 size = 0;
    // A bare name is found at whatever depth it lies, and case is ignored: 02.fla matches
    // AUDIO/CD1/02.FLA. With slashes the full inner path is matched instead.
    QVERIFY(iso.GetFileOffset(u"02.fla"_s, offset, size));
    QCOMPARE(size, 1234u);
    // The offset counts from the start of the image, so the file can be read straight from the ISO
    // without the reader.
    QCOMPARE(readFile(treeIso).mid(offset, size), readFile(src + u"/AUDIO/CD1/02.FLA"_s));
    QVERIFY(iso.GetFileOffset(u"audio/cd1/01.fla"_s, offset, size));
    QCOMPARE(size, 70000u);
    QVERIFY(!iso.GetFileOffset(u"CD1"_s, offset, size)); // a folder is never returned
    QVERIFY(!iso.GetFileOffset(u"missing.fla"_s, offset, size));
}

void TestISOReader::openRefuses_data()
{
    QTest::addColumn<QByteArray>("image");
    auto valid = [] { return isoImage("X", 18, 2048, 19).bytes; };
    // The smallest image has 16 unused sectors and one descriptor, 17 * 2048 = 34816 bytes; this
    // one is a byte short.
    QTest::newRow("34,815 bytes") << valid().left(34815);
    QByteArray supplementary = valid();
    // The volume descriptor is in sector 16 and its first byte is the type: 1 is primary, 2
    // supplementary.
    supplementary[16 * 2048] = 2;
    QTest::newRow("supplementary descriptor") << supplementary;
    QByteArray wrongId = valid();
    // The identifier fills bytes 1 to 5, so byte 3 is its first zero and the field becomes CDX01.
    wrongId[16 * 2048 + 3] = 'X';
    QTest::newRow("not CD001") << wrongId;
    // 40000 bytes pass the minimum size, so the refusal has to come from the descriptor check.
    QTest::newRow("random bytes") << QByteArray(40000, char(0x5A));
}

void TestISOReader::openRefuses()
{
    QFETCH(QByteArray, image);
    const QString path = tmp.filePath(u"refused.iso"_s);
    QVERIFY(writeFile(path, image));
    TISOReader iso;
    QVERIFY(!iso.Open(path));
    QVERIFY(iso.Files.isEmpty());
    QVERIFY(!iso.Open(tmp.filePath(u"does-not-exist.iso"_s)));
}

void TestISOReader::minimalImageWithEmptyRoot()
{
    // 17 sectors and a root folder of no data.
    auto img = isoImage("EMPTY", 16, 0, 17);
    QCOMPARE(img.bytes.size(), 34816);
    const QString path = tmp.filePath(u"empty.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(iso.Open(path));
    QVERIFY(iso.Files.isEmpty());
    QCOMPARE(iso.VolumeLabel, u"EMPTY"_s);
}

void TestISOReader::labelTrimmedAndLatin1()
{
    // Byte E9 is é in Latin-1 and would be invalid as UTF-8 here. The trailing 01 is not white
    // space, so trimming has to remove control characters as well as blanks.
    auto img = isoImage(QByteArray("  Caf\xe9 \x01"), 18, 2048, 19);
    const QString path = tmp.filePath(u"label.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(iso.Open(path));
    QCOMPARE(iso.VolumeLabel, u"Caf\u00e9"_s);
}

void TestISOReader::recordsContinueInNextSector()
{
    // Root of two sectors: ".", "..", A;1 then padding; B;1 in the next sector.
    auto img = isoImage("X", 20, 4096, 24);
    const qint64 root = 20 * 2048;
    // Names of a single 0 or 1 byte stand for "." and "..". They must not be listed, which is why
    // two files are expected from four records.
    QByteArray first = isoRecord(20, 4096, true, QByteArray(1, '\0')) +
                       isoRecord(20, 4096, true, QByteArray(1, '\1')) +
                       isoRecord(22, 5, false, "TRACK01.FLAC;1");
    img.put(root, first);
    // A record may not cross a sector boundary. The zero length byte after TRACK01 therefore means
    // "go on in the next sector" and not "end of folder"; stopping there would lose B.TXT.
    img.put(root + 2048, isoRecord(23, 3, false, "B.TXT;1"));
    img.put(22 * 2048, "hello");
    img.put(23 * 2048, "bye");
    const QString path = tmp.filePath(u"sectors.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(iso.Open(path));
    QCOMPARE(iso.Files.size(), 2);
    QCOMPARE(iso.Files[0].Name, u"TRACK01.FLAC"_s);
    QCOMPARE(iso.Files[1].FullPath, u"B.TXT"_s);
}

void TestISOReader::cyclicDirectoryEnds()
{
    // LOOP points back at the root, and DEEP points at itself.
    auto img = isoImage("CYCLE", 20, 2048, 23);
    img.put(20 * 2048, isoRecord(20, 2048, true, QByteArray(1, '\0')) +
                           isoRecord(20, 2048, true, QByteArray(1, '\1')) +
                           isoRecord(20, 2048, true, "LOOP") + isoRecord(21, 2048, true, "DEEP") +
                           isoRecord(22, 4, false, "F.TXT;1"));
    img.put(21 * 2048, isoRecord(21, 2048, true, "DEEP") + isoRecord(21, 2048, true, "DEEP2"));
    img.put(22 * 2048, "data");
    const QString path = tmp.filePath(u"cycle.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(iso.Open(path));
    QStringList paths;
    for (const TISOFile &f : std::as_const(iso.Files))
        paths << f.FullPath;
    // A folder whose sector was already walked is still listed but not entered again. LOOP leads
    // to sector 20, the root, and adds one line; DEEP opens sector 21 once, and both records
    // inside it point back to 21.
    QCOMPARE(paths,
             QStringList({u"LOOP"_s, u"DEEP"_s, u"DEEP/DEEP"_s, u"DEEP/DEEP2"_s, u"F.TXT"_s}));
}

void TestISOReader::truncatedDirectoryFails()
{
    auto img = isoImage("X", 18, 2048, 19);
    // Sector 400 is far beyond the 19 sectors of the image. One unreadable sub-folder fails the
    // whole Open, and neither a partial list nor the label may be left behind.
    img.put(18 * 2048, isoRecord(400, 2048, true, "FAR"));
    const QString path = tmp.filePath(u"truncated.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(!iso.Open(path));
    QVERIFY(iso.Files.isEmpty());
    QVERIFY(iso.VolumeLabel.isEmpty());
}

void TestISOReader::extractToStreamInPieces()
{
    auto img = isoImage("X", 18, 2048, 19);
    // One byte more than 64 KiB forces a second piece. With period 251 the last byte is 65536 %
    // 251 = 25 while the first is 0, so a repeated first piece would show.
    QByteArray content(65537, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i % 251);
    img.put(18 * 2048, isoRecord(19, quint32(content.size()), false, "BIG.BIN;1"));
    img.put(19 * 2048, content);
    const QString path = tmp.filePath(u"big.iso"_s);
    QVERIFY(writeFile(path, img.bytes));
    TISOReader iso;
    QVERIFY(iso.Open(path));
    QCOMPARE(iso.Files.size(), 1);

    // Records the length of each write before passing it on, which makes the piece size visible to
    // the test.
    class CountingBuffer : public QBuffer
    {
    public:
        QList<qint64> writes;

    protected:
        qint64 writeData(const char *data, qint64 len) override
        {
            writes << len;
            return QBuffer::writeData(data, len);
        }
    } out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(iso.ExtractToStream(iso.Files[0], out));
    QCOMPARE(out.writes, QList<qint64>({65536, 1}));
    QCOMPARE(out.data(), content);

    TISOFile empty = iso.Files[0];
    // An empty file succeeds without data as long as the image is open. The last check repeats it
    // after Close and expects failure, so the open state counts even when there is nothing to
    // read.
    empty.Size = 0;
    QVERIFY(iso.ExtractToStream(empty, out));
    TISOFile pastEnd = iso.Files[0];
    // The size is unchanged, so the range now ends 100 bytes after the last byte of the image.
    pastEnd.Offset = 19 * 2048 + 100;
    QVERIFY(!iso.ExtractToStream(pastEnd, out));
    iso.Close();
    QVERIFY(!iso.ExtractToStream(empty, out));
}

void TestISOReader::splitInnerPath_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("inner");
    QTest::newRow("plain") << u"a.iso>>DISC1/01.flac"_s << u"a.iso"_s << u"DISC1/01.flac"_s;
    QTest::newRow("first separator") << u"a.iso>>b>>c"_s << u"a.iso"_s << u"b>>c"_s;
    QTest::newRow("no separator") << u"a.iso"_s << u"a.iso"_s << QString();
    // An empty inner part gives the same result as a missing separator, so callers can't tell the
    // two apart by the output.
    QTest::newRow("empty inner") << u"a.iso>>"_s << u"a.iso"_s << QString();
}

void TestISOReader::splitInnerPath()
{
    QFETCH(QString, source);
    QFETCH(QString, image);
    QFETCH(QString, inner);
    QString gotImage, gotInner;
    SplitISOInnerPath(source, gotImage, gotInner);
    QCOMPARE(gotImage, image);
    QCOMPARE(gotInner, inner);
}

void TestISOReader::splitPrefersExistingImage()
{
    // A folder named "Live >> Studio" holds the image.
    const QString folder = tmp.filePath(u"Live >> Studio"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString image = folder + u"/album.iso"_s;
    QVERIFY(QFile::copy(treeIso, image));
    QString gotImage, gotInner;
    // Cutting at the first ">>" would give a path ending in "Live ", which is no image. The split
    // has to move on to the separator that follows an existing file.
    SplitISOInnerPath(image + u">>AUDIO/CD1/01.FLA"_s, gotImage, gotInner);
    QCOMPARE(gotImage, image);
    QCOMPARE(gotInner, u"AUDIO/CD1/01.FLA"_s);
    TISOReader iso;
    QVERIFY(iso.Open(gotImage));
    qint64 offset = 0;
    quint32 size = 0;
    QVERIFY(iso.GetFileOffset(gotInner, offset, size));
}

void TestISOReader::innerPathTest()
{
    // No a.iso is created, so a path with the separator counts as an inner path even if the image
    // is missing.
    QVERIFY(IsISOInnerPath(u"a.iso>>x.flac"_s));
    QVERIFY(!IsISOInnerPath(u"/music/a.flac"_s));
    // An existing file whose own name holds ">>" is a plain file.
    const QString plain = tmp.filePath(u"Side A >> Side B.flac"_s);
    QVERIFY(writeFile(plain, "x"));
    QVERIFY(!IsISOInnerPath(plain));
}

QTEST_GUILESS_MAIN(TestISOReader)
#include "tst_isoreader.moc"
