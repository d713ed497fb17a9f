/*
 * Checks the WAV tag reader on files written by ffmpeg and on streams put together byte by byte.
 * Small builders nest to make those streams: chunk() frames a payload, fmtPcm() and infoList() use
 * it, and riff() wraps the joined chunks. load() then passes the bytes through a buffer and hands
 * back the reader's result code, where 0 means success. After that the tests look at the INFO
 * items in Frames, the BEXT, CART and EVNT members and the sound figures. Sizes are worked out
 * from the payloads except where a test declares a false one on purpose.
 */
#include "readers/tags/uWAVTags.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// A chunk with its pad byte when the payload is odd (the size field stays odd).
QByteArray chunk(QByteArrayView id, const QByteArray &payload)
{
    ByteBuilder b;
    b.bytes(id).le32(quint32(payload.size())).bytes(payload);
    // Chunks start at even offsets, so leaving this byte out would shift every chunk behind it.
    // "abc" takes 8 + 3 + 1 = 12 bytes while its size field says 3.
    if (payload.size() % 2)
        b.u8(0);
    return b;
}

QByteArray fmtPcm(quint16 channels = 2, quint32 rate = 44100, quint16 bits = 16)
{
    // Bytes per sample frame: 2 * 16 / 8 = 4 with the defaults, which makes the byte rate 44100 *
    // 4 = 176400.
    const quint16 align = quint16(channels * bits / 8);
    return chunk(
        "fmt ",
        ByteBuilder().le16(1).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits));
}

QByteArray riff(const QByteArray &chunks)
{
    // The size counts everything after its own field, so the 4 bytes of "WAVE" are added and the
    // first 8 are not.
    return ByteBuilder().bytes("RIFF").le32(quint32(chunks.size() + 4)).bytes("WAVE").bytes(chunks);
}

QByteArray infoList(const QByteArray &items)
{
    return chunk("LIST", QByteArray("INFO") + items);
}

// The buffer is gone when this returns, so later checks read only what the tag has kept.
int load(TWAVTag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer);
}

QByteArray field(const QByteArray &text, int width)
{
    // The last argument also cuts text that is too long. Every field thus keeps its width and the
    // offsets behind it stay put.
    return text.leftJustified(width, '\0', true);
}

} // namespace

// The first two tests need ffmpeg; the others build their input in memory.
class TestWAVTags : public QObject
{
    Q_OBJECT
private slots:
    void ffmpegFileWithInfoAndBext();
    void rf64SizesFromDs64();
    void cartChunk();
    void evntChunk();
    void infoItems_data();
    void infoItems();
    void umidFollowsVersion();
    void listValues();
    void brokenFormatKeepsItems();
    void foreignStreams_data();
    void foreignStreams();
};

void TestWAVTags::ffmpegFileWithInfoAndBext()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(
        dir.path(), "tagged.wav", 3, 2, 44100,
        {"-write_bext", "1", "-metadata", "title=Mamma Mia", "-metadata", "artist=Abba",
         "-metadata", "comment=Stereo", "-metadata", "description=Studio take", "-metadata",
         "originator=Polar", "-metadata", "origination_date=1975-03-01", "-metadata",
         "coding_history=A=PCM,F=44100"});
    QVERIFY(!wav.isEmpty());

    TWAVTag tag;
    QCOMPARE(tag.LoadFromFile(wav), 0);
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.FileName, wav);
    // Collected by name, so neither the order of the items nor extra ones written by ffmpeg
    // matter.
    QMap<QString, QString> items;
    for (const auto &frame : tag.Frames)
        items.insert(frame->Name, frame->GetAsText());
    QCOMPARE(items.value("INAM"), u"Mamma Mia"_s);
    QCOMPARE(items.value("IART"), u"Abba"_s);
    QCOMPARE(items.value("ICMT"), u"Stereo"_s);

    QVERIFY(tag.BEXT.Loaded);
    QCOMPARE(tag.BEXT.Description(), u"Studio take"_s);
    QCOMPARE(tag.BEXT.Originator(), u"Polar"_s);
    QCOMPARE(tag.BEXT.OriginationDate(), u"1975-03-01"_s);
    // Only the start is compared, so text that follows the given coding history does no harm.
    QVERIFY(tag.BEXT.CodingHistory().startsWith(u"A=PCM,F=44100"_s));
    QVERIFY(!tag.CART.Loaded);

    QCOMPARE(tag.Attributes.Channels, quint16(2));
    QCOMPARE(tag.Attributes.SamplesPerSec, 44100u);
    QCOMPARE(tag.Attributes.BitsPerSample, quint16(16));
    // 3 s at 44100 Hz are 132300 sample frames. The bit rate is 44100 * 2 * 16 = 1411200 bit/s,
    // given in whole kbit/s as 1411.
    QCOMPARE(tag.SampleCount, quint64(3 * 44100));
    QCOMPARE(tag.PlayTime, 3.0);
    QCOMPARE(tag.BitRate, 1411);
    QCOMPARE(tag.Codec(), u"Windows PCM"_s);
}

void TestWAVTags::rf64SizesFromDs64()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "big.wav", 2, 1, 48000,
                                                 {"-rf64", "always", "-metadata", "title=Big"});
    QVERIFY(!wav.isEmpty());
    // Makes sure ffmpeg really wrote RF64. With a plain RIFF file the checks below could pass
    // without ds64 being used.
    QVERIFY(testsupport::readFile(wav).startsWith("RF64"));

    TWAVTag tag;
    QCOMPARE(tag.LoadFromFile(wav), 0);
    QCOMPARE(tag.SampleCount, quint64(2 * 48000));
    // Mono at 16 bits has 2 bytes per sample, so 96000 samples make 192000 bytes.
    QCOMPARE(tag.SampleDataSize, quint64(2 * 48000 * 2));
    QCOMPARE(tag.PlayTime, 2.0);
    QCOMPARE(tag.Attributes.SamplesPerSec, 48000u);
}

void TestWAVTags::cartChunk()
{
    // The fields are found by position alone. Version and seven 64-byte texts end at 452, the
    // dates and times at 488, three more texts at 680, the level at 684, eight timers at 748, the
    // reserved block at 1024 and the URL at 2048. What follows is the free text, so its length
    // comes from the chunk size.
    ByteBuilder cart;
    cart.bytes("0101")
        .bytes(field("Fernando", 64))
        .bytes(QByteArray(64, 'A')) // full, no zero
        .bytes(field("CUT1", 64))
        .pad(64)
        .bytes(field("MUS", 64))
        .pad(64 * 2)
        .bytes(field("2024-01-01", 10))
        .pad(8 + 10 + 8)
        .pad(64 * 3)
        .le32(7)
        .bytes("MRK ")
        .le32(1000)
        .pad(7 * 8)
        .pad(276)
        .bytes(field("http://example.org", 1024))
        .bytes("free text");
    QCOMPARE(cart.size(), qsizetype(2048 + 9));
    TWAVTag tag;
    QCOMPARE(load(tag, riff(fmtPcm() + chunk("cart", cart) + chunk("data", QByteArray(8, '\0')))),
             0);
    QVERIFY(tag.CART.Loaded);
    QCOMPARE(tag.CART.Version(), u"0101"_s);
    QCOMPARE(tag.CART.Title(), u"Fernando"_s);
    // A full field has no closing zero. The reader must stop after 64 bytes, or CUT1 from the next
    // field would be added.
    QCOMPARE(tag.CART.Artist(), QString(64, u'A'));
    QCOMPARE(tag.CART.Category(), u"MUS"_s);
    QCOMPARE(tag.CART.StartDate(), u"2024-01-01"_s);
    QCOMPARE(tag.CART.LevelReference(), 7u);
    QCOMPARE(tag.CART.URL(), u"http://example.org"_s);
    QCOMPARE(tag.CART.TagText(), u"free text"_s);
    TCART_TIMER timer;
    QVERIFY(tag.CART.GetPostTimer(0, timer));
    // The usage code is four characters wide and keeps its trailing space.
    QCOMPARE(timer.Usage, u"MRK "_s);
    QCOMPARE(timer.Value, 1000u);
    // There are eight timers, 0 to 7, so 8 is the first index to be refused.
    QVERIFY(!tag.CART.GetPostTimer(8, timer));
}

void TestWAVTags::evntChunk()
{
    // Each event has 24 bytes of fixed fields, with the text length in the fifth, and then the
    // text. The first number decides where the text goes: 3 fills TOKENDATA and 4 fills BOOKMARK.
    // The zeros behind "token" must be passed over for the second event to be read from its start.
    ByteBuilder events;
    events.le16(3).le16(0).le32(1).le64(100).le32(5).le32(0).bytes("token").pad(3 + 2);
    events.le16(4).le16(0).le32(1).le64(200).le32(4).le32(0).bytes("mark");
    // The declared size runs past the end of the stream; reading stops there.
    const QByteArray evnt = ByteBuilder().bytes("EVNT").le32(4000).bytes(events.data());
    // EVNT is added after riff() has set the size, so it lies behind the declared end of the RIFF
    // form and must still be found.
    QByteArray file = riff(fmtPcm() + chunk("data", QByteArray(8, '\0'))) + evnt;
    TWAVTag tag;
    QCOMPARE(load(tag, file), 0);
    QVERIFY(tag.EVNT.Loaded);
    // Guards the index accesses below; the exact count is left open.
    QVERIFY(tag.EVNT.SPEVENTS.size() >= 2);
    QCOMPARE(tag.EVNT.SPEVENTS[0].TOKENDATA, QByteArray("token"));
    QCOMPARE(tag.EVNT.SPEVENTS[0].AudioStreamOffset, quint64(100));
    QCOMPARE(tag.EVNT.SPEVENTS[1].BOOKMARK, QByteArray("mark"));
}

void TestWAVTags::infoItems_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("items");
    const QByteArray data = chunk("data", QByteArray(4, '\0'));
    QTest::newRow("even size, one zero")
        << riff(fmtPcm() + infoList(chunk("INAM", "Dancing\0"_ba)) + data)
        << QStringList{u"INAM=Dancing"_s};
    QTest::newRow("odd size: zero and pad byte dropped")
        << riff(fmtPcm() + infoList(chunk("INAM", "Abba\0"_ba)) + data)
        << QStringList{u"INAM=Abba"_s};
    // Only zeros at the end are dropped. One in the middle is part of the value.
    QTest::newRow("zero inside stays")
        << riff(fmtPcm() + infoList(chunk("INAM", "Ab\0ba\0"_ba)) + data)
        << QStringList{u"INAM=Ab"_s + QChar(0) + u"ba"_s};
    // An item of size 0 takes just its 8 header bytes. It is still listed, with an empty value,
    // and must not end the walk.
    QTest::newRow("size 0 then more")
        << riff(fmtPcm() + infoList(chunk("ICMT", {}) + chunk("IART", "Abba\0\0"_ba)) + data)
        << QStringList{u"ICMT="_s, u"IART=Abba"_s};
    // The reader has to step 12 bytes over the junk chunk, pad byte included, or it would miss
    // "fmt " and everything after.
    QTest::newRow("odd chunk before the list")
        << riff(chunk("junk", "abc"_ba) + fmtPcm() + infoList(chunk("IGNR", "Pop\0"_ba)) + data)
        << QStringList{u"IGNR=Pop"_s};
    // The labl entry must not show up as an item, and the first LIST must not stop the search for
    // the INFO one.
    QTest::newRow("associated-data list first")
        << riff(fmtPcm() + chunk("LIST", "adtl"_ba + chunk("labl", "1234x\0"_ba)) +
                infoList(chunk("IPRD", "Arrival\0"_ba)) + data)
        << QStringList{u"IPRD=Arrival"_s};
    // A lone 0xF6 before "r" is not valid UTF-8, so the text must be read in the 8-bit code page.
    QTest::newRow("ansi text") << riff(fmtPcm() + infoList(chunk("IART", "Bj\xF6rk\0"_ba)) + data)
                               << QStringList{u"IART=Bj\u00F6rk"_s};
    QTest::newRow("only fmt and data") << riff(fmtPcm() + data) << QStringList{};
}

void TestWAVTags::infoItems()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    TWAVTag tag;
    QCOMPARE(load(tag, file), 0);
    QStringList found;
    for (const auto &frame : tag.Frames)
        found << frame->Name + u'=' + frame->GetAsText();
    // Compares lists, so the order in the file counts and a duplicate or extra item fails the row.
    QCOMPARE(found, items);
    QVERIFY(!tag.BEXT.Loaded);
    QVERIFY(!tag.CART.Loaded);
}

void TestWAVTags::umidFollowsVersion()
{
    // By position: the texts before the time reference end at 338, the reference at 346, the
    // version at 348, the UMID at 412 and the loudness value at 414. Padding brings the fixed part
    // to 602.
    ByteBuilder bext;
    bext.bytes(field("desc", 256)).pad(32 + 32 + 10 + 8).le64(48000).le16(0);
    QByteArray umid;
    for (int i = 0; i < 64; ++i)
        umid.append(char(i));
    bext.bytes(umid).le16(0xFFE8).pad(8).pad(180);
    QCOMPARE(bext.size(), qsizetype(602));
    QByteArray version0 = bext.data();
    TWAVTag tag;
    QCOMPARE(load(tag, riff(fmtPcm() + chunk("bext", version0) + chunk("data", {}))), 0);
    QCOMPARE(tag.BEXT.TimeReference(), quint64(48000));
    // The 64 bytes are present, yet version 0 does not define a UMID, so none is reported. The
    // loudness value is handed out all the same.
    QCOMPARE(tag.BEXT.UMID(), QString());
    QCOMPARE(tag.BEXT.LoudnessValue(), quint16(0xFFE8));

    QByteArray version1 = version0;
    // Sets the low byte of the version field. Loading into the same tag also shows that the second
    // load replaces the first.
    version1[346] = 1;
    QCOMPARE(load(tag, riff(fmtPcm() + chunk("bext", version1) + chunk("data", {}))), 0);
    QVERIFY(tag.BEXT.UMID().startsWith(u"00 01 02 03"_s));
    QVERIFY(tag.BEXT.UMID().endsWith(u"3E 3F"_s));
    // Two digits and a space for each of 64 bytes, less the last space: 191 characters.
    QCOMPARE(tag.BEXT.UMID().size(), 64 * 3 - 1);

    tag.BEXT.SetDescription(u"Gr\u00FC\u00DFe"_s);
    QCOMPARE(tag.BEXT.Description(), u"Gr\u00FC\u00DFe"_s);
    tag.BEXT.SetUMID(u"0A ff zz"_s);
    // "zz" is no hex number and becomes 00. The fourth byte was 03 after the load, so bytes beyond
    // the given ones are cleared too.
    QVERIFY(tag.BEXT.UMID().startsWith(u"0A FF 00 00"_s));
}

void TestWAVTags::listValues()
{
    TWAVTag tag;
    TWAVTagFrame *frame = tag.AddFrame(u"TIPL"_s);
    frame->Format = TWAVTagFrameFormat::ffText;
    // Name and value stand on separate lines and are joined into one entry with an equals sign.
    // The closing zero must not end up in the value.
    frame->Stream = "producer\r\nBenny\0"_ba;
    QStringList list;
    QVERIFY(frame->GetAsList(list));
    QCOMPARE(list, QStringList{u"producer=Benny"_s});
}

void TestWAVTags::brokenFormatKeepsItems()
{
    // A block size of 0 leaves the facts at 0 instead of losing the file's items.
    const QByteArray fmt =
        chunk("fmt ", ByteBuilder().le16(1).le16(2).le32(44100).le32(0).le16(0).le16(16));
    TWAVTag tag;
    QCOMPARE(load(tag, riff(fmt + infoList(chunk("INAM", "t\0"_ba)) +
                            chunk("data", QByteArray(100, '\0')))),
             0);
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.Count(), 1);
    // There are 100 data bytes, so the zero comes from the block size and not from an empty data
    // chunk.
    QCOMPARE(tag.SampleCount, quint64(0));
    QCOMPARE(tag.PlayTime, 0.0);
}

void TestWAVTags::foreignStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("items");
    QTest::newRow("empty") << QByteArray() << 9 << 0;
    QTest::newRow("not riff") << QByteArray(100, 'x') << 9 << 0;
    // A leading ID3v2 tag: the INFO items are read, the later walks find no RIFF.
    const QByteArray id3 = ByteBuilder().bytes("ID3").u8(3).u8(0).u8(0).syncsafe32(10).pad(10);
    QTest::newRow("id3v2 in front")
        << id3 + riff(fmtPcm() + infoList(chunk("INAM", "t\0"_ba)) + chunk("data", {})) << 9 << 1;
    // The item declares 40 bytes but only 30 are left after the cut. It is dropped whole, not kept
    // shortened, and the result differs from the 9 given when no RIFF is found.
    QByteArray cutInfo = riff(fmtPcm() + infoList(chunk("INAM", QByteArray(40, 'a'))));
    cutInfo.chop(10);
    QTest::newRow("info item past the end") << cutInfo << 0xFFFF << 0;
}

void TestWAVTags::foreignStreams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(int, items);
    TWAVTag tag;
    QCOMPARE(load(tag, bytes), result);
    QCOMPARE(tag.Count(), items);
    // Loaded stays false even in the row where one item was kept, so callers cannot judge by the
    // item count.
    QVERIFY(!tag.Loaded);
}

QTEST_GUILESS_MAIN(TestWAVTags)
#include "tst_wavtags.moc"
