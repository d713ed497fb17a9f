/*
 * Exercises the playlist model and the M3U and PLS code that writes it to files and reads it back.
 * The model tests build a list from a string of letters, change it, then compare the order, the
 * current index and the logged change events. The file tests compare exact bytes, or flatten each
 * loaded entry to one "path|type|artist|title|length" string. Reading goes from raw bytes through
 * PlaylistFileLines to the parser of the format, so the parser tests need no file on disk. Each
 * test builds its own model, so none depends on another having run.
 */
#include "player/uPlaylist.h"
#include "player/uPlaylistIO.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds an entry that the caller owns until it is moved into a model with Add. The length is in
// seconds.
std::unique_ptr<TPlaylistItem> item(const QString &path, const QString &type = {},
                                    const QString &artist = {}, const QString &title = {},
                                    double length = 0)
{
    auto it = std::make_unique<TPlaylistItem>();
    it->Filepath = path;
    it->FileType = type;
    it->Artist = artist;
    it->TrackTitle = title;
    it->TrackLengthSec = length;
    return it;
}

// A model of entries named by the letters of `names`, with a log of its events.
struct Fixture {
    TPlaylistModel model;
    QStringList events;
    explicit Fixture(const QString &names)
    {
        // The entries go in before the handler is set below, so filling the fixture leaves no
        // events in the log.
        for (const QChar c : names)
            model.Add(item(QString(c)));
        // The handler captures this fixture by address, so a fixture must stay where it was built.
        // An event is logged as kind:a:b, for example "2:2:-1" for removing index 2; -1 stands
        // where a number does not apply.
        model.OnChange = [this](TPlaylistModel *, TPlaylistChangeKind kind, int a, int b) {
            events << u"%1:%2:%3"_s.arg(int(kind)).arg(a).arg(b);
        };
    }
    // Joins the paths in list order. Each path is one letter, so a whole arrangement compares as a
    // single string such as "BCDAEF".
    QString order() const
    {
        QString s;
        for (int i = 0; i < model.Count(); ++i)
            s += model.GetItem(i)->Filepath;
        return s;
    }
};

} // namespace

// Declared ahead because lineBreaksAreWrittenAsSpaces uses it before its definition further down.
static QStringList describe(const TPlaylistModel &model);

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, so column names and types must match the QFETCH
// lines.
class TestPlaylist : public QObject
{
    Q_OBJECT
private slots:
    void displayText_data();
    void displayText();
    void removeAndCurrent();
    void move_data();
    void move();
    void moveManyAsABlock();
    void currentIndexOutsideTheList();
    void clearAnnouncesOnlyAChange();
    void outOfRangeItemThrows();
    void writtenFilesByteForByte();
    void saveAndLoadKeepTheEntries_data();
    void saveAndLoadKeepTheEntries();
    void lineBreaksAreWrittenAsSpaces_data();
    void lineBreaksAreWrittenAsSpaces();
    void m3uReading_data();
    void m3uReading();
    void plsReading_data();
    void plsReading();
    void hugePlsEntryNumbersCostNothing();
    void encodings_data();
    void encodings();
    void missingFileLeavesTheModel();
};

void TestPlaylist::displayText_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("text");
    // 3725.6 s rounds to 3726, which is 62 minutes and 6 seconds; minutes are not carried into
    // hours.
    QTest::newRow("artist and title")
        << u"Ann"_s << u"Song"_s << u"/a.flac"_s << 3725.6 << u"Ann - Song (62:06)"_s;
    // 2.5 s shows as 2, not 3, since a half goes to the even neighbour.
    QTest::newRow("half to even") << QString() << u"Song"_s << QString() << 2.5
                                  << u"Song (00:02)"_s;
    // Without a title the file name stands in and the artist is dropped. The name must be cut at
    // backslashes on every platform, and a length below zero shows as zero.
    QTest::newRow("negative length")
        << u"Ann"_s << QString() << u"C:\\Audio\\a.flac"_s << -3.0 << u"a.flac (00:00)"_s;
    QTest::newRow("nothing") << QString() << QString() << QString() << 0.0
                             << u"<unknown> (00:00)"_s;
    QTest::newRow("long") << QString() << u"T"_s << QString() << 6000.0 * 60 << u"T (6000:00)"_s;
}

void TestPlaylist::displayText()
{
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(double, length);
    QFETCH(QString, text);
    QCOMPARE(item(path, {}, artist, title, length)->DisplayText(), text);
}

void TestPlaylist::removeAndCurrent()
{
    Fixture f(u"ABCDE"_s);
    f.model.SetCurrentIndex(2);
    f.events.clear();
    f.model.Remove(2);
    QCOMPARE(f.model.CurrentIndex(), -1);
    // Removing the current entry clears the current index but sends only the remove event, with no
    // separate one for the current index.
    QCOMPARE(f.events, QStringList{u"2:2:-1"_s});
    f.model.SetCurrentIndex(3);
    f.model.Remove(0);
    // The list was ABDE with E current at 3. Removing A in front of it shifts the index to 2, so
    // the same entry stays current.
    QCOMPARE(f.model.CurrentIndex(), 2);
    QCOMPARE(f.model.CurrentItem()->Filepath, u"E"_s);
    f.events.clear();
    // An index past the end is ignored and sends no event.
    f.model.Remove(9);
    QVERIFY(f.events.isEmpty());
    QVERIFY(!f.model.CanGoNext());
    QVERIFY(f.model.CanGoPrev());
    QCOMPARE(f.model.NextIndex(), -1);
    QCOMPARE(f.model.PrevIndex(), 1);
}

void TestPlaylist::move_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("newCurrent");
    QTest::addColumn<QString>("order");
    // The target is the index the entry has after the move: A ends at 3 in BCDAEF. The current
    // entry C slides from 2 to 1, because the index follows the entry and not the position.
    QTest::newRow("over the current, forward") << 0 << 3 << 2 << 1 << u"BCDAEF"_s;
    QTest::newRow("over the current, back") << 3 << 0 << 2 << 3 << u"DABCEF"_s;
    QTest::newRow("the current itself") << 1 << 4 << 1 << 4 << u"ACDEBF"_s;
    // With six entries the last valid target is 5, so 6 leaves the order and the current index
    // alone.
    QTest::newRow("outside the list") << 1 << 6 << 1 << 1 << u"ABCDEF"_s;
}

void TestPlaylist::move()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, current);
    QFETCH(int, newCurrent);
    QFETCH(QString, order);
    Fixture f(u"ABCDEF"_s);
    f.model.SetCurrentIndex(current);
    f.model.Move(from, to);
    QCOMPARE(f.order(), order);
    QCOMPARE(f.model.CurrentIndex(), newCurrent);
}

void TestPlaylist::moveManyAsABlock()
{
    Fixture f(u"ABCDEF"_s);
    f.model.SetCurrentIndex(4); // E
    f.events.clear();
    // The target counts in the list before the move: the block goes in front of D, at index 3. B
    // and E keep their list order although they are given as 4, 1, which yields A C B E D F.
    f.model.MoveMany({4, 1}, 3);
    QCOMPARE(f.order(), u"ACBEDF"_s);
    QCOMPARE(f.model.CurrentIndex(), 3);
    // The whole block move is one event, even though the current entry went from 4 to 3.
    QCOMPARE(f.events, QStringList{u"0:-1:-1"_s});
    // A target beyond the end means the end, unlike in Move, where it cancels the move.
    f.model.MoveMany({0, 1}, 99);
    QCOMPARE(f.order(), u"BEDFAC"_s);
    f.events.clear();
    f.model.MoveMany({}, 0);
    QVERIFY(f.events.isEmpty());
}

void TestPlaylist::currentIndexOutsideTheList()
{
    Fixture f(u"ABCDE"_s);
    f.model.SetCurrentIndex(7);
    // An index outside the list counts as -1. Nothing was current before, so this is no change and
    // nothing is sent; after index 1 the same call does send an event.
    QVERIFY(f.events.isEmpty());
    f.model.SetCurrentIndex(1);
    f.model.SetCurrentIndex(7);
    QCOMPARE(f.model.CurrentIndex(), -1);
    QCOMPARE(f.events, (QStringList{u"4:1:-1"_s, u"4:-1:-1"_s}));
}

void TestPlaylist::clearAnnouncesOnlyAChange()
{
    Fixture f(QString{});
    f.model.Clear();
    QVERIFY(f.events.isEmpty());
    f.model.Add(item(u"x"_s));
    f.model.Clear();
    // The insert at 0 comes from Add and the second event from Clear. Clearing the empty list
    // above added nothing.
    QCOMPARE(f.events, (QStringList{u"1:0:-1"_s, u"0:-1:-1"_s}));
}

void TestPlaylist::outOfRangeItemThrows()
{
    Fixture f(u"AB"_s);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.model.GetItem(2));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.model.Items(-1));
}

void TestPlaylist::writtenFilesByteForByte()
{
    TPlaylistModel model;
    model.Add(item(u"/m/a.flac"_s, u"CUE:10:250"_s, u"Ann"_s, u"Song"_s, 240.5));
    model.Add(item(u"C:\\Audio\\a.flac"_s));
    // The length 240.5 is written as 240. The file type line appears only for an entry that has a
    // type, and an entry without artist and title gets its file name as the title.
    const QByteArray m3u = "\xef\xbb\xbf#EXTM3U\r\n"
                           "#EXTINF:240,Ann - Song\r\n"
                           "#ZRVFILETYPE:CUE:10:250\r\n"
                           "/m/a.flac\r\n"
                           "#EXTINF:0,a.flac\r\n"
                           "C:\\Audio\\a.flac\r\n";
    QCOMPARE(M3UPlaylistBytes(model), m3u);
    // An unknown length is -1 here but 0 in M3U, and the second entry has no FileType line because
    // its type is empty.
    const QByteArray pls = "\xef\xbb\xbf[playlist]\r\n"
                           "File1=/m/a.flac\r\n"
                           "Title1=Ann - Song\r\n"
                           "Length1=240\r\n"
                           "FileType1=CUE:10:250\r\n"
                           "File2=C:\\Audio\\a.flac\r\n"
                           "Title2=a.flac\r\n"
                           "Length2=-1\r\n"
                           "NumberOfEntries=2\r\n"
                           "Version=2\r\n";
    QCOMPARE(PLSPlaylistBytes(model), pls);

    QTemporaryDir dir;
    // The extension picks the format regardless of case: .PLS writes PLS, .m3u8 writes M3U.
    QVERIFY(SavePlaylistToFile(dir.filePath(u"x.PLS"_s), &model));
    QCOMPARE(testsupport::readFile(dir.filePath(u"x.PLS"_s)), pls);
    QVERIFY(SavePlaylistToFile(dir.filePath(u"x.m3u8"_s), &model));
    QCOMPARE(testsupport::readFile(dir.filePath(u"x.m3u8"_s)), m3u);
    QVERIFY(!SavePlaylistToFile(dir.filePath(u"no/such/dir/x.m3u"_s), &model));
}

void TestPlaylist::saveAndLoadKeepTheEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("m3u") << u"list.m3u"_s;
    QTest::newRow("pls") << u"list.pls"_s;
}

void TestPlaylist::saveAndLoadKeepTheEntries()
{
    QFETCH(QString, name);
    TPlaylistModel model;
    // The path holds non-ASCII letters and the characters | and >>, which must come back
    // unchanged.
    model.Add(item(u"/m/Ünïcödé|odd>>name.flac"_s, u"CUE:0:200"_s, u"Ann"_s, u"Song"_s, 200));
    model.Add(item(u"/m/image.iso"_s, u"SACD:3"_s, QString(), u"Only title"_s, 321));
    // Artist and title share one field in both formats and are split at the first " - ", so "Band
    // - Part - One" returns as Band and "Part - One". Lengths here are whole seconds because the
    // files keep no fractions.
    model.Add(item(u"/m/plain.mp3"_s, QString(), u"Band"_s, u"Part - One"_s, 59));
    QTemporaryDir dir;
    QVERIFY(SavePlaylistToFile(dir.filePath(name), &model));
    TPlaylistModel loaded;
    // Loading replaces what the model held, so this entry must be gone afterwards.
    loaded.Add(item(u"old"_s));
    QVERIFY(LoadPlaylistFromFile(dir.filePath(name), &loaded));
    QCOMPARE(loaded.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TPlaylistItem &a = *model.GetItem(i);
        const TPlaylistItem &b = *loaded.GetItem(i);
        QCOMPARE(b.Filepath, a.Filepath);
        QCOMPARE(b.FileType, a.FileType);
        QCOMPARE(b.Artist, a.Artist);
        QCOMPARE(b.TrackTitle, a.TrackTitle);
        QCOMPARE(b.TrackLengthSec, a.TrackLengthSec);
        // The files do not carry the track ID, so a loaded entry has -1.
        QCOMPARE(b.SourceTrackID, -1);
        QCOMPARE(b.ComposedFilename(), a.Filepath + u'|' + a.FileType);
    }
}

void TestPlaylist::lineBreaksAreWrittenAsSpaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("m3u") << u"breaks.m3u"_s;
    QTest::newRow("pls") << u"breaks.pls"_s;
}

void TestPlaylist::lineBreaksAreWrittenAsSpaces()
{
    QFETCH(QString, name);
    TPlaylistModel model;
    // Both formats are read line by line, so a break inside a value would cut it short, and in M3U
    // the rest would be read as another entry. A CR LF pair becomes one space, as in "Band
    // /etc/passwd".
    model.Add(item(u"/m/a\nb.flac"_s, u"CUE:1:2\r/x.flac"_s, u"Band\r\n/etc/passwd"_s,
                   u"Line\nbreak"_s, 61));
    QTemporaryDir dir;
    QVERIFY(SavePlaylistToFile(dir.filePath(name), &model));
    TPlaylistModel loaded;
    QVERIFY(LoadPlaylistFromFile(dir.filePath(name), &loaded));
    QCOMPARE(describe(loaded),
             QStringList{u"/m/a b.flac|CUE:1:2 /x.flac|Band /etc/passwd|Line break|61"_s});
}

void TestPlaylist::m3uReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries"); // path|type|artist|title|length
    QTest::newRow("artist split at the first dash")
        << u"#EXTM3U\n#EXTINF:245,Ann - Some - Song\n/a.mp3\n"_s
        << QStringList{u"/a.mp3||Ann|Some - Song|245"_s};
    // Without a comma the whole line is dropped, including its length of 245.
    QTest::newRow("no comma: ignored")
        << u"#EXTINF:245\n/a.mp3\n"_s << QStringList{u"/a.mp3||||0"_s};
    // Only the length is refused; the title after the comma is still taken.
    QTest::newRow("fraction and negative leave the length")
        << u"#EXTINF:12.5,T\n/a\n#EXTINF:-4,U\n/b\n"_s << QStringList{u"/a|||T|0"_s, u"/b|||U|0"_s};
    // The path is trimmed of surrounding spaces. The second entry has no tags of its own and must
    // not inherit the type, title or length of the first.
    QTest::newRow("file type, any case, values cleared after an entry")
        << u"#extinf:7,X\n#zrvfiletype:ISO:a.flac\n  /img.iso  \n/next.flac\r\n"_s
        << QStringList{u"/img.iso|ISO:a.flac||X|7"_s, u"/next.flac||||0"_s};
    QTest::newRow("huge number is not a length")
        << u"#EXTINF:99999999999999999999,T\n/a\n"_s << QStringList{u"/a|||T|0"_s};
}

// QString::number prints whole lengths of up to six digits plainly, so 245.0 compares as "245".
static QStringList describe(const TPlaylistModel &model)
{
    QStringList out;
    for (int i = 0; i < model.Count(); ++i) {
        const TPlaylistItem &it = *model.GetItem(i);
        out << QStringList{it.Filepath, it.FileType, it.Artist, it.TrackTitle,
                           QString::number(it.TrackLengthSec)}
                   .join(u'|');
    }
    return out;
}

void TestPlaylist::m3uReading()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    TPlaylistModel model;
    ParseM3UPlaylist(PlaylistFileLines(text.toUtf8()), model);
    QCOMPARE(describe(model), entries);
}

void TestPlaylist::plsReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    // Entries come from the File lines alone; NumberOfEntries=5 adds no empty ones for the gaps.
    QTest::newRow("gaps in the numbers")
        << u"[playlist]\nFile1=/a\nFile3=/c\nTitle3=Ann - C\nNumberOfEntries=5\n"_s
        << QStringList{u"/a||||0"_s, u"/c||Ann|C|0"_s};
    QTest::newRow("lengths that are not above 0")
        << u"File1=/a\nLength1=-1\nFile2=/b\nLength2=0\nFile3=/c\nLength3=61\n"_s
        << QStringList{u"/a||||0"_s, u"/b||||0"_s, u"/c||||61"_s};
    // File2 is set and then emptied, so it yields no entry. The spaces around the PLS title are
    // kept, unlike those around an M3U path.
    QTest::newRow("later line replaces, empty removes, any case")
        << u"FILE1=/a\nfile1=/b\nfiletype1=CUE:1:2\nFile2=/x\nFile2=\nTitle1= spaced \n"_s
        << QStringList{u"/b|CUE:1:2|| spaced |0"_s};
    QTest::newRow("bad numbers skipped")
        << u"File0=/zero\nFile-1=/neg\nFilex=/x\nFile1=/a\n"_s << QStringList{u"/a||||0"_s};
}

void TestPlaylist::plsReading()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    TPlaylistModel model;
    ParsePLSPlaylist(PlaylistFileLines(text.toUtf8()), model);
    QCOMPARE(describe(model), entries);
}

void TestPlaylist::hugePlsEntryNumbersCostNothing()
{
    // Entries are kept by their numbers, not in a list as long as the highest number: that
    // list would be two thousand million entries long.
    TPlaylistModel model;
    // 2000000000 fits a 32-bit int and is a valid entry number, while 99999999999999 does not and
    // is skipped; as a length it leaves 0. The result is ordered by number, so /a comes before
    // /late although its line is second.
    ParsePLSPlaylist({u"File2000000000=/late"_s, u"File1=/a"_s, u"Length1=99999999999999"_s,
                      u"File99999999999999=/overflow"_s},
                     model);
    QCOMPARE(describe(model), (QStringList{u"/a||||0"_s, u"/late||||0"_s}));
}

void TestPlaylist::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The text mixes CR LF with a lone CR at the end, so both kinds of line ending are covered.
    const QString text = u"#EXTINF:1,Caf\u00e9\r\n/x\r"_s;
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbf") + text.toUtf8();
    QByteArray le("\xff\xfe");
    QByteArray be("\xfe\xff");
    for (const QChar c : text) {
        // Little endian puts the low byte first: é, U+00E9, becomes E9 00 here and 00 E9 in the
        // big endian copy.
        le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    QTest::newRow("utf-16 le") << le;
    QTest::newRow("utf-16 be") << be;
    // A single E9 byte followed by a line feed is not valid UTF-8, so with no byte order mark the
    // reader has to fall back to a single-byte encoding to get é.
    QTest::newRow("ansi") << QByteArray("#EXTINF:1,Caf\xe9\n/x");
}

void TestPlaylist::encodings()
{
    QFETCH(QByteArray, bytes);
    TPlaylistModel model;
    ParseM3UPlaylist(PlaylistFileLines(bytes), model);
    QCOMPARE(describe(model), QStringList{u"/x|||Caf\u00e9|1"_s});
}

void TestPlaylist::missingFileLeavesTheModel()
{
    Fixture f(u"AB"_s);
    // A failed load must leave the old entries in place, so the model may not be cleared before
    // the file has been read.
    QVERIFY(!LoadPlaylistFromFile(u"/no/such/list.m3u"_s, &f.model));
    QCOMPARE(f.order(), u"AB"_s);
    // A null model makes both loading and saving return false.
    QVERIFY(!LoadPlaylistFromFile(u"/no/such/list.m3u"_s, nullptr));
    QVERIFY(!SavePlaylistToFile(u"/tmp/x.m3u"_s, nullptr));
}

QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
