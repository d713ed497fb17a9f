// Truncated, mutated and random bytes through every reader of this folder: none
// may crash, hang or read outside its buffers (the test build runs the
// sanitizers). The generator is seeded, so every run sees the same inputs.
#include "readers/tags/BufferedStream.h"
#include "readers/tags/uAPEv2Tags.h"
#include "readers/tags/uID3v1Tags.h"
#include "readers/tags/uID3v2Tags.h"

#include "support/ByteBuilder.h"
#include "support/Id3Fixtures.h"

#include <QBuffer>
#include <QTest>

using namespace Qt::StringLiterals;
using id3fix::frame23;
using id3fix::frame24;
using testsupport::ByteBuilder;
using testsupport::SeededBytes;

namespace {

QByteArray mpeg()
{
    // An MPEG-1 Layer III header for 128 kbit/s at 44100 Hz without padding gives a frame of 144 *
    // 128000 / 44100 = 417 bytes, hence padTo(417). The 32 zero bytes stand for the stereo side
    // information, so "Xing" starts at offset 36, where readers look for it. Flags 15 announce the
    // four fields that follow: frames, bytes, the 100-byte table and quality.
    const QByteArray xing = ByteBuilder()
                                .be32(0xFFFB9000)
                                .pad(32)
                                .bytes("Xing")
                                .be32(15)
                                .be32(100)
                                .be32(5000)
                                .pad(100)
                                .be32(50)
                                .bytes("LAME3.100")
                                .pad(24)
                                .padTo(417);
    // The header ending in 9200 sets the padding bit, so these frames are 418 bytes long. A reader
    // that jumps from frame to frame finds a header at 417, 835 and so on, in 417 + 4 * 418 = 2089
    // bytes.
    return xing + ByteBuilder().be32(0xFFFB9200).padTo(418).data().repeated(4);
}

QList<QByteArray> seeds()
{
    // Five frames, the number seedsParse expects. TIT2 holds two UTF-16 values behind a byte order
    // mark. TALB is compressed: flag 0x0080 says so, the length 40 comes first, and mid(4) drops
    // the length that qCompress itself puts in front of the zlib data. The COMM literal is split
    // because \x00e would be read as one hex escape.
    const QByteArray text23 =
        frame23("TIT2", "\x01\xFF\xFEt\0i\0\0\0x\0"_ba) + frame23("TXXX", "\x03key\0v1\0v2"_ba) +
        frame23("COMM", "\x00"
                        "engd\0c"_ba) +
        frame23("APIC", "\x00image/png\0\x03\0\x89PNG...."_ba) +
        frame23("TALB", ByteBuilder().be32(40).bytes(qCompress(QByteArray(40, 'z')).mid(4)),
                0x0080);
    // A chapter inside a chapter, so the readers and exerciseFrames have to go down two levels: c1
    // holds a TIT2 and c2, and c2 holds a TPE1. The 16 zero bytes fill the four 32-bit times and
    // offsets between the element id and the sub-frames.
    const QByteArray chap =
        frame24("CHAP", ByteBuilder()
                            .zstr("c1")
                            .pad(16)
                            .bytes(frame24("TIT2", "\x03x"_ba))
                            .bytes(frame24("CHAP", ByteBuilder().zstr("c2").pad(16).bytes(
                                                       frame24("TPE1", "\x03y"_ba)))));
    // The count byte 2 must match the two child ids after it, or the sub-frame would be looked for
    // at the wrong place.
    const QByteArray toc =
        frame24("CTOC", ByteBuilder().zstr("t").u8(3).u8(2).zstr("c1").zstr("c2").bytes(
                            frame24("TIT2", "\x03z"_ba)));
    // Version 2.2 frames have three-letter ids and three-byte sizes with no flags. The PIC size 12
    // is encoding, "JPG" and picture type (5 bytes) plus "d", its zero and five image bytes (7).
    const QByteArray v22 =
        ByteBuilder().bytes("TT2").be24(3).bytes("\0ab"_ba).bytes("PIC").be24(12).bytes(
            "\0JPG\x03"
            "d\0\xFF\xD8xyz"_ba);
    // 0x80 is the unsynchronisation bit of the tag header, so this tag combines unsynchronised
    // data with the compressed TALB frame.
    const QByteArray tag23 = id3fix::tag(3, text23, 0x80, 8);
    // 0x40 announces an extended header, which therefore has to come first in the body, ahead of
    // the frames.
    const QByteArray tag24 = id3fix::tag(4,
                                         ByteBuilder()
                                             .syncsafe32(12)
                                             .u8(1)
                                             .u8(0x30)
                                             .u8(5)
                                             .pad(5)
                                             .u8(1)
                                             .u8(0)
                                             .bytes(toc)
                                             .bytes(chap)
                                             .bytes(frame24("TPE1",
                                                            "\x03"
                                                            "A\0B"_ba,
                                                            0x0003)),
                                         0x40, 8);
    // The first item takes 4 + 4 + 6 + 1 = 15 bytes, the second 4 + 4 + 18 + 6 = 32. The footer's
    // size field counts both items and the 32-byte footer but no header, which gives 79. Item flag
    // 2 marks the cover as binary.
    const QByteArray ape = ByteBuilder()
                               .le32(1)
                               .le32(0)
                               .zstr("Title")
                               .bytes("T")
                               .le32(6)
                               .le32(2)
                               .zstr("Cover Art (Front)")
                               .bytes("d\0\xFF\xD8zz"_ba)
                               .bytes("APETAGEX")
                               .le32(2000)
                               .le32(32 + 15 + 32)
                               .le32(2)
                               .le32(0)
                               .pad(8);
    // The six digits before the end marker give the length from LYRICSBEGIN up to them: 11 + 11 +
    // 13 = 35. A reader coming from the end of the file uses them to find the start, so they must
    // change with the fields.
    const QByteArray lyrics = "LYRICSBEGININD00003010ETT00005Title000035LYRICS200";
    // 125 bytes plus three make the fixed 128. The zero at offset 125 is what marks the next byte
    // as a track number, here 7, and the last byte is the genre, 17.
    const QByteArray id3v1 = QByteArray("TAGTitle").leftJustified(125, '\0') + "\0\x07\x11"_ba;

    auto riff = [](const char *kind, const QByteArray &chunks) {
        return ByteBuilder()
            .bytes(kind)
            .le32(quint32(chunks.size() + 4))
            .bytes("WAVE")
            .bytes(chunks)
            .data();
    };
    const QByteArray fmt =
        ByteBuilder().bytes("fmt ").le32(16).le16(1).le16(2).le32(44100).le32(176400).le16(4).le16(
            16);
    const QByteArray wav = riff(
        "RIFF", fmt + ByteBuilder().bytes("data").le32(8).pad(8).data() +
                    ByteBuilder().bytes("id3 ").le32(quint32(tag23.size())).bytes(tag23).data());
    // A data size of 0xFFFFFFFF sends the reader to ds64 for the real one, 8. Only by stepping
    // over those 8 bytes does it reach the "id3 " chunk behind. The ds64 payload is three 64-bit
    // values and an empty table, 28 bytes.
    const QByteArray rf64 = riff(
        "RF64", ByteBuilder().bytes("ds64").le32(28).le64(0).le64(8).le64(2).le32(0).data() + fmt +
                    ByteBuilder().bytes("data").le32(0xFFFFFFFF).pad(8).data() +
                    ByteBuilder().bytes("id3 ").le32(quint32(tag24.size())).bytes(tag24).data());
    // The sample rate is an 80-bit float: exponent 0x400E - 0x3FFF = 15 with mantissa 0xAC44 gives
    // 44100. With it the COMM payload is 2 + 4 + 2 + 10 = 18 bytes.
    const QByteArray aiffBody = ByteBuilder()
                                    .bytes("COMM")
                                    .be32(18)
                                    .be16(2)
                                    .be32(100)
                                    .be16(16)
                                    .bytes("\x40\x0E\xAC\x44\0\0\0\0\0\0"_ba)
                                    .bytes("SSND")
                                    .be32(12)
                                    .pad(12)
                                    .bytes("ID3 ")
                                    .be32(quint32(tag23.size()))
                                    .bytes(tag23);
    const QByteArray aiff = ByteBuilder()
                                .bytes("FORM")
                                .be32(quint32(aiffBody.size() + 4))
                                .bytes("AIFC")
                                .bytes(aiffBody);
    const QByteArray dsfFmt = ByteBuilder()
                                  .bytes("fmt ")
                                  .le64(52)
                                  .le32(1)
                                  .le32(0)
                                  .le32(2)
                                  .le32(2)
                                  .le32(2822400)
                                  .le32(1)
                                  .le64(2822400)
                                  .le32(4096)
                                  .le32(0);
    // The fourth field is the absolute offset of the ID3v2 tag. The three chunks before it take
    // 28, 52 and 20 bytes, their own headers included, so the tag starts at 100. Any change to
    // dsfFmt must be carried into this sum.
    const QByteArray dsf = ByteBuilder()
                               .bytes("DSD ")
                               .le64(28)
                               .le64(0)
                               .le64(28 + 52 + 20)
                               .bytes(dsfFmt)
                               .bytes("data")
                               .le64(20)
                               .pad(8)
                               .bytes(tag24);
    // Chunk sizes are 64-bit here. The compression type "DST " goes with the DST sound chunk in
    // dffBody, whose FRTE sub-chunk carries the frame count and rate.
    const QByteArray prop = ByteBuilder()
                                .bytes("SND ")
                                .bytes("FS  ")
                                .be64(4)
                                .be32(2822400)
                                .bytes("CHNL")
                                .be64(2)
                                .be16(2)
                                .bytes("CMPR")
                                .be64(4)
                                .bytes("DST ");
    const QByteArray dffBody = ByteBuilder()
                                   .bytes("DSD ")
                                   .bytes("FVER")
                                   .be64(4)
                                   .be32(0x01050000)
                                   .bytes("PROP")
                                   .be64(quint64(prop.size()))
                                   .bytes(prop)
                                   .bytes("DST ")
                                   .be64(18)
                                   .bytes("FRTE")
                                   .be64(6)
                                   .be32(75)
                                   .be16(75)
                                   .bytes("ID3 ")
                                   .be64(quint64(tag23.size()))
                                   .bytes(tag23);
    const QByteArray dff = ByteBuilder().bytes("FRM8").be64(quint64(dffBody.size())).bytes(dffBody);

    // The order is shared with types[] in seedsParse, and the first entry must keep its APE tag
    // for the count made there. That entry carries tags on both sides of the audio, so readers
    // that start from the end have to pass ID3v1 and Lyrics3 before they meet APE.
    return {tag23 + mpeg() + ape + lyrics + id3v1,
            tag24 + mpeg(),
            id3fix::tag(2, v22, 0, 8) + mpeg() + id3v1,
            wav,
            rf64,
            aiff,
            dsf,
            dff,
            tag23 + dff};
}

// Calls each getter on each frame whatever its id, so a picture getter also meets a text frame and
// has to refuse it. Results are thrown away: the only demand is that the calls return.
void exerciseFrames(const TID3v2Frames &frames, int depth = 0)
{
    for (int i = 0; i < frames.FrameCount(); ++i) {
        QString description;
        QStringList list;
        TLanguageID language{};
        QByteArray picture;
        QString mime;
        int type = 0;
        QString email;
        quint8 rating = 0;
        qint32 counter = 0;
        frames.GetUnicodeText(i, true);
        frames.GetUnicodeTextMultiple(i, list);
        frames.GetUnicodeUserDefinedTextInformationMultiple(i, description, list);
        frames.GetUnicodeContent(i, language, description);
        frames.GetUnicodeCoverPictureStream(i, picture, mime, description, type);
        frames.GetUnicodeUserDefinedURLLink(i, description);
        frames.GetPopularimeter(i, email, rating, counter);
        frames.GetPlayCount(i);
        frames.GetUnicodeListFrame(i, list);
        // The genre parser gets the text of any frame, not just of genre frames.
        ExpandID3v2Genre(frames.GetUnicodeText(i));
        // The cast gives null for a frame without sub-frames, which ends the descent. For the
        // nested chapters in seeds() the walk goes from c1 to c2 to its TPE1.
        if (auto *sub =
                dynamic_cast<const TID3v2FrameWithSubFrames *>(frames.Frames[size_t(i)].get()))
            exerciseFrames(*sub->SubFrames, depth + 1);
    }
}

// One input through all readers, with nothing compared. Only the ID3v2 passes rewind first; the
// ID3v1, APE and DFF loads start wherever the reader before them left the buffer, so they must
// find their own position.
void readAll(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);

    for (const bool buffered : {true, false}) {
        // Without this the unbuffered pass would start where the buffered one stopped.
        buffer.seek(0);
        TID3v2Tag tag;
        tag.BeginningSearchLength = 64;
        tag.UseTLENForPlaytime = true;
        tag.LoadFromStream(&buffer, buffered);
        // Unsynchronisation is the outer layer and must come off before decompression, because the
        // inserted zero bytes would spoil the zlib data.
        tag.RemoveUnsynchronisationOnAllFrames();
        tag.DeCompressAllFrames();
        exerciseFrames(tag);
        tag.PlayTime();
        tag.SampleCount();
    }

    TID3v1Tag v1;
    v1.LoadFromStream(&buffer);

    TAPEv2Tag ape;
    ape.LoadFromStream(&buffer);
    for (int i = 0; i < ape.Count(); ++i) {
        QStringList list;
        QByteArray picture;
        TAPEv2PictureFormat format;
        QString description;
        ape.Frames[size_t(i)]->GetAsText();
        ape.Frames[size_t(i)]->GetAsList(list);
        ape.Frames[size_t(i)]->IsCoverArt();
        // Asked of every item, whatever IsCoverArt answered, so text items reach the picture
        // parser too.
        ape.GetCoverArtFromFrame(i, picture, format, description);
    }

    TDFFInfo dff;
    dff.LoadFromStream(&buffer);

    buffer.seek(0);
    TBufferedStream stream(&buffer);
    // Tries reads that cross the end: with 700 bytes the position becomes 350 and 3000 bytes are
    // asked for. The seek to five before the end then leaves half of the 10 requested, and for
    // input shorter than 5 bytes its target lies before the start.
    stream.seek(bytes.size() / 2);
    stream.read(3000);
    stream.Seek(-5, TBufferedStream::soEnd);
    stream.read(10);
}

} // namespace

// Only seedsParse compares values. The other three tests pass when each readAll call comes back.
class TestTagReaderFuzz : public QObject
{
    Q_OBJECT
private slots:
    void seedsParse();
    void truncated();
    void mutated();
    void randomBytes();
};

void TestTagReaderFuzz::seedsParse()
{
    // Each unmutated fixture must reach deep into the readers to be worth mutating.
    const QList<QByteArray> all = seeds();
    QBuffer buffer;
    buffer.setData(all.at(0));
    buffer.open(QIODevice::ReadOnly);
    TID3v2Tag tag;
    QCOMPARE(tag.LoadFromStream(&buffer, true), 0);
    QCOMPARE(tag.FrameCount(), 5);
    QCOMPARE(tag.SourceFileType(), sftMPEG);
    TAPEv2Tag ape;
    // The buffer is not rewound after the ID3v2 load. Both items, Title and the cover, must still
    // be found in front of the Lyrics3 block and the ID3v1 tag.
    QCOMPARE(ape.LoadFromStream(&buffer), 0);
    QCOMPARE(ape.Count(), 2);
    // One entry per seed, in the order of seeds(); the loop runs over the seeds, so a new seed
    // needs a new entry here. The last seed is a DFF file behind an ID3v2 tag, which is expected
    // to stay unknown.
    const TSourceFileType types[] = {sftMPEG, sftMPEG, sftMPEG, sftWAVE,   sftRF64,
                                     sftAIFF, sftDSF,  sftDFF,  sftUnknown};
    for (int i = 0; i < all.size(); ++i) {
        // QBuffer ignores setData while it is open, so without the close each round would read the
        // first seed again. The tag object is reused on purpose of the check: its source type must
        // follow the new input.
        buffer.close();
        buffer.setData(all.at(i));
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(tag.LoadFromStream(&buffer, true), 0);
        QCOMPARE(tag.SourceFileType(), types[i]);
    }
}

void TestTagReaderFuzz::truncated()
{
    for (const QByteArray &seed : seeds()) {
        // Keeps the number of cuts about level whatever the size: 2400 bytes give a step of 16 and
        // 151 lengths. Seeds below 300 bytes are cut at every byte, and the lower bound of 1 keeps
        // the loop from standing still.
        const int step = std::max<int>(1, int(seed.size() / 150));
        for (qsizetype length = 0; length <= seed.size(); length += step) {
            readAll(seed.left(length));
            // The second half of the cut starts in the middle of a structure but keeps the tags at
            // the end of the file.
            readAll(seed.mid(length));
        }
    }
}

void TestTagReaderFuzz::mutated()
{
    // One generator serves all nine seeds, 250 inputs each. Changing the order or the number of
    // rounds therefore changes every input that comes after. The added 1 keeps the number of
    // changes above zero.
    SeededBytes random(20240611);
    for (const QByteArray &seed : seeds()) {
        for (int round = 0; round < 250; ++round)
            readAll(random.mutate(seed, 1 + int(random.below(8))));
    }
}

void TestTagReaderFuzz::randomBytes()
{
    SeededBytes random(77);
    const QByteArray prefixes[] = {"ID3\x02", "ID3\x03", "ID3\x04",  "RIFF", "RF64", "FORM",
                                   "DSD ",    "FRM8",    "\xFF\xFB", "TAG",  ""};
    for (int round = 0; round < 400; ++round) {
        // The eleven prefixes take turns, so round 13 gets index 2, the ID3v2.4 start. They let
        // random bytes get past the first signature check.
        const QByteArray &prefix = prefixes[round % std::size(prefixes)];
        readAll(prefix + random.bytes(qsizetype(random.below(700))));
    }
}

QTEST_GUILESS_MAIN(TestTagReaderFuzz)
#include "tst_tagreaderfuzz.moc"
