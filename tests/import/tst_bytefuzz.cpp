// The readers of other cataloguers' files take mutated copies of well-formed fixtures
// without crashing, hanging or allocating beyond what the file holds. Run under the
// sanitiser build, a seed and an iteration count fixed here make every run the same.

#include "core/uObjs.h"
#include "import/databases/uHitbaseReader.h"
#include "import/databases/uImport_Collectorz.h"
#include "import/databases/uImport_MCM.h"
#include "import/databases/uImport_MusicWizard.h"

#include "support/ByteBuilder.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>

#include <exception>

using namespace Qt::StringLiterals;
using importfix::le32Field;

namespace {

// Feeds four file readers with damaged copies of a valid file and checks that what they return
// stays in proportion to the input. Each test builds its base file once, then mutates it afresh
// for every iteration, with a generator and seed of its own, so the tests do not influence each
// other. The dBase and page-file tests accept an exception as an answer; the Collectorz and
// Hitbase tests have no handler, so there an exception is a failure.
constexpr int kIterations = 300;

// Mutations that hit sizes and counts as well as random bytes.
QByteArray mutate(testsupport::SeededBytes &rng, const QByteArray &base)
{
    QByteArray data = rng.mutate(base, 1 + int(rng.below(8)));
    // One outcome overwrites two bytes, one shortens the data and the other two leave it as the
    // random changes made it.
    switch (rng.below(4)) {
    case 0: // a length, count or offset field turned huge
        if (data.size() > 16) {
            // Aims at the first 64 bytes or so, where headers keep their sizes. The check for more
            // than 16 bytes keeps the range positive and at + 1 inside the data: with 17 bytes the
            // limit is 13, so the last bytes that can be hit are 12 and 13.
            const qsizetype at = rng.below(quint32(qMin<qsizetype>(data.size() - 4, 64)));
            data[at] = data[at + 1] = char(0xFF);
        }
        break;
    case 1:
        // The added 1 allows the full length as a result and keeps the bound above zero for empty
        // data. A cut to 0 is possible too, so the readers also meet empty files.
        data.truncate(rng.below(quint32(data.size() + 1)));
        break;
    default:
        break;
    }
    return data;
}

} // namespace

class TestByteFuzz : public QObject
{
    Q_OBJECT

private slots:
    void dbaseTablesAndMemos();
    void absoluteDatabasePages();
    void collectorzStream();
    void hitbaseScan();
};

void TestByteFuzz::dbaseTablesAndMemos()
{
    QTemporaryDir dir;
    const QString table = dir.filePath(u"t.dbf"_s), memo = dir.filePath(u"t.fpt"_s);
    // The columns cover text, numbers, dates and memo references, stored both as digits and as
    // four-byte binary values, so that one table reaches the different decoding paths.
    const QByteArray baseTable = importfix::dbfTable(
        {{"NAME", 'C', 8},
         {"N", 'N', 5},
         {"I", 'I', 4},
         {"D", 'D', 8},
         {"M", 'M', 10},
         {"B", 'M', 4},
         {"W", 'W', 4}},
        {{{"abc", "12", le32Field(3), "20010203", "         1", le32Field(2), le32Field(2)}},
         {{"x", "-1", le32Field(-1), "", "", le32Field(0), le32Field(0)}, true}});
    const QByteArray baseMemo = importfix::fptMemo(16, {"memo text", "more text here"});
    testsupport::SeededBytes rng(20261217);
    for (int i = 0; i < kIterations; ++i) {
        // Table and memo file are damaged independently, so references in the table can point to
        // blocks that are missing or changed in the memo file.
        const QByteArray t = mutate(rng, baseTable), m = mutate(rng, baseMemo);
        QVERIFY(testsupport::writeFile(table, t));
        QVERIFY(testsupport::writeFile(memo, m));
        try {
            TDBFReader reader(table);
            // A record takes up at least one byte, so a count larger than the file can only be a
            // damaged header taken at its word. It would also make the loop below run far too
            // long.
            QVERIFY(reader.RecordCount() <= t.size());
            for (int r = 0; r < reader.RecordCount(); ++r) {
                TDBFRecord *rec = reader.ReadRecord(r);
                QVERIFY(rec->Data().size() <= t.size());
                // Each getter is called on each field whatever its type, since a damaged type byte
                // can lead to just such a mismatch. The values do not matter, but memo and blob
                // data must not exceed the memo file they come from.
                for (const TDBFFieldDef &f : reader.Fields()) {
                    rec->GetString(f.Name);
                    rec->GetInteger(f.Name);
                    rec->GetDate(f.Name);
                    QVERIFY(rec->GetMemoText(f.Name).size() <= m.size());
                    QVERIFY(rec->GetBlobBytes(f.Name).size() <= m.size());
                }
            }
        } catch (const std::exception &) {
            // A clear error is a fine answer to a broken file.
        }
    }
}

void TestByteFuzz::absoluteDatabasePages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"m.abs"_s);
    const QByteArray base = importfix::absFile(
        {{"Album", "Ann", "", "Rock", "1.2.2003", "", "9,99", "2003", "", "", "c.jpg", 2}},
        {{"T", "Ann", "3:00", "2003"}});
    testsupport::SeededBytes rng(7);
    for (int i = 0; i < kIterations; ++i) {
        const QByteArray data = mutate(rng, base);
        QVERIFY(testsupport::writeFile(path, data));
        try {
            TABSReader reader(path);
            reader.Parse();
            // Every album or track has to be backed by a page of 4096 bytes. A file of 8192 bytes
            // may thus yield two records in total, however many its header claims.
            QVERIFY((reader.Albums().size() + reader.Tracks().size()) * 4096 <= data.size());
            for (const TABSAlbumRec &a : reader.Albums()) {
                QVERIFY(a.TrackCount <= 500);
                // The text fields may now hold anything, so they are also put through the parsers
                // used on them; the results are dropped, as only surviving the call counts.
                ParseDMYDate(a.PurchaseDate);
                ParsePrice(a.Price);
            }
            for (const TABSTrackRec &t : reader.Tracks())
                ParseDurationToDays(t.Duration);
        } catch (const std::exception &) {
        }
    }
}

void TestByteFuzz::collectorzStream()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.xml"_s);
    QByteArray base = "<musiclist>";
    // Each element lists tracks in both layouts, nested details and discs, so that damage can
    // reach either branch of the release filler.
    for (int i = 0; i < 5; ++i)
        base += "<music><id>" + QByteArray::number(i) +
                "</id><title>T</title><details><detail type=\"disc\"><details>"
                "<detail type=\"track\"><title>x</title></detail></details></detail></details>"
                "<discs><disc><tracks><track><title>y</title></track></tracks></disc></discs>"
                "<releasedate><date>1/2/2003</date></releasedate></music>";
    base += "</musiclist>";
    testsupport::SeededBytes rng(99);
    for (int i = 0; i < kIterations; ++i) {
        const QByteArray data = mutate(rng, base);
        QVERIFY(testsupport::writeFile(path, data));
        // The second argument limits the text held for an unfinished element. A small limit of
        // 4096 lets damaged end tags run into it.
        TChunkedMusicReader reader(path, 4096);
        QString xml;
        int chunks = 0;
        while (reader.ReadNextChunk(xml)) {
            QVERIFY(xml.size() <= data.size());
            TAlbumRelease release;
            QDomDocument doc;
            // Damage often leaves a chunk that is no longer valid XML; it is passed over, and only
            // parsed chunks go on to the release filler.
            if (doc.setContent(xml))
                FillCollectorzRelease(release, doc.documentElement(), dir.path() + u'/',
                                      [] { return false; });
            // The shortest possible element, an empty music tag pair, is 15 characters long. More
            // chunks than that allows would mean the reader returns the same text twice, so this
            // check also stops an endless loop.
            QVERIFY(++chunks <= data.size() / 15);
        }
        // Also covers a file cut to nothing: dividing zero by zero would give NaN, which fails
        // both comparisons.
        QVERIFY(reader.Progress() >= 0.0 && reader.Progress() <= 1.0);
    }
}

void TestByteFuzz::hitbaseScan()
{
    // Four zero bytes stand between the sections of the file. The filler further down uses the
    // value 1, so it adds no run of zeros that looks like a separator.
    const QByteArray sep(4, 0);
    QByteArray base = importfix::hbMediumRecord(1, "CD") + importfix::hbMediumRecord(2, "LP") +
                      sep + importfix::hbArtistRow(7, "Ann") + sep;
    // The leading 7 is the number of the artist row for Ann above, which ties the album to its
    // artist; 1999 is its year.
    base += importfix::le32Field(7) + QByteArray(12, 1) + importfix::le32Field(1999) +
            QByteArray(30, 1) + importfix::hbRow({"Album", "D:\\c\\a.jpg"});
    base += sep + importfix::hbRow({"T", "p", "Album", "CD", "1", "Ann"}) + "Ann";
    base += sep + importfix::hbRow({"Song", "D:\\m\\Ann - Album\\01 - Song.mp3"}) + sep;
    base += "Album" + QByteArray(80, 0);
    testsupport::SeededBytes rng(2012);
    for (int i = 0; i < kIterations; ++i) {
        const QByteArray data = mutate(rng, base);
        // The view does not own the bytes, so data has to live as long as the reader; both last
        // for one iteration.
        THitbaseReader reader{QByteArrayView(data)};
        reader.Parse();
        qsizetype tracks = 0;
        for (const THitbaseAlbum *a : reader.Albums())
            tracks += a->Tracks.size();
        // Every album and track stands for at least one structure of the file.
        QVERIFY(reader.Albums().size() + tracks <= data.size());
    }
}

QTEST_MAIN(TestByteFuzz)
#include "tst_bytefuzz.moc"
