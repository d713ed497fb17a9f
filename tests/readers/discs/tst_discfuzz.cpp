// Truncated and damaged images never crash a disc reader; each one answers with
// its result. A short deterministic loop, meant to run under the sanitizers.
#include "readers/discs/uDVDAReader.h"
#include "readers/discs/uISOReader.h"
#include "readers/discs/uM2TSReader.h"
#include "readers/discs/uMP4Reader.h"
#include "readers/discs/uSACDReader.h"
#include "readers/discs/uUDFReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using discfix::isoRecord;
using testsupport::writeFile;

namespace {

struct Range {
    qint64 from, to;
};

// The root directory sits in sector 18. Its first two records, named by the bytes 0 and 1, are the
// entries ISO 9660 requires for the directory itself and its parent.
QByteArray isoFixture()
{
    auto img = discfix::isoImage("FUZZ", 18, 2048, 24);
    img.put(18 * 2048, isoRecord(18, 2048, true, QByteArray(1, '\0')) +
                           isoRecord(18, 2048, true, QByteArray(1, '\1')) +
                           isoRecord(19, 2048, true, "AUDIO_TS") +
                           isoRecord(23, 5, false, "A.TXT;1"));
    return img.bytes;
}

QByteArray dvdaFixture()
{
    QByteArray mlp;
    // Builds 40 access units of 64 bytes. The unit length is stored in 16-bit words, so 32 stands
    // for 64 bytes. Units 0, 8, 16, 24 and 32 carry the MLP major sync at byte 4, which gives a
    // reader places to start decoding from.
    for (int unit = 0; unit < 40; ++unit) {
        QByteArray au(64, char(unit));
        au[0] = char(0xF0);
        au[1] = char(32); // 64 bytes
        if (unit % 8 == 0)
            au.replace(4, 4, "\xf8\x72\x6f\xbb");
        mlp += au;
    }
    const QByteArray aob = discfix::dvdaPacks(mlp, 0xA1);
    const quint32 n = quint32(aob.size() / 2048);
    // The last sector is inclusive, hence n - 1.
    const QByteArray ifo = discfix::dvdaIfo({{0, n - 1, 0, 90000}});
    auto img = discfix::isoImage("DVDA", 18, 2048, 20);
    img.put(18 * 2048,
            isoRecord(18, 2048, true, QByteArray(1, '\0')) + isoRecord(19, 2048, true, "AUDIO_TS"));
    // The sector numbers in these records must agree with the put calls below. The IFO has sectors
    // 20 and 21 to itself; if it grew beyond 4096 bytes, the AOB written at sector 22 would
    // overwrite its end.
    img.put(19 * 2048, isoRecord(20, quint32(ifo.size()), false, "ATS_01_0.IFO;1") +
                           isoRecord(22, quint32(aob.size()), false, "ATS_01_1.AOB;1"));
    img.put(20 * 2048, ifo);
    img.put(22 * 2048, aob);
    return img.bytes;
}

QByteArray m2tsFixture()
{
    // The PMT announces two streams, but packets follow only for PID 0x1101. They alternate
    // between two sub-streams, three packets each, because opensAs wants both the TrueHD and the
    // AC-3 extraction to succeed.
    QByteArray ts = discfix::tsPat(0x100) + discfix::tsPmt(0x100, {{0x81, 0x1100}, {0x83, 0x1101}});
    for (int i = 0; i < 6; ++i)
        ts += discfix::tsPes(0x1101, 0xFD, i % 2 ? 0x72 : 0x76, 3000 * i, QByteArray(250, 'x'));
    return ts;
}

QByteArray mp4Fixture()
{
    using discfix::be32;
    using discfix::mp4Box;
    // The leading size counts the whole entry: 4 + 4 + 6 + 2 + 8 + 2 + 2 + 4 + 4 = 36 bytes.
    const QByteArray entry = be32(36) + "mlpa" + QByteArray(6, '\0') + discfix::be16(1) +
                             QByteArray(8, '\0') + discfix::be16(2) + discfix::be16(16) +
                             QByteArray(4, '\0') + be32(48000);
    // The tables describe three samples of 4, 5 and 6 bytes, together the 15 bytes of mdat. ftyp
    // takes 16 bytes and the mdat header 8, so the first chunk starts at 24; it holds two samples,
    // 9 bytes, which puts the second at 33. The second chunk has only the last sample left.
    // Changing ftyp or a sample size means recomputing the stco offsets.
    const QByteArray stbl =
        mp4Box("stsd", be32(0) + be32(1) + entry) +
        mp4Box("stsz", be32(0) + be32(0) + be32(3) + be32(4) + be32(5) + be32(6)) +
        mp4Box("stsc", be32(0) + be32(1) + be32(1) + be32(2) + be32(1)) +
        mp4Box("stco", be32(0) + be32(2) + be32(24) + be32(33));
    return mp4Box("ftyp", "isom" + be32(0)) + mp4Box("mdat", QByteArray(15, 'd')) +
           mp4Box("moov", mp4Box("trak", mp4Box("mdia", mp4Box("minf", mp4Box("stbl", stbl)))));
}

} // namespace

class TestDiscFuzz : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damagedImages_data();
    void damagedImages();
    void randomBytes();

private:
    static void readAll(const QString &path);
    static bool opensAs(const QString &kind, const QString &path);
    QTemporaryDir tmp;
};

void TestDiscFuzz::initTestCase()
{
    QVERIFY(tmp.isValid());
}

// Every reader on one file, with every extraction it offers.
void TestDiscFuzz::readAll(const QString &path)
{
    {
        // Each reader lives in its own block, so it is destroyed before the next one opens the
        // same file. Results are ignored on purpose: on a damaged image either answer is fine, as
        // long as one comes back.
        TISOReader iso;
        if (iso.Open(path)) {
            QByteArray sink;
            for (const TISOFile &f : std::as_const(iso.Files)) {
                // A damaged record can claim a size of up to 4 GB, so files of 1 MiB and more are
                // skipped to keep the loop short.
                if (!f.IsDirectory && f.Size < (1u << 20)) {
                    QBuffer b(&sink);
                    b.open(QIODevice::WriteOnly);
                    iso.ExtractToStream(f, b);
                }
            }
        }
    }
    {
        TUDFReader udf;
        if (udf.Open(path)) {
            TUDFFile f;
            // This is the path of the file built into the udf row; on other images the lookup may
            // simply find nothing.
            udf.FindFile(u"BDMV/STREAM/00001.m2ts"_s, f);
        }
    }
    {
        TSACDReader sacd;
        // Called apart from Open, so the detection also runs on images that Open refuses.
        IsSACDImage(path);
        if (sacd.Open(path)) {
            QByteArray dsf;
            for (int i = 0; i < sacd.Tracks().size(); ++i)
                sacd.ExtractTrackToDSF(i, dsf);
        }
    }
    {
        TDVDAReader dvda;
        IsDVDAudioImage(path);
        if (dvda.Open(path)) {
            QByteArray mlp;
            for (int i = 0; i < dvda.Tracks.size(); ++i)
                dvda.ExtractTrackMLP(i, mlp);
        }
    }
    {
        TM2TSReader ts;
        if (ts.Open(path)) {
            QByteArray out;
            ts.ExtractTrueHD(out);
            ts.ExtractAC3Core(out);
        }
    }
    {
        TMP4Reader mp4;
        if (mp4.Open(path)) {
            QByteArray out;
            mp4.ExtractTrueHD(out);
        }
    }
}

// The undamaged fixture must open with its own reader, or the damage tests nothing.
bool TestDiscFuzz::opensAs(const QString &kind, const QString &path)
{
    // kind is the tag of the data row, so renaming a row means changing it here too; a tag that
    // matches none of the comparisons ends up at the MP4 reader. Apart from iso and udf, the
    // readers must also extract something, which shows that the fixture reaches the deeper code.
    if (kind == u"iso")
        return TISOReader().Open(path);
    if (kind == u"udf 2.50")
        return TUDFReader().Open(path);
    if (kind == u"sacd") {
        TSACDReader r;
        QByteArray dsf;
        return r.Open(path) && r.ExtractTrackToDSF(0, dsf);
    }
    if (kind == u"dvda") {
        TDVDAReader r;
        QByteArray mlp;
        return r.Open(path) && r.ExtractTrackMLP(0, mlp);
    }
    if (kind == u"m2ts") {
        TM2TSReader r;
        QByteArray out;
        return r.Open(path) && r.ExtractTrueHD(out) && r.ExtractAC3Core(out);
    }
    TMP4Reader r;
    QByteArray out;
    return r.Open(path) && r.ExtractTrueHD(out);
}

void TestDiscFuzz::damagedImages_data()
{
    QTest::addColumn<QByteArray>("image");
    // Byte offsets, taken two at a time: from is included, to is not. Most damage would otherwise
    // land in plain content and leave the structures untouched.
    QTest::addColumn<QList<qint64>>("hot"); // pairs: from, to
    QTest::newRow("iso") << isoFixture() << QList<qint64>{16 * 2048, 20 * 2048};
    using discfix::UdfNode;
    UdfNode stream;
    stream.name = u"00001.m2ts"_s;
    stream.data = QByteArray(5000, 's');
    UdfNode streamDir;
    streamDir.name = u"STREAM"_s;
    streamDir.directory = true;
    streamDir.children = {stream};
    UdfNode bdmv;
    bdmv.name = u"BDMV"_s;
    bdmv.directory = true;
    bdmv.children = {streamDir};
    discfix::UdfOptions meta;
    // Gives the image the metadata partition of UDF 2.50, an extra level of indirection for the
    // reader to follow.
    meta.metadataPartition = true;
    const QByteArray udf = discfix::udfImage({bdmv}, meta);
    QTest::newRow("udf 2.50") << udf << QList<qint64>{16 * 2048,  35 * 2048,  256 * 2048,
                                                      257 * 2048, 300 * 2048, 400 * 2048};
    const QByteArray sacd =
        discfix::sacdImage({discfix::SacdTrack{u"T"_s, u"P"_s, u"C"_s, discfix::dsdFrames(3, 2)}});
    QTest::newRow("sacd") << sacd << QList<qint64>{510 * 2048, 512 * 2048, 540 * 2048, 560 * 2048};
    // Reaches from sector 16 through the directories and the IFO at 20 into the first sectors of
    // the AOB at 22.
    QTest::newRow("dvda") << dvdaFixture() << QList<qint64>{16 * 2048, 26 * 2048};
    const QByteArray ts = m2tsFixture();
    QTest::newRow("m2ts") << ts << QList<qint64>{0, ts.size()};
    const QByteArray mp4 = mp4Fixture();
    QTest::newRow("mp4") << mp4 << QList<qint64>{0, mp4.size()};
}

void TestDiscFuzz::damagedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QList<qint64>, hot);
    const QString path = tmp.filePath(u"fuzz.img"_s);
    // A fixed seed, set anew for each row, repeats the same damage on every run, so a failure can
    // be reproduced.
    QRandomGenerator rng(20261217);
    static const uchar values[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};

    // Cut at a spread of lengths, each readable image first.
    QVERIFY(writeFile(path, image));
    QVERIFY(opensAs(QString::fromLatin1(QTest::currentDataTag()), path));
    readAll(path);
    for (int i = 1; i <= 24; ++i) {
        // The cuts go up in steps of a twenty-fifth of the image, and i % 3 shifts them by 0 to 2
        // bytes so that they do not all share one alignment. For 2500 bytes the first three
        // lengths are 101, 202 and 300.
        QVERIFY(writeFile(path, image.left(image.size() * i / 25 + (i % 3))));
        readAll(path);
    }
    // Damage a few bytes, mostly inside the structures.
    for (int round = 0; round < 80; ++round) {
        QByteArray damaged = image;
        const int edits = 1 + int(rng.bounded(12));
        for (int e = 0; e < edits; ++e) {
            const int r = int(rng.bounded(hot.size() / 2));
            // A hot range may run past the end of a short image, so its end is capped there.
            const qint64 from = hot[2 * r], to = qMin<qint64>(hot[2 * r + 1], damaged.size());
            // If the whole range lies beyond the image, to - from is zero or negative; qMax then
            // keeps the bound at 1, at becomes from, and the check below skips the edit.
            const qint64 at = from + qint64(rng.bounded(quint64(qMax<qint64>(1, to - from))));
            if (at >= damaged.size())
                continue;
            // Half of the edits take a value from the table, the edges of signed and unsigned
            // bytes, which upset sizes and counts more often than a random byte does.
            damaged[at] = char(rng.bounded(2) ? values[rng.bounded(7)] : rng.bounded(256));
        }
        QVERIFY(writeFile(path, damaged));
        readAll(path);
    }
}

void TestDiscFuzz::randomBytes()
{
    QRandomGenerator rng(42);
    const QString path = tmp.filePath(u"random.img"_s);
    // Covers the empty file and lengths around structure limits. 34816 is 17 sectors of 2048 bytes
    // and 1046528 is 511, so these files end right after sectors 16 and 510, where the first hot
    // ranges of the iso and sacd rows begin.
    for (const int size : {0, 1, 575, 576, 34816, 40000, 1046528}) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(rng.bounded(256));
        QVERIFY(writeFile(path, bytes));
        readAll(path);
    }
    // A path that cannot be opened goes through every reader as well.
    readAll(tmp.filePath(u"does-not-exist.img"_s));
}

// The readers need no window, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestDiscFuzz)
#include "tst_discfuzz.moc"
