/*
 * Checks TFlacTag on FLAC data, from files made by the flac tools and from streams put together
 * byte by byte. The helpers nest: comments, pictureBody and streamInfo make block bodies, block
 * adds the header, flac joins the blocks into a stream with filler for the audio, and load hands
 * it to the tag through a memory buffer. The tests then compare the result code with Loaded, Valid
 * and the tag's contents, which can differ: data that ends too early may still give result 0 and
 * the comments found so far, with Loaded false.
 */
#include "readers/tags/uFlacTags.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// The header is one byte with the type in the low seven bits and the last-block flag in the top
// bit, then the body length as 24 bits, big-endian. A last comment block (type 4) thus starts with
// 0x84.
QByteArray block(int type, bool last, const QByteArray &body)
{
    return ByteBuilder()
        .u8(unsigned(type | (last ? 0x80 : 0)))
        .be24(quint32(body.size()))
        .bytes(body);
}

// Builds the 34-byte body. Rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits) and samples
// (36 bits) are packed without gaps: 44100 Hz, 2 channels and 16 bits give 0A C4 42 F0, followed
// by the low 32 bits of the sample count.
QByteArray streamInfo(quint32 rate, int channels, int bits, quint64 samples)
{
    ByteBuilder b;
    b.be16(4096).be16(4096).be24(0).be24(0);
    b.u8((rate >> 12) & 0xFF).u8((rate >> 4) & 0xFF);
    b.u8(((rate & 0x0F) << 4) | ((channels - 1) << 1) | (((bits - 1) >> 4) & 1));
    b.u8((((bits - 1) & 0x0F) << 4) | ((samples >> 32) & 0x0F));
    b.be32(quint32(samples));
    return b.pad(16);
}

// Lengths are little-endian here, unlike in the block header. With the default vendor of 11 bytes
// the entry count stands at offset 15 and the first entry at 19, which blockWalk_data relies on
// when it patches bytes.
QByteArray comments(const QList<QByteArray> &entries, const QByteArray &vendor = "test vendor")
{
    ByteBuilder b;
    b.le32(quint32(vendor.size())).bytes(vendor).le32(quint32(entries.size()));
    for (const QByteArray &entry : entries)
        b.le32(quint32(entry.size())).bytes(entry);
    return b;
}

// The data length is the last field before the data, so it can be found by counting back from the
// end of the body.
QByteArray pictureBody(const QByteArray &mime, const QByteArray &description,
                       const QByteArray &data)
{
    return ByteBuilder()
        .be32(3)
        .be32(quint32(mime.size()))
        .bytes(mime)
        .be32(quint32(description.size()))
        .bytes(description)
        .be32(16)
        .be32(16)
        .be32(24)
        .be32(0)
        .be32(quint32(data.size()))
        .bytes(data);
}

// The stream info block is marked last when no blocks follow; otherwise the caller has to mark its
// own final block. With the 34-byte info, the blocks start at 4 + 4 + 34 = 42.
QByteArray flac(const QByteArray &blocks, const QByteArray &info = streamInfo(44100, 2, 16, 441000))
{
    const bool last = blocks.isEmpty();
    return QByteArray("fLaC") + block(0, last, info) + blocks + QByteArray(1000, '\x42');
}

// The buffer is gone when this returns, so later checks on the tag can't read from it.
int load(TFlacTag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer, true);
}

// The size field leaves out the 10-byte header and holds 7 bits per byte: 4086 is stored as 00 00
// 1F 76, and the whole tag takes 4096 bytes.
QByteArray id3v2Tag(int size)
{
    return ByteBuilder().bytes("ID3").u8(3).u8(0).u8(0).syncsafe32(quint32(size)).pad(size);
}

} // namespace

class TestFlacTags : public QObject
{
    Q_OBJECT
private slots:
    void flacFileWithTagsAndPicture();
    void oggFlacCommentSpanningPages();
    void streamInfoOnly();
    void blockWalk_data();
    void blockWalk();
    void paddingBlocks();
    void commentEntries();
    void pictureWithEmptyDescription();
    void fullSampleCount();
    void otherStreams_data();
    void otherStreams();
};

void TestFlacTags::flacFileWithTagsAndPicture()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("flac");
    ZRV_REQUIRE_TOOL("metaflac");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 3);
    const QByteArray png = testsupport::makePicture(dir.filePath("front.png"), "yellow");
    QVERIFY(!wav.isEmpty() && !png.isEmpty());
    const QString path = dir.filePath("song.flac");
    auto r =
        testsupport::runTool("flac", {"-s", "-f", "-T", "ARTIST=Abba", "-T", "TITLE=SOS",
                                      "--picture", dir.filePath("front.png"), "-o", path, wav});
    QVERIFY2(r.ok(), r.err.constData());
    // Added in lower case; the name is expected back as TRACKNUMBER.
    r = testsupport::runTool("metaflac", {"--set-tag=tracknumber=7", path});
    QVERIFY2(r.ok(), r.err.constData());

    // The same file behind an ID3v2 tag is found at the tag's end.
    const QString tagged = dir.filePath("tagged.flac");
    QVERIFY(testsupport::writeFile(tagged, id3v2Tag(4086) + testsupport::readFile(path)));

    for (const QString &file : {path, tagged}) {
        TFlacTag tag;
        QCOMPARE(tag.LoadFromFile(file), 0);
        QVERIFY(tag.Valid());
        QVERIFY(tag.Loaded);
        QCOMPARE(tag.StreamType, fstNativeFlac);
        QCOMPARE(tag.Channels(), quint8(2));
        QCOMPARE(tag.SampleRate(), 44100);
        QCOMPARE(tag.BitsPerSample(), quint8(16));
        QCOMPARE(tag.SampleCount(), qint64(3 * 44100));
        QCOMPARE(tag.Playtime(), 3.0);
        QStringList names;
        for (const auto &comment : tag.Frames)
            names << comment->Name + u'=' + comment->GetAsText();
        QCOMPARE(names, (QStringList{u"ARTIST=Abba"_s, u"TITLE=SOS"_s, u"TRACKNUMBER=7"_s}));
        QCOMPARE(tag.CoverArtCount(), 1);
        QByteArray bytes;
        TFlacTagCoverArtInfo info;
        QVERIFY(tag.GetCoverArt(0, bytes, info));
        QCOMPARE(bytes, png);
        QCOMPARE(info.SizeOfPictureData, quint32(png.size()));
        QCOMPARE(info.MIMEType, u"image/png"_s);
        QCOMPARE(info.Width, 16u);
        QCOMPARE(info.PictureType, 3u);
        // 42 is where the audio would start with stream info alone, so comments and picture must
        // push it further.
        QVERIFY(tag.AudioOffset() > 42);
        QCOMPARE(tag.AudioSize(), tag.FileSize() - tag.AudioOffset());
        QVERIFY(tag.Bitrate() > 0);
    }
}

void TestFlacTags::oggFlacCommentSpanningPages()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("flac");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 2, 1, 48000);
    QVERIFY(!wav.isEmpty());
    // An Ogg page holds at most 65025 bytes, so this comment needs three pages.
    QByteArray lyrics;
    // At least 150000 bytes are more than two full pages of 65025.
    for (int i = 0; lyrics.size() < 150000; ++i)
        lyrics += "line " + QByteArray::number(i) + " of a long song\n";
    QVERIFY(testsupport::writeFile(dir.filePath("lyrics.txt"), lyrics));
    const QString path = dir.filePath("song.oga");
    const auto r =
        testsupport::runTool("flac", {"-s", "-f", "--ogg", "-T", "ARTIST=Abba",
                                      "--tag-from-file=LYRICS=" + dir.filePath("lyrics.txt"), "-T",
                                      "ALBUM=Voulez-Vous", "-o", path, wav});
    QVERIFY2(r.ok(), r.err.constData());

    TFlacTag tag;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QCOMPARE(tag.StreamType, fstOggFlac);
    QVERIFY(tag.Valid());
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.SampleRate(), 48000);
    QCOMPARE(tag.Channels(), quint8(1));
    QCOMPARE(tag.SampleCount(), qint64(2 * 48000));
    QCOMPARE(tag.Count(), 3);
    // ALBUM comes after the long entry, so finding it intact shows that the reader has joined the
    // pages at the right places.
    QCOMPARE(tag.Frames[1]->Name, u"LYRICS"_s);
    QCOMPARE(tag.Frames[1]->Stream.size(), lyrics.size());
    QCOMPARE(tag.Frames[2]->GetAsText(), u"Voulez-Vous"_s);
}

void TestFlacTags::streamInfoOnly()
{
    const QByteArray bytes = flac({});
    TFlacTag tag;
    // Result 1 goes with a stream that has its stream info but no comments or picture; the tag is
    // valid all the same.
    QCOMPARE(load(tag, bytes), 1);
    QVERIFY(tag.Valid());
    // 441000 samples at 44100 Hz.
    QCOMPARE(tag.Playtime(), 10.0);
    QCOMPARE(tag.AudioOffset(), qint64(42));
    // That is 800 bits per second, so 0.8 kbit/s is expected as 1.
    QCOMPARE(tag.Bitrate(), 1); // 1000 bytes in 10 seconds
    QCOMPARE(tag.Count(), 0);
}

void TestFlacTags::blockWalk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("comments");
    const QByteArray vc = block(4, false, comments({"ARTIST=Abba"}));
    // All rows expect result 0, even where the walk breaks off. Loaded is what tells a complete
    // walk from a broken one.
    QTest::newRow("last block ends the walk")
        << flac(vc + block(1, true, QByteArray(10, '\0'))) << 0 << true << true << 1;
    // The comment block behind type 127 must not be read, so the count stays at 1.
    QTest::newRow("type 127 stops, samples gone")
        << flac(vc + block(127, false, "xx") + block(4, true, comments({"A=b"}))) << 0 << false
        << false << 1;
    QByteArray cut = flac(vc + block(2, false, QByteArray(100, 'a')) + block(1, true, {}));
    // Leaves the 4-byte block header and 46 of its 100 bytes.
    cut.truncate(42 + vc.size() + 50); // inside the application block
    QTest::newRow("data ends before the last block") << cut << 0 << false << true << 1;
    const QByteArray three = block(4, true, comments({"A=1", "B=2", "C=3"}));
    QByteArray cutComments = flac(three);
    // The cut removes the filler audio as well, so the third entry really has just 1 of its 3
    // bytes left.
    cutComments.truncate(42 + three.size() - 2); // inside the third entry
    QTest::newRow("data ends inside the comments, earlier entries kept")
        << cutComments << 0 << false << true << 2;
    // "C=3" claims 9 bytes: the 3 of its own and 6 of the next block, which it swallows.
    QByteArray longEntry = flac(block(4, false, comments({"A=1", "B=2", "C=3"})) +
                                block(1, false, QByteArray(8, '\0')) + block(1, true, {}));
    // Makes sure that the patch below hits the length of the third entry: 4 + 11 + 4 bytes of
    // vendor and count, then two entries of 4 + 3 bytes, make 33.
    QCOMPARE(longEntry.mid(42 + 4 + 33, 4), QByteArray("\3\0\0\0", 4));
    longEntry[42 + 4 + 33] = 9;
    QTest::newRow("entry claiming more than its block") << longEntry << 0 << false << true << 3;
    QByteArray hugeComment = flac(block(4, true, comments({})));
    // Skips the block header, the vendor length and the 11 vendor bytes. The little-endian count
    // becomes 0x7FFFFFFF, over two billion entries, with none present.
    hugeComment.replace(42 + 4 + 4 + 11, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)); // count
    QTest::newRow("comment count beyond the data") << hugeComment << 0 << false << true << 0;
}

void TestFlacTags::blockWalk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(bool, loaded);
    QFETCH(bool, valid);
    // This name hides the comments() helper inside the test.
    QFETCH(int, comments);
    TFlacTag tag;
    QCOMPARE(load(tag, bytes), result);
    QCOMPARE(tag.Loaded, loaded);
    QCOMPARE(tag.Valid(), valid);
    QCOMPARE(tag.Count(), comments);
}

void TestFlacTags::paddingBlocks()
{
    // With the stream info as block 0, the first padding is block 1, the comments are block 2 and
    // the second padding is block 3.
    const QByteArray bytes =
        flac(block(1, false, QByteArray(20, '\0')) + block(4, false, comments({"A=b"})) +
             block(1, true, QByteArray(30, '\0')));
    TFlacTag tag;
    QCOMPARE(load(tag, bytes), 0);
    // The size and index are those of the first padding block, not a sum of both.
    QCOMPARE(tag.Padding(), 20);
    QCOMPARE(tag.PaddingIndex(), 1);
    QVERIFY(!tag.PaddingLast());
    QVERIFY(tag.PaddingFragments());
    QCOMPARE(tag.VorbisIndex(), 2);
    QCOMPARE(tag.aMetaBlockOther.size(), size_t(1));
    QCOMPARE(tag.CalculateMetaBlocksSize(false), qint64(0));
    // The second padding block: 30 bytes and its 4-byte header. It counts only when the argument
    // is true.
    QCOMPARE(tag.CalculateMetaBlocksSize(true), qint64(34));
}

void TestFlacTags::commentEntries()
{
    // Three entries are to be dropped: the one without "=", the empty one and the one with broken
    // UTF-8. Names are put in upper case, also beyond ASCII, and the text is split at the first
    // "=". The last entry needs its length of 8, as a plain literal would end at the zero byte.
    QByteArray body = comments({"artist=Abba", "no equals sign", "", "title=a=b", "bad=\xFF\xFE",
                                "album=Bj\xC3\xB6rk", "\xC3\xA4=x", QByteArray("note=a\0b", 8)});
    TFlacTag tag;
    QCOMPARE(load(tag, flac(block(4, true, body))), 0);
    QCOMPARE(tag.VendorString, u"test vendor"_s);
    QVERIFY(tag.Exists());
    QStringList found;
    for (const auto &comment : tag.Frames)
        found << comment->Name + u'|' + comment->GetAsText();
    // An entry that is not UTF-8 decodes to nothing and so has no "=" either.
    QCOMPARE(found, (QStringList{u"ARTIST|Abba"_s, u"TITLE|a=b"_s, u"ALBUM|Björk"_s, u"Ä|x"_s,
                                 u"NOTE|a b"_s}));
    // The text shows the zero byte as a space, while Stream keeps the raw three bytes.
    QCOMPARE(tag.Frames.back()->Stream, QByteArray("a\0b", 3));
}

void TestFlacTags::pictureWithEmptyDescription()
{
    const QByteArray data(5000, '\x7A');
    TFlacTag tag;
    // A picture without any comments is enough for result 0.
    QCOMPARE(load(tag, flac(block(6, true, pictureBody("image/jpeg", {}, data)))), 0);
    QCOMPARE(tag.CoverArtCount(), 1);
    QByteArray bytes;
    TFlacTagCoverArtInfo info;
    QVERIFY(tag.GetCoverArt(0, bytes, info));
    QCOMPARE(info.Description, QString());
    QCOMPARE(bytes, data);
    // Here the picture comes as a pointer and a size within info, where GetCoverArt fills a byte
    // array.
    QVERIFY(tag.GetCoverArtInfoPointer(0, info));
    QCOMPARE(QByteArray(info.PictureData, info.SizeOfPictureData), data);
    QVERIFY(!tag.GetCoverArt(1, bytes, info));

    // A picture length beyond the block is refused.
    QByteArray lying = pictureBody("image/png", "d", QByteArray(10, 'p'));
    // The length field stands before the 10 data bytes, so 14 from the end. It now claims 0x1000 =
    // 4096 bytes.
    lying.replace(lying.size() - 14, 4, QByteArray("\0\0\x10\0", 4));
    TFlacTag other;
    QCOMPARE(load(other, flac(block(6, true, lying))), 0);
    // The block still counts as a picture; the refusal comes when it is asked for.
    QCOMPARE(other.CoverArtCount(), 1);
    QVERIFY(!other.GetCoverArt(0, bytes, info));
}

void TestFlacTags::fullSampleCount()
{
    TFlacTag tag;
    // 1 << 33 lies in the four high bits of the 36-bit count and leaves the low 32 bits at 0, so a
    // reader that drops the high bits would see no samples. The playtime is 8589934592 / 96000
    // seconds.
    QCOMPARE(load(tag, flac({}, streamInfo(96000, 2, 24, quint64(1) << 33))), 1);
    QCOMPARE(tag.SampleCount(), qint64(1) << 33);
    QCOMPARE(QString::number(tag.Playtime(), 'f', 3), u"89478.485"_s);
    QCOMPARE(tag.BitsPerSample(), quint8(24));
}

void TestFlacTags::otherStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::newRow("empty") << QByteArray() << 4;
    QTest::newRow("neither flac nor ogg") << QByteArray(100, 'x') << 8;
    // One Ogg page: a 28-byte header, including one segment of length 30, then 7 + 23 bytes of
    // payload.
    const QByteArray vorbisPage = ByteBuilder()
                                      .bytes("OggS")
                                      .u8(0)
                                      .u8(2)
                                      .pad(8)
                                      .le32(1)
                                      .le32(0)
                                      .le32(0)
                                      .u8(1)
                                      .u8(30)
                                      .bytes("\x01vorbis")
                                      .pad(23);
    QTest::newRow("ogg vorbis") << vorbisPage << 7;
    QByteArray brokenOggFlac = vorbisPage;
    // Overwrites the start of the payload at offset 28. The literal is split because "\x7F"
    // followed directly by F would be read as one longer hex escape.
    brokenOggFlac.replace(28, 7,
                          QByteArray("\x7F"
                                     "FLAC\x01\x00",
                                     7));
    QTest::newRow("ogg flac header without fLaC") << brokenOggFlac << 8;
    // The header announces 34 bytes (0x22) and none follow. The result is 1 as for a stream
    // without comments, so Valid has to tell the two apart.
    QTest::newRow("truncated stream info") << QByteArray("fLaC\x80\0\0\x22", 8) << 1;
}

void TestFlacTags::otherStreams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    TFlacTag tag;
    QCOMPARE(load(tag, bytes), result);
    QVERIFY(!tag.Valid());
}

QTEST_GUILESS_MAIN(TestFlacTags)
#include "tst_flactags.moc"
