// Truncated, mutated and random bytes must never crash or hang a reader. The
// seeds are real files made by the Debian tools; the loops are bounded and seeded.

#include "platform/asf/AsfHeaderReader.h"
#include "readers/tags/Monkey.h"
#include "readers/tags/Musepack.h"
#include "readers/tags/WAVPackFile.h"
#include "readers/tags/uFlacTags.h"
#include "readers/tags/uMP4Tags.h"
#include "readers/tags/uOggTags.h"
#include "readers/tags/uWAVTags.h"
#include "readers/tags/uWMATags.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace testsupport;

namespace {

using Reader = std::function<void(const QByteArray &)>;

// Each call makes a new buffer at position 0 and drops it on return, so what a reader does to the
// position cannot reach the next one.
void onBuffer(const QByteArray &bytes, const std::function<void(QIODevice &)> &load)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    load(buffer);
}

// Every reader of this area, each fed from memory.
QMap<QString, Reader> readers(const QString &scratchFile)
{
    // The keys are the names used in the first column of damagedInput_data. A name missing here
    // would give an empty function, and calling that throws.
    QMap<QString, Reader> map;
    map["mp4"] = [](const QByteArray &b) {
        TMP4Tag tag;
        // The lambda may hold the tag by reference because onBuffer runs it before returning. The
        // getters below run after the buffer is gone, so they must work from what was loaded.
        onBuffer(b, [&](QIODevice &d) { tag.LoadFromStream(d, true); });
        for (const auto &atom : tag.Atoms)
            atom->GetAsText();
        tag.GetGenre();
        tag.GetTrack();
        tag.GetPurchaseCountry();
        for (const auto &xtra : tag.Xtras)
            xtra->GetAsText(true);
    };
    map["wav"] = [](const QByteArray &b) {
        TWAVTag tag;
        onBuffer(b, [&](QIODevice &d) { tag.LoadFromStream(d); });
        for (const auto &frame : tag.Frames)
            frame->GetAsText();
        // Called even when the input had no such chunk, so both must cope with an empty one.
        tag.BEXT.UMID();
        tag.CART.TagText();
    };
    map["flac"] = [](const QByteArray &b) {
        // Receives native FLAC as well as FLAC inside Ogg, as the pairs in damagedInput_data show.
        TFlacTag tag;
        onBuffer(b, [&](QIODevice &d) { tag.LoadFromStream(d, true); });
        QByteArray picture;
        TFlacTagCoverArtInfo info;
        for (int i = 0; i < tag.CoverArtCount(); ++i)
            tag.GetCoverArt(i, picture, info);
        tag.CalculateTagSize(true);
    };
    map["ogg"] = [](const QByteArray &b) {
        TOpusTag tag;
        // Both options are set before the load, since they steer what it does.
        tag.ParsePlayTime = true;
        tag.DeepOpusBitRateScan = true;
        onBuffer(b, [&](QIODevice &d) { tag.LoadFromStream(d); });
        QByteArray picture;
        TOpusVorbisCoverArtInfo info;
        for (int i = 0; i < tag.Count(); ++i)
            tag.GetCoverArtFromFrame(i, picture, info);
    };
    // The path is captured by value. The caller passes a temporary string, and a reference would
    // dangle as soon as the map is returned.
    map["asf"] = [scratchFile](const QByteArray &b) {
        platform::asf::AsfHeaderReader reader;
        onBuffer(b, [&](QIODevice &d) { reader.load(d); });
        // The WMA reader opens files itself; every tenth input goes through it.
        static int counter = 0;
        // The increment stands first, so every input is counted but the disk is touched only for
        // each tenth. The counter is static and keeps its value when readers() is called again.
        if (++counter % 10 == 0 && writeFile(scratchFile, b)) {
            TWMATag tag;
            tag.LoadFromFile(scratchFile);
            QByteArray picture;
            QString mime, description;
            quint8 type = 0;
            for (int i = 0; i < tag.Count(); ++i) {
                tag.Frames[size_t(i)]->GetAsText();
                tag.GetCoverArtFromFrame(i, picture, mime, type, description);
            }
        }
    };
    // Three header readers share each input, every one with its own buffer. Whichever format the
    // seed has, the other two see a foreign file. The figures are then asked for whatever the
    // loads returned.
    map["headers"] = [](const QByteArray &b) {
        TWAVPackfile wv;
        TMPEGplus mpc;
        TMonkey ape;
        onBuffer(b, [&](QIODevice &d) { wv.LoadFromStream(d, 0); });
        onBuffer(b, [&](QIODevice &d) { mpc.LoadFromStream(d, 0, 0); });
        onBuffer(b, [&](QIODevice &d) { ape.LoadFromStream(d, 0, 0); });
        mpc.BitRate();
        mpc.Duration();
        wv.Ratio();
        ape.Ratio();
    };
    return map;
}

} // namespace

// initTestCase fills m_seeds once and each row copies its file from there. The directory lives as
// long as the test object, so the scratch file can be written in any row.
class TestTags2Fuzz : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damagedInput_data();
    void damagedInput();

private:
    QTemporaryDir m_dir;
    QMap<QString, QByteArray> m_seeds;
};

void TestTags2Fuzz::initTestCase()
{
    for (const char *tool : {"ffmpeg", "flac", "oggenc", "opusenc", "wavpack", "mpcenc"})
        ZRV_REQUIRE_TOOL(tool);
    const QString dir = m_dir.path();
    const QString wav =
        makeToneWav(dir, "tone.wav", 0.3, 2, 44100,
                    {"-write_bext", "1", "-metadata", "title=t", "-metadata", "description=d"});
    QVERIFY(!wav.isEmpty());
    QVERIFY(!makePicture(m_dir.filePath("p.png"), "red").isEmpty());
    // The name is both the key in m_seeds and the file name below m_dir, so args must write to
    // that same path. On failure QVERIFY2 leaves only this lambda: the seed is not stored, the
    // next make call still runs, and Qt Test then runs none of the rows because initTestCase has
    // failed.
    auto make = [&](const QString &name, const QString &program, const QStringList &args) {
        const ToolResult r = runTool(program, args);
        QVERIFY2(r.ok(), r.err.constData());
        m_seeds.insert(name, readFile(m_dir.filePath(name)));
    };
    m_seeds.insert("tone.wav", readFile(wav));
    make("rf64.wav", "ffmpeg",
         {"-v", "error", "-i", wav, "-rf64", "always", m_dir.filePath("rf64.wav")});
    make("song.m4a", "ffmpeg",
         {"-v", "error", "-i", wav, "-i", m_dir.filePath("p.png"), "-map", "0", "-map", "1", "-c:a",
          "aac", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata", "artist=a",
          m_dir.filePath("song.m4a")});
    make("song.wma", "ffmpeg",
         {"-v", "error", "-i", wav, "-c:a", "wmav2", "-metadata", "title=t",
          m_dir.filePath("song.wma")});
    make("song.flac", "flac",
         {"-s", "-f", "-T", "A=b", "--picture", m_dir.filePath("p.png"), "-o",
          m_dir.filePath("song.flac"), wav});
    make("song.oga", "flac",
         {"-s", "-f", "--ogg", "-T", "A=b", "-o", m_dir.filePath("song.oga"), wav});
    make("song.ogg", "oggenc", {"-Q", "-a", "x", "-o", m_dir.filePath("song.ogg"), wav});
    make("song.opus", "opusenc",
         {"--quiet", "--picture", m_dir.filePath("p.png"), wav, m_dir.filePath("song.opus")});
    make("song.wv", "wavpack", {"-q", "-y", wav, "-o", m_dir.filePath("song.wv")});
    make("song.mpc", "mpcenc", {"--silent", wav, m_dir.filePath("song.mpc")});
    // Built by hand in two blocks whose lengths the first one declares: the descriptor is 16 + 36
    // = 52 bytes, and the header from 2000 to 44100 is 24. A reader finds the header by adding the
    // descriptor length, so both numbers must follow any change to the fields.
    m_seeds.insert("song.ape", ByteBuilder()
                                   .bytes("MAC ")
                                   .le16(3990)
                                   .le16(0)
                                   .le32(52)
                                   .le32(24)
                                   .pad(36)
                                   .le16(2000)
                                   .le16(0)
                                   .le32(73728)
                                   .le32(10)
                                   .le32(3)
                                   .le16(16)
                                   .le16(2)
                                   .le32(44100)
                                   .pad(200));
    // An empty seed would make both truncation loops run zero times and the row would pass without
    // testing the format.
    for (const QByteArray &seed : m_seeds)
        QVERIFY(!seed.isEmpty());
}

void TestTags2Fuzz::damagedInput_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("seed");
    const QList<QPair<QString, QString>> pairs = {
        {"mp4", "song.m4a"},     {"wav", "tone.wav"},    {"wav", "rf64.wav"},
        {"asf", "song.wma"},     {"flac", "song.flac"},  {"flac", "song.oga"},
        {"ogg", "song.ogg"},     {"ogg", "song.opus"},   {"headers", "song.wv"},
        {"headers", "song.mpc"}, {"headers", "song.ape"}};
    for (const auto &[reader, seed] : pairs)
        QTest::newRow(qPrintable(reader + " " + seed)) << reader << seed;
}

void TestTags2Fuzz::damagedInput()
{
    QFETCH(QString, reader);
    QFETCH(QString, seed);
    const Reader read = readers(m_dir.filePath("scratch.bin")).value(reader);
    const QByteArray data = m_seeds.value(seed);
    // The headers that matter sit in the first few kilobytes; mutations land there.
    const QByteArray head = data.left(8192);

    // Dense cuts first: lengths 0, 3, 6 up to 597, or up to the end of a shorter file.
    for (qsizetype length = 0; length < qMin<qsizetype>(data.size(), 600); length += 3)
        read(data.left(length));
    // About a hundred further cuts cover the rest. With 50000 bytes the step is 500 and 99 lengths
    // follow; song.ape has 276 bytes, so this loop does not run for it.
    const qsizetype step = qMax<qsizetype>(1, data.size() / 100);
    for (qsizetype length = 600; length < data.size(); length += step)
        read(data.left(length));

    // Mixing in the seed's name gives each file its own run of changes, where a plain constant
    // would start every row with the same numbers.
    SeededBytes random(0xC0FFEEu ^ quint32(qHash(seed)));
    for (int i = 0; i < 1000; ++i)
        read(random.mutate(head, 1 + int(random.below(12))) + data.mid(head.size()));
    for (int i = 0; i < 40; ++i)
        read(random.bytes(random.below(4096)));
    // Random bytes behind each format's own magic.
    for (const QByteArray magic :
         {"ftyp", "RIFF", "RF64", "fLaC", "OggS", "wvpk", "MPCK", "MAC "}) {
        for (int i = 0; i < 20; ++i) {
            // At least 8 bytes, so that four can be replaced even at offset 4. Every reader gets
            // all eight signatures, not just its own.
            QByteArray bytes = random.bytes(8 + random.below(2048));
            // An MP4 file opens with a 32-bit box size, so "ftyp" belongs at offset 4. The other
            // signatures stand at the very start.
            bytes.replace(magic == "ftyp" ? 4 : 0, 4, magic);
            read(bytes);
        }
    }
}

QTEST_GUILESS_MAIN(TestTags2Fuzz)
#include "tst_tags2fuzz.moc"
