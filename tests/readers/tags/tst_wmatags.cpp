/*
 * Checks the WMA tag reader from two sides: a file encoded by ffmpeg and given a picture by
 * mutagen, and small ASF files put together from objects in memory, which can hold values chosen
 * to sit on an edge. The built files go through writeAsf into a temporary directory and are then
 * loaded, while the conversions of single values work on a frame added to an empty tag, with no
 * file at all. Frames are reached by index, so frameIndex turns a name into one first.
 */
#include "readers/tags/uWMATags.h"

#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// Least significant byte first whatever the host's order: 500 becomes F4 01 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Debian's mutagen writes the picture attribute, which ffmpeg's muxer does not.
constexpr char kPython[] = "/usr/bin/python3";
// The arguments are the WMA path and the picture path. '<bI' packs the type and the 32-bit size
// into five bytes without padding; the MIME type and the description follow in UTF-16LE, each
// closed by a two-byte zero, then the picture itself. The raw string leaves \0 for Python to
// interpret.
constexpr char kAddPicture[] = R"(
import struct, sys
from mutagen.asf import ASF, ASFByteArrayAttribute
path, picture = sys.argv[1], open(sys.argv[2], 'rb').read()
value = (struct.pack('<bI', 3, len(picture)) + 'image/jpeg'.encode('utf-16-le') + b'\0\0'
         + 'Front'.encode('utf-16-le') + b'\0\0' + picture)
f = ASF(path)
f['WM/Picture'] = [ASFByteArrayAttribute(value)]
f.save()
)";

// An empty string reports a failed write. The file name is fixed, so a second call on the same
// directory aims at the same path; each caller here makes its own directory.
QString writeAsf(const QTemporaryDir &dir, const QList<QByteArray> &objects)
{
    const QString path = dir.filePath("built.wma");
    return writeFile(path, asfFile(objects)) ? path : QString();
}

// The first frame of exactly that name, case included, or -1. pictureFrames has two frames of one
// name and therefore collects the indexes itself.
int frameIndex(const TWMATag &tag, const QString &name)
{
    for (int i = 0; i < tag.Count(); ++i)
        if (tag.Frames[size_t(i)]->Name == name)
            return i;
    return -1;
}

} // namespace

class TestWMATags : public QObject
{
    Q_OBJECT
private slots:
    void ffmpegFile();
    void missingAndForeignFiles();
    void frameValues_data();
    void frameValues();
    void bitRateAndDuration_data();
    void bitRateAndDuration();
    void ratingNormalisedOnlyWhenAsked_data();
    void ratingNormalisedOnlyWhenAsked();
    void pictureFrames();
    void listValues();
};

void TestWMATags::ffmpegFile()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    ZRV_REQUIRE_TOOL(kPython);
    QTemporaryDir dir;
    const QString wav = makeToneWav(dir.path(), "tone.wav", 3);
    const QByteArray jpeg = makePicture(dir.filePath("cover.jpg"), "green");
    QVERIFY(!wav.isEmpty() && !jpeg.isEmpty());
    const QString wma = dir.filePath("song.wma");
    QVERIFY(runFfmpeg({"-i", wav, "-c:a", "wmav2", "-b:a", "128k", "-metadata",
                       "title=Dancing Queen", "-metadata", "artist=Abba", "-metadata",
                       "album=Arrival", "-metadata", "track=2", wma}));
    // The script edits the finished file, so it has to run after ffmpeg and before the load; the
    // file size compared below includes the picture.
    const ToolResult added = runTool(kPython, {"-c", kAddPicture, wma, dir.filePath("cover.jpg")});
    QVERIFY2(added.ok(), added.err.constData());

    TWMATag tag;
    QCOMPARE(tag.LoadFromFile(wma), 0);
    QVERIFY(tag.Loaded);
    // The generic names given to ffmpeg come back under ASF ones: artist as author, album as
    // WM/AlbumTitle, track as WM/TrackNumber.
    QCOMPARE(tag.ReadFrameByNameAsText(u"Title"_s), u"Dancing Queen"_s);
    QCOMPARE(tag.ReadFrameByNameAsText(u"author"_s), u"Abba"_s);
    QCOMPARE(tag.ReadFrameByNameAsText(u"WM/AlbumTitle"_s), u"Arrival"_s);
    QCOMPARE(tag.ReadFrameByNameAsText(u"WM/TrackNumber"_s), u"2"_s);
    QVERIFY(tag.HasAudio());
    QCOMPARE(tag.FileSize(), QFileInfo(wma).size());

    const double probed = probeDuration(wma);
    QVERIFY(probed > 0);
    // The tag counts milliseconds and the probe seconds: 3000 against 3.04 differs by 0.04 and
    // passes.
    QVERIFY2(qAbs(tag.Duration() / 1000.0 - probed) < 0.1,
             qPrintable(u"%1 ms vs %2 s"_s.arg(tag.Duration()).arg(probed)));
    QCOMPARE(tag.BitRate(), probeAudioValue(wma, "bit_rate").toLongLong() / 1000);

    const int picture = frameIndex(tag, u"WM/Picture"_s);
    // Stops the test before a -1 is used as an index.
    QVERIFY(picture >= 0);
    QByteArray bytes;
    QString mime, description;
    quint8 type = 0;
    QVERIFY(tag.GetCoverArtFromFrame(picture, bytes, mime, type, description));
    QCOMPARE(bytes, jpeg);
    QCOMPARE(mime, u"image/jpeg"_s);
    QCOMPARE(type, quint8(3));
}

void TestWMATags::missingAndForeignFiles()
{
    QTemporaryDir dir;
    TWMATag tag;
    // The codes tell the failures apart: 1 for a file that does not exist, 5 for one that is there
    // but holds no ASF header.
    QCOMPARE(tag.LoadFromFile(dir.filePath("missing.wma")), 1);
    QCOMPARE(tag.FileSize(), qint64(-1));
    QVERIFY(!tag.Loaded);

    const QString other = dir.filePath("other.wma");
    QVERIFY(writeFile(other, QByteArray(100, 'x')));
    QCOMPARE(tag.LoadFromFile(other), 5);
    QVERIFY(!tag.Loaded);
    QCOMPARE(tag.Count(), 0);
}

void TestWMATags::frameValues_data()
{
    // Format is the type number a frame holds in memory, and it alone decides how the bytes of
    // Stream are read.
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("integer");
    // left(4) keeps "Ab" without its terminator, then a two-byte zero and "ba" follow. The text
    // has to be joined across the zero, not cut at it.
    QTest::newRow("string with a zero inside")
        << 1 << asfUtf16z(u"Ab"_s).left(4) + QByteArray(2, '\0') + asfUtf16z(u"ba"_s) << u"Abba"_s
        << qint64(0);
    // With all 32 bits set, a signed read would give -1.
    QTest::newRow("dword") << 0 << le32(0xFFFFFFFF) << u"4294967295"_s << qint64(0xFFFFFFFF);
    QTest::newRow("word") << 5 << QByteArray("\x34\x12", 2) << u"4660"_s << qint64(0x1234);
    // One byte where eight are expected: the absent high bytes count as 0.
    QTest::newRow("short qword") << 4 << QByteArray("\x01", 1) << u"1"_s << qint64(1);
    QTest::newRow("binary reads as 0") << 2 << QByteArray("abc") << u"0"_s << qint64(0);
    // The first three fields of a GUID are stored low byte first and the last eight bytes in
    // order, so 33221100 prints as 00112233 and 5544 as 4455.
    QTest::newRow("guid") << 6 << QByteArray::fromHex("33221100554477668899AABBCCDDEEFF")
                          << u"{00112233-4455-6677-8899-AABBCCDDEEFF}"_s << qint64(0);
}

void TestWMATags::frameValues()
{
    QFETCH(int, format);
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    QFETCH(qint64, integer);
    TWMATag tag;
    TWMATagFrame *frame = tag.AddFrame(u"X"_s);
    frame->Format = quint8(format);
    frame->Stream = value;
    QCOMPARE(frame->GetAsText(), text);
    QCOMPARE(frame->GetAsInteger(), integer);
    QCOMPARE(frame->Index(), 0);
}

void TestWMATags::bitRateAndDuration_data()
{
    QTest::addColumn<quint32>("bitrate");
    QTest::addColumn<qint64>("kbits");
    QTest::newRow("128000") << 128000u << qint64(128);
    // Halves go to the even neighbour. Rounding halves up would give 129 here and cutting off
    // would give 129 in the next row, so the two rows rule out both.
    QTest::newRow("128500 to even") << 128500u << qint64(128);
    QTest::newRow("129500 to even") << 129500u << qint64(130);
}

void TestWMATags::bitRateAndDuration()
{
    QFETCH(quint32, bitrate);
    QFETCH(qint64, kbits);
    QTemporaryDir dir;
    // Play time counts units of 100 ns and includes the preroll, which is in milliseconds:
    // 2,031,000,000 units are 203,100 ms, and less 3,100 that leaves 200,000. The flags value 2
    // sets the seekable bit and leaves the broadcast bit clear.
    const QString path =
        writeAsf(dir, {asfFileProperties(2'000'000'000 + 31'000'000, 3100, 2, bitrate)});
    TWMATag tag;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QCOMPARE(tag.BitRate(), kbits);
    QCOMPARE(tag.Duration(), qint64(200000));
    QVERIFY(tag.Seekable());
    QVERIFY(!tag.Broadcast());
    QVERIFY(!tag.IsProtected());
    QVERIFY(tag.ContainerFormat());
}

void TestWMATags::ratingNormalisedOnlyWhenAsked_data()
{
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<qint64>("rating");
    // The expected values fit stored * 255 / 99 with the fraction dropped: 50 gives 128.79 and so
    // 128, 1 gives 2.57 and so 2.
    QTest::newRow("99") << 99u << true << qint64(255);
    QTest::newRow("50") << 50u << true << qint64(128);
    QTest::newRow("1") << 1u << true << qint64(2);
    QTest::newRow("kept") << 50u << false << qint64(50);
}

void TestWMATags::ratingNormalisedOnlyWhenAsked()
{
    QFETCH(quint32, stored);
    QFETCH(bool, normalise);
    QFETCH(qint64, rating);
    QTemporaryDir dir;
    const QString path =
        writeAsf(dir, {asfFileProperties(0, 0, 0, 0),
                       asfExtendedContent({{u"WM/SharedUserRating"_s, 3, le32(stored)}})});
    TWMATag tag;
    tag.NormalizeRatingTo255 = normalise;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QCOMPARE(tag.ReadAsInteger(u"WM/SharedUserRating"_s), rating);
    // The descriptor was written with type 3, ASF's number for a DWORD, while the frame holds 0
    // for it: loading translates the type number.
    QCOMPARE(tag.Frames[size_t(frameIndex(tag, u"WM/SharedUserRating"_s))]->Format, quint8(0));
}

void TestWMATags::pictureFrames()
{
    QTemporaryDir dir;
    // A PNG signature and filler are enough, since the bytes are compared and not decoded.
    const QByteArray png("\x89PNG\r\n\x1a\n-picture-");
    // The second picture's description lacks its terminating zero, and its bytes are gone.
    QByteArray broken = QByteArray(1, '\x04') + le32(500) + asfUtf16z(u"image/png"_s) +
                        asfUtf16z(u"Back"_s).chopped(2);
    const QString path =
        writeAsf(dir, {asfFileProperties(0, 0, 0, 0),
                       asfExtendedContent({{u"WM/Picture"_s, 1,
                                            asfPictureValue(3, u"image/png"_s, u"Front"_s, png)},
                                           {u"WM/Picture"_s, 1, broken},
                                           {u"Title"_s, 0, asfUtf16z(u"t"_s)}})});
    TWMATag tag;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QList<int> pictures;
    for (int i = 0; i < tag.Count(); ++i)
        if (tag.Frames[size_t(i)]->Name == u"WM/Picture")
            pictures << i;
    // The damaged picture must still be kept as a frame, or pictures[1] below would not exist.
    QCOMPARE(pictures.size(), 2);

    QByteArray bytes;
    QString mime, description;
    quint8 type = 0;
    QVERIFY(tag.GetCoverArtFromFrame(pictures[0], bytes, mime, type, description));
    QCOMPARE(bytes, png);
    QCOMPARE(description, u"Front"_s);
    // 500 bytes are promised and none follow, so the call fails, yet the description is filled in:
    // false does not mean that the output arguments were left alone.
    QVERIFY(!tag.GetCoverArtFromFrame(pictures[1], bytes, mime, type, description));
    QCOMPARE(description, u"Back"_s);
    // A frame of another name and an index one past the last are both refused.
    QVERIFY(!tag.GetCoverArtFromFrame(frameIndex(tag, u"Title"_s), bytes, mime, type, description));
    QVERIFY(!tag.GetCoverArtFromFrame(tag.Count(), bytes, mime, type, description));
    QVERIFY(tag.CalculateTagSize() > 0);
}

void TestWMATags::listValues()
{
    TWMATag tag;
    TWMATagFrame *frame = tag.AddFrame(u"WM/TIPL"_s);
    frame->Format = 1;
    // Lines in UTF-16, each ended by the units CR and LF.
    frame->Stream = asfUtf16z(u"producer\r\nBenny\r\nengineer\r\n\r\nmixer"_s);
    QStringList list;
    QVERIFY(frame->GetAsList(list));
    // Lines are taken in pairs and joined by '='. The empty line leaves engineer without a value
    // and mixer has no partner, so neither gives an entry.
    QCOMPARE(list, QStringList{u"producer=Benny"_s});
}

// This main creates no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestWMATags)
#include "tst_wmatags.moc"
