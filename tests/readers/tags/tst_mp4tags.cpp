/*
 * Checks the MP4 tag reader TMP4Tag against streams built byte by byte in memory and, in two
 * tests, against files made with ffmpeg. The builders work from the inside out: finished child
 * bytes are wrapped in a length and a type, until a whole file is one QByteArray that load() hands
 * to the reader. The tests then compare the load result and the getters. Result 0 goes with an
 * item list that was read, 1 with good headers but no item list found, 5 with a size that runs
 * past the end, and 9 with a stream that does not start with ftyp. No tag object is shared between
 * tests.
 */
#include "readers/tags/uMP4Tags.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// The big-endian size counts its own 4 bytes and the 4 of the type, so an empty payload gives 8.
// The type must be exactly 4 bytes, or the payload starts at the wrong place.
QByteArray atom(QByteArrayView type, const QByteArray &payload)
{
    return ByteBuilder().be32(quint32(payload.size() + 8)).bytes(type).bytes(payload);
}

// The value is preceded by a 32-bit type code and 4 zero bytes. With the atom header that makes 16
// bytes, so a 2-byte value gives an atom of 18.
QByteArray dataAtom(quint32 type, const QByteArray &value)
{
    return atom("data", ByteBuilder().be32(type).be32(0).bytes(value));
}

QByteArray item(QByteArrayView type, const QByteArray &children)
{
    return atom(type, children);
}

QByteArray ftyp()
{
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end. With the header the atom is 24 bytes long.
    return atom("ftyp", QByteArray("M4A \0\0\0\0M4A mp42", 16));
}

// Version 1 widens the two times and the duration to 64 bits but leaves the time scale at 32. The
// duration counts time-scale units, so 3000 at a scale of 1000 is 3 seconds.
QByteArray mvhd(quint32 timeScale, quint64 duration, bool version1)
{
    ByteBuilder b;
    if (version1)
        b.u8(1).pad(3).be64(0).be64(0).be32(timeScale).be64(duration);
    else
        b.u8(0).pad(3).be32(0).be32(0).be32(timeScale).be32(quint32(duration));
    return atom("mvhd", b.pad(80));
}

// ftyp, moov (mvhd, udta/meta/ilst with the items, then an optional Xtra), mdat.
QByteArray mp4With(const QByteArray &items, const QByteArray &xtra = {}, qsizetype mdatSize = 16)
{
    // "meta" carries 4 bytes of version and flags before its children, unlike "udta" and "moov",
    // whose children start right after the header.
    const QByteArray meta = atom("meta", QByteArray(4, '\0') + atom("hdlr", QByteArray(25, '\0')) +
                                             atom("ilst", items));
    const QByteArray udta = atom("udta", meta + xtra);
    const QByteArray moov = atom("moov", mvhd(1000, 3000, false) + udta);
    // mdatSize is the size of the whole atom, header included, so the default of 16 leaves 8 bytes
    // of payload.
    return ftyp() + moov + atom("mdat", QByteArray(mdatSize - 8, '\x55'));
}

// Returns the reader's result code unchanged. The buffer lives only during this call, so
// everything a test asks for later must come from what the tag has kept.
int load(TMP4Tag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer, true);
}

// Each size includes its own field: a value adds 6 bytes for size and type, and the entry adds 4
// to its body. "WM/Category" with "Rock" and "Pop" gives 4 + 11 + 4 + 16 + 14 = 49 bytes of body
// and a stored size of 53.
QByteArray xtraEntry(const QByteArray &name, const QList<QByteArray> &values, quint16 type)
{
    ByteBuilder body;
    body.be32(quint32(name.size())).bytes(name).be32(quint32(values.size()));
    for (const QByteArray &value : values)
        body.be32(quint32(value.size() + 6)).be16(type).bytes(value);
    return ByteBuilder().be32(quint32(body.size() + 4)).bytes(body.data());
}

// Copies the UTF-16 units in the byte order of the host and ends them with a two-byte zero, so
// "Pop" takes 8 bytes. The byte count is twice size(), since that counts units.
QByteArray utf16z(const QString &text)
{
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes + QByteArray(2, '\0');
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its table by the "_data" suffix,
// so the two must be renamed together.
class TestMP4Tags : public QObject
{
    Q_OBJECT
private slots:
    void aacFileWithItemsAndPictures();
    void alacGivesItsFormatAndRate();
    void playTimeAndBitRateFromHeaders();
    void mediaWalk_data();
    void mediaWalk();
    void typedGetters_data();
    void typedGetters();
    void freeformItemFoundIgnoringCase();
    void xtraValues();
    void coverValuesSkippedWhenNotWanted();
    void damagedStreams_data();
    void damagedStreams();
};

void TestMP4Tags::aacFileWithItemsAndPictures()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    ZRV_REQUIRE_TOOL("AtomicParsley");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 3);
    QVERIFY(!wav.isEmpty());
    const QByteArray png = testsupport::makePicture(dir.filePath("front.png"), "red");
    const QByteArray jpeg = testsupport::makePicture(dir.filePath("back.jpg"), "blue");
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty());
    const QString m4a = dir.filePath("song.m4a");
    QVERIFY(testsupport::runFfmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", "-metadata",
                                    "artist=Abba", "-metadata", "title=Waterloo", "-metadata",
                                    "track=4/11", m4a}));
    // The pictures go in after encoding, in the order front, back. The checks on covr below rely
    // on that order.
    const auto ap = testsupport::runTool("AtomicParsley",
                                         {m4a, "--artwork", dir.filePath("front.png"), "--artwork",
                                          dir.filePath("back.jpg"), "--overWrite"});
    QVERIFY2(ap.ok(), ap.err.constData());

    TMP4Tag tag;
    QCOMPARE(tag.LoadFromFile(m4a), 0);
    QVERIFY(tag.Valid());
    QVERIFY(tag.Loaded());
    QCOMPARE(tag.GetText(u"\u00A9ART"), u"Abba"_s);
    QCOMPARE(tag.GetText(u"\u00A9nam"), u"Waterloo"_s);
    QCOMPARE(tag.GetTrack(), quint16(4));
    QCOMPARE(tag.GetTotalTracks(), quint16(11));

    const TMP4Atom *covr = tag.FindAtom(u"covr");
    QVERIFY(covr);
    QCOMPARE(covr->Datas.size(), size_t(2));
    QCOMPARE(covr->Datas[0]->DataType, 14u); // PNG
    QCOMPARE(covr->Datas[0]->Data, png);
    QCOMPARE(covr->Datas[1]->DataType, 13u); // JPEG
    QCOMPARE(covr->Datas[1]->Data, jpeg);

    const double probed = testsupport::probeDuration(m4a);
    QVERIFY(probed > 0);
    // The play time from the headers and the one ffprobe reports need not agree to the last digit,
    // so 50 ms of difference is accepted.
    QVERIFY2(qAbs(tag.Playtime() - probed) < 0.05,
             qPrintable(u"%1 vs %2"_s.arg(tag.Playtime()).arg(probed)));
    QCOMPARE(tag.AudioFormat(), mp4afAAC);
    QCOMPARE(tag.AudioChannelCount(), quint16(2));
    QCOMPARE(tag.AudioSampleRate(), 44100u);
    QVERIFY(tag.mdatAtomPosition() > 0);
    // Bytes per second divided by 125 are kilobits per second, as 1000 / 8 = 125. Adding 0.5
    // before the cast, which truncates, rounds to the nearest whole number.
    QCOMPARE(tag.BitRate(), qint32(double(tag.mdatAtomSize()) / tag.Playtime() / 125 + 0.5));
}

void TestMP4Tags::alacGivesItsFormatAndRate()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 1, 1, 48000);
    QVERIFY(!wav.isEmpty());
    const QString m4a = dir.filePath("lossless.m4a");
    QVERIFY(testsupport::runFfmpeg({"-i", wav, "-c:a", "alac", m4a}));

    TMP4Tag tag;
    // No metadata is passed to ffmpeg here, yet the result is 0 and not 1, because the item it
    // writes about itself is enough to give the file an item list.
    QCOMPARE(tag.LoadFromFile(m4a), 0); // ffmpeg's encoder item
    QVERIFY(tag.Valid());
    QCOMPARE(tag.AudioFormat(), mp4afALAC);
    QCOMPARE(tag.AudioSampleRate(), 48000u);
    QCOMPARE(tag.AudioChannelCount(), quint16(1));
    QCOMPARE(tag.AudioResolution(), 16);
}

void TestMP4Tags::playTimeAndBitRateFromHeaders()
{
    // mdat before moov, an mvhd of version 1 with a 64-bit duration.
    const QByteArray moov = atom("moov", mvhd(44100, 441000, true));
    // The payload is 8 bytes short of 200000 so that the whole atom has that size. The play time
    // is 441000 / 44100 = 10 seconds, and 200000 / 10 / 125 gives the bit rate of 160.
    const QByteArray bytes = ftyp() + atom("mdat", QByteArray(200000 - 8, '\0')) + moov;
    TMP4Tag tag;
    QCOMPARE(load(tag, bytes), 1);
    QCOMPARE(tag.Playtime(), 10.0);
    QCOMPARE(tag.mdatAtomPosition(), qint64(ftyp().size()));
    QCOMPARE(tag.mdatAtomSize(), qint64(200000));
    QCOMPARE(tag.BitRate(), 160);

    // Without an mdat the position is -1, as 0 would be a real offset, and the bit rate is 0
    // although the play time is known.
    TMP4Tag noMdat;
    QCOMPARE(load(noMdat, ftyp() + moov), 1);
    QCOMPARE(noMdat.mdatAtomPosition(), qint64(-1));
    QCOMPARE(noMdat.BitRate(), 0);
}

namespace {

// Builds a track with only the fields the tests need. An empty entryType leaves out the stsd atom,
// which is how the rows make a video track without any audio description.
QByteArray track(quint16 width, quint16 height, QByteArrayView entryType, quint16 channels,
                 quint32 rateWord)
{
    // Width and height are 16.16 fixed-point numbers: the whole part goes in the high 16 bits and
    // the fraction stays zero.
    const QByteArray tkhd =
        atom("tkhd", ByteBuilder().pad(76).be16(width).be16(0).be16(height).be16(0).data());
    QByteArray stsd;
    if (!entryType.isEmpty()) {
        // rateWord starts 22 bytes into the entry, so its low 16 bits land on the whole part of
        // the 16.16 sample rate. Its high bits fall on the field before that and are zero for the
        // rates used here.
        const QByteArray entry = atom(
            entryType,
            ByteBuilder().pad(16).be16(channels).be16(16).be16(0).be32(rateWord).pad(20).data());
        stsd = atom("stsd", ByteBuilder().be32(0).be32(1).bytes(entry).data());
    }
    const QByteArray mdia =
        atom("mdia", atom("hdlr", QByteArray(24, '\0')) + atom("minf", atom("stbl", stsd)));
    return atom("trak", tkhd + mdia);
}

} // namespace

void TestMP4Tags::mediaWalk_data()
{
    QTest::addColumn<QByteArray>("tracks");
    QTest::addColumn<int>("format");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("width");
    // 96000 does not fit in 16 bits: 96000 - 65536 = 30464, which is 0x7700. The reader has to
    // turn that remainder back into the real rate.
    QTest::newRow("rate field 0x7700 is 96000")
        << track(0, 0, "mp4a", 6, 0x7700) + track(640, 480, {}, 0, 0) << int(mp4afAAC) << 96000u
        << 6 << 640;
    // The audio track comes last and has a width of 0, which must not replace the 320 found in the
    // video track.
    QTest::newRow("ac-3 after video") << track(320, 240, {}, 0, 0) + track(0, 0, "ac-3", 2, 48000)
                                      << int(mpfafAC3) << 48000u << 2 << 320;
    // The entry does hold 2 channels and 48000, but for a format the reader does not know both are
    // expected as 0.
    QTest::newRow("unknown entry")
        << track(0, 0, "Opus", 2, 48000) << int(mp4afUnknown) << 0u << 0 << 0;
}

void TestMP4Tags::mediaWalk()
{
    QFETCH(QByteArray, tracks);
    QFETCH(int, format);
    QFETCH(quint32, rate);
    QFETCH(int, channels);
    QFETCH(int, width);
    const QByteArray bytes = ftyp() + atom("moov", mvhd(1000, 1000, false) + tracks);
    TMP4Tag tag;
    QCOMPARE(load(tag, bytes), 1);
    QCOMPARE(int(tag.AudioFormat()), format);
    QCOMPARE(tag.AudioSampleRate(), rate);
    QCOMPARE(int(tag.AudioChannelCount()), channels);
    QCOMPARE(tag.VideoWidth(), width);
}

void TestMP4Tags::typedGetters_data()
{
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("expected");
    // Big-endian 16-bit words: the number 5 is the second and the total 0x0C = 12 the third. The
    // explicit length keeps the zero bytes.
    const QByteArray trkn("\0\0\0\x05\0\x0C\0\0", 8);
    QTest::newRow("trkn number") << item("trkn", dataAtom(0, trkn)) << "track"
                                 << "5";
    QTest::newRow("trkn total") << item("trkn", dataAtom(0, trkn)) << "totaltracks"
                                << "12";
    // The same bytes under type 1, which marks text, must not be read as a binary number pair.
    QTest::newRow("trkn as text type") << item("trkn", dataAtom(1, trkn)) << "track"
                                       << "0";
    QTest::newRow("disk") << item("disk", dataAtom(0, QByteArray("\0\0\0\x02\0\x03", 6))) << "disc"
                          << "2";
    const QByteArray genText = item("\xA9gen", dataAtom(1, "Own Genre"));
    // gnre counts from 1 while the ID3v1 genre list counts from 0, so 1 is Blues and 192 is
    // Psybient, entry 191 of that list.
    QTest::newRow("gnre 1") << item("gnre", dataAtom(0, QByteArray("\0\x01", 2))) << "genre"
                            << "Blues";
    QTest::newRow("gnre 192") << item("gnre", dataAtom(0, QByteArray("\0\xC0", 2))) << "genre"
                              << "Psybient";
    // 0 and 200 name no genre for the reader, so the text of the second item is expected instead.
    QTest::newRow("gnre 0 falls back")
        << item("gnre", dataAtom(0, QByteArray("\0\0", 2))) + genText << "genre"
        << "Own Genre";
    QTest::newRow("gnre 200 falls back")
        << item("gnre", dataAtom(0, QByteArray("\0\xC8", 2))) + genText << "genre"
        << "Own Genre";
    QTest::newRow("no genre") << QByteArray(item("\xA9nam", dataAtom(1, "x"))) << "genre"
                              << "";
    // 0x00023053 is 143443, the store number for Germany. A number without a known country, such
    // as 0x3039, comes back as the digits 12345, and zero as an empty string.
    QTest::newRow("sfID Germany") << item("sfID", dataAtom(21, QByteArray("\0\x02\x30\x53", 4)))
                                  << "country"
                                  << "Germany";
    QTest::newRow("sfID unknown") << item("sfID", dataAtom(21, QByteArray("\0\0\x30\x39", 4)))
                                  << "country"
                                  << "12345";
    QTest::newRow("sfID zero") << item("sfID", dataAtom(21, QByteArray(4, '\0'))) << "country"
                               << "";
    QTest::newRow("stik one byte") << item("stik", dataAtom(21, QByteArray("\x02", 1))) << "media"
                                   << "Audiobook";
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the A of ART is one. "\xA9gen" needs no split, as g is not a hex digit.
    QTest::newRow("utf-8 text") << item("\xA9"
                                        "ART",
                                        dataAtom(1, "Bj\xC3\xB6rk"))
                                << "artist" << u"Bj\u00F6rk"_s;
    // 0xF6 is the Latin-1 code for the same letter and is not valid UTF-8 here. The whole text is
    // then expected to be empty, not partly decoded.
    QTest::newRow("invalid utf-8 is empty") << item("\xA9"
                                                    "ART",
                                                    dataAtom(1, "Bj\xF6rk"))
                                            << "artist"
                                            << "";
}

void TestMP4Tags::typedGetters()
{
    QFETCH(QByteArray, items);
    QFETCH(QString, getter);
    QFETCH(QString, expected);
    TMP4Tag tag;
    QCOMPARE(load(tag, mp4With(items)), 0);
    // A getter name used in the table needs a branch here. Without one, actual stays empty.
    QString actual;
    if (getter == u"track")
        actual = QString::number(tag.GetTrack());
    else if (getter == u"totaltracks")
        actual = QString::number(tag.GetTotalTracks());
    else if (getter == u"disc")
        actual = QString::number(tag.GetDisc());
    else if (getter == u"genre")
        actual = tag.GetGenre();
    else if (getter == u"country")
        actual = tag.GetPurchaseCountry();
    else if (getter == u"media")
        actual = tag.GetMediaType();
    else if (getter == u"artist")
        actual = tag.GetText(u"\u00A9ART");
    QCOMPARE(actual, expected);
}

void TestMP4Tags::freeformItemFoundIgnoringCase()
{
    const QByteArray freeform =
        item("----", atom("mean", QByteArray(4, '\0') + "com.apple.iTunes") +
                         atom("name", QByteArray(4, '\0') + "MusicBrainz Album Id") +
                         dataAtom(1, "1234-abcd"));
    TMP4Tag tag;
    QCOMPARE(load(tag, mp4With(freeform)), 0);
    // The name and the mean are both written in another case than in the file. GetAsCommonText()
    // below still hands back the name as it was stored.
    const TMP4Atom *found =
        tag.FindAtomCommon(u"----", u"musicbrainz ALBUM id"_s, u"COM.apple.itunes"_s);
    QVERIFY(found);
    QString name, mean;
    QCOMPARE(found->GetAsCommonText(name, mean), u"1234-abcd"_s);
    QCOMPARE(name, u"MusicBrainz Album Id"_s);
    QVERIFY(!tag.FindAtomCommon(u"----", u"Other"_s, u"com.apple.iTunes"_s));
}

void TestMP4Tags::xtraValues()
{
    // Type 8 goes with zero-ended UTF-16 strings and type 19 with an 8-byte little-endian number,
    // so the leading 0x63 is read as 99.
    const QByteArray entries =
        xtraEntry("WM/Category", {utf16z(u"Rock"_s), utf16z(u"Pop"_s)}, 8) +
        xtraEntry("WM/SharedUserRating", {QByteArray("\x63\0\0\0\0\0\0\0", 8)}, 19);
    TMP4Tag tag;
    // After the item list the walk leaves "meta" for the Xtra atom beside it.
    QCOMPARE(load(tag, mp4With(item("\xA9nam", dataAtom(1, "t")), atom("Xtra", entries))), 0);
    QCOMPARE(tag.Xtras.size(), size_t(2));
    // With true, the entry is found under a lower-case name and its two strings are joined with a
    // semicolon. With false the same entry gives an empty string, while the numeric one is still
    // returned.
    QCOMPARE(tag.GetTextXtra(u"wm/category"_s, true), u"Rock;Pop"_s);
    QCOMPARE(tag.GetTextXtra(u"WM/Category"_s, false), QString());
    QCOMPARE(tag.GetTextXtra(u"WM/SharedUserRating"_s, false), u"99"_s);
}

void TestMP4Tags::coverValuesSkippedWhenNotWanted()
{
    const QByteArray covr =
        item("covr", dataAtom(13, QByteArray(300, 'j')) + dataAtom(14, QByteArray(200, 'p')));
    TMP4Tag tag;
    // Must be set before the load, since the values are skipped while the stream is read.
    tag.ParseCoverArts = false;
    QCOMPARE(load(tag, mp4With(covr)), 0);
    // Clear() keeps the settings, so the switch still holds after the load.
    QVERIFY(!tag.ParseCoverArts);
    // This local hides the helper atom() for the rest of the function, so the test data has to be
    // built above it.
    const TMP4Atom *atom = tag.FindAtom(u"covr");
    QVERIFY(atom);
    // Both values keep their place in the list. The type 14 on the second shows that the reader
    // stepped over exactly the 300 bytes of the first.
    QCOMPARE(atom->Datas.size(), size_t(2));
    QVERIFY(atom->Datas[0]->Data.isEmpty());
    QCOMPARE(atom->Datas[1]->DataType, 14u);
}

void TestMP4Tags::damagedStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << 9 << 0 << false;
    QTest::newRow("moov first") << atom("moov", mvhd(1000, 1000, false)) << 9 << 0 << false;
    const QByteArray twoItems = item("\xA9nam", dataAtom(1, "a")) + item("\xA9"
                                                                         "ART",
                                                                         dataAtom(1, "b"));
    // A sub-atom with a declared size of 0 ends the item and the item list.
    QByteArray zeroSub = twoItems +
                         item("\xA9"
                              "alb",
                              ByteBuilder().be32(0).bytes("xxxx")) +
                         item("\xA9gen", dataAtom(1, "never"));
    // Three items are counted: the two good ones and the album item with the bad sub-atom. The
    // genre item after it is not reached.
    QTest::newRow("zero-size sub-atom") << mp4With(zeroSub) << 0 << 3 << true;
    // After the item list the walk goes on in "udta" and meets a header that runs
    // past the end: the items read before stay.
    const QByteArray pastEnd = mp4With(twoItems, ByteBuilder().be32(5000).bytes("junk").pad(8));
    QTest::newRow("header past the end") << pastEnd << 5 << 2 << true;
    const QByteArray metaInMoov =
        ftyp() + atom("moov", mvhd(1000, 1000, false) +
                                  atom("meta", QByteArray(4, '\0') + atom("ilst", twoItems)));
    // The item list is well formed but lies outside "udta", so none of its items are counted and
    // the result is the one for a file without tags.
    QTest::newRow("meta directly in moov") << metaInMoov << 1 << 0 << true;
    QByteArray cut = mp4With(twoItems);
    // Relies on the default mdat of 16 bytes. The other 4 bytes make "moov" declare more than the
    // stream holds, and then not even the first item, whose bytes are all present, is counted.
    cut.chop(16 + 4); // the mdat and the end of "moov"
    QTest::newRow("cut inside moov") << cut << 5 << 0 << true;
}

void TestMP4Tags::damagedStreams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(int, items);
    QFETCH(bool, valid);
    TMP4Tag tag;
    QCOMPARE(load(tag, bytes), result);
    QCOMPARE(tag.Count(), items);
    QCOMPARE(tag.Valid(), valid);
}

// Runs the tests without a GUI application object. The moc output is included after this because
// the Q_OBJECT class is defined in this source file and must be complete first.
QTEST_GUILESS_MAIN(TestMP4Tags)
#include "tst_mp4tags.moc"
