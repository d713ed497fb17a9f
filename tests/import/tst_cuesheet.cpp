// Cue sheets and the play-time probes of the audio-folder importer.

#include "import/uAudioFileUtils.h"
#include "import/uCueSheetParser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

// Feeds small hand-made inputs to the cue sheet parser and to the Opus and TTA play-time probes,
// then compares the results exactly. Qt Test runs the slots in the order they are declared; a slot
// with a _data partner runs once for each row that partner adds. Most sheets go to the parser as
// bytes in memory. Tests that need a real file put it into one shared temporary directory through
// write(), so a file left by one test is still there for the later ones.
class TestCueSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cueTime_data();
    void cueTime();
    void unquote_data();
    void unquote();
    void parsesSheet();
    void fileNames_data();
    void fileNames();
    void decodesAnsiSheet();
    void trackStartsOnlyFromIndex01();
    void fileOfEachTrack_data();
    void fileOfEachTrack();
    void unreadableSheetThrows();
    void findsCueBesideAudio();
    void opusPlayTime_data();
    void opusPlayTime();
    void ttaPlayTime_data();
    void ttaPlayTime();

private:
    // Lives as long as the test object and is deleted with it. The name none.cue must stay unused
    // here, because unreadableSheetThrows needs it to be missing.
    QTemporaryDir m_dir;
    // Opening with WriteOnly truncates, so rows that reuse a name such as probe.opus see only
    // their own bytes. The file is closed when f goes out of scope, before the caller hands the
    // path to the code under test.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // A short write ends the whole run, since a truncated input would otherwise show up later
        // as a wrong parse result.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

void TestCueSheet::cueTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    // 3 * 60 + 15 = 195 seconds, plus 37 frames at 75 frames per second.
    QTest::newRow("frames") << u"03:15:37"_s << 195.0 + 37.0 / 75.0;
    QTest::newRow("no frames") << u"01:02"_s << 62.0;
    // A lone number is not read as seconds: without a colon the result is 0, not 42.
    QTest::newRow("one part") << u"42"_s << 0.0;
    // A part that is no number counts as 0 and the rest still counts: 0 minutes + 10 seconds + 0
    // frames.
    QTest::newRow("not numbers") << u"aa:10:bb"_s << 10.0;
    // Blanks around the text are ignored and minutes may pass 59, because cue times have no hour
    // part: 75 * 60 = 4500.
    QTest::newRow("long minutes") << u" 75:00:00 "_s << 4500.0;
}

void TestCueSheet::cueTime()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    // QCOMPARE allows doubles a tiny relative difference, so 37/75 need not match to the last bit.
    // Against 0.0 that tolerance shrinks to nothing and the result must be exactly 0.
    QCOMPARE(CueTimeToSeconds(text), seconds);
}

void TestCueSheet::unquote_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    // The outer blanks go first, or the quotes would not be the first and last characters; the
    // blank inside the value stays.
    QTest::newRow("quoted") << u"  \"Side A\" "_s << u"Side A"_s;
    QTest::newRow("bare") << u"Side"_s << u"Side"_s;
    // The one character is both first and last, so looking at the two ends alone would take it for
    // a pair. It has to come back unchanged.
    QTest::newRow("single quote char") << u"\""_s << u"\""_s;
    QTest::newRow("open only") << u"\"Side"_s << u"\"Side"_s;
    // QString compares null and empty as equal, so this row accepts either.
    QTest::newRow("empty pair") << u"\"\""_s << QString();
}

void TestCueSheet::unquote()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QCOMPARE(UnquoteCueValue(text), value);
}

void TestCueSheet::parsesSheet()
{
    // The leading UTF-8 byte order mark must be dropped, or the first line would not start with
    // REM and the genre would be lost. PERFORMER and TITLE describe the album until the first
    // TRACK line, and the current track after it.
    const QByteArray sheet = "\xEF\xBB\xBFREM GENRE \"Jazz Rock\"\r\n"
                             "REM DATE 1977\r\n"
                             "REM COMMENT \"ExactAudioCopy\"\r\n"
                             "PERFORMER \"The Band\"\r\n"
                             "TITLE \"Live at Home\"\r\n"
                             "FILE \"Disc One.flac\" WAVE\r\n"
                             "  TRACK 01 AUDIO\r\n"
                             "    TITLE \"Intro\"\r\n"
                             "    INDEX 00 00:00:00\r\n"
                             "    INDEX 01 00:00:32\r\n"
                             "  TRACK 02 AUDIO\r\n"
                             "    TITLE \"Caf\xC3\xA9\"\r\n"
                             "    PERFORMER \"Guest\"\r\n"
                             "    INDEX 01 04:05:00\r\n";
    const TCueSheet cue = ParseCueSheetBytes(sheet);
    QCOMPARE(cue.Genre, u"Jazz Rock"_s);
    QCOMPARE(cue.Year, 1977);
    QCOMPARE(cue.Comment, u"ExactAudioCopy"_s);
    QCOMPARE(cue.AlbumArtist, u"The Band"_s);
    QCOMPARE(cue.AlbumTitle, u"Live at Home"_s);
    QCOMPARE(cue.FileNames, QStringList{u"Disc One.flac"_s});
    QCOMPARE(cue.Tracks.size(), 2);
    QCOMPARE(cue.Tracks[0].No, 1);
    QCOMPARE(cue.Tracks[0].Title, u"Intro"_s);
    // A track without its own PERFORMER stays empty instead of inheriting "The Band", so callers
    // can tell the two cases apart.
    QVERIFY(cue.Tracks[0].Artist.isEmpty());
    // The start is the 32 frames of INDEX 01, not the zero of INDEX 00.
    QCOMPARE(cue.Tracks[0].StartSec, 32.0 / 75.0);
    QCOMPARE(cue.Tracks[0].FileName, u"Disc One.flac"_s);
    QCOMPARE(cue.Tracks[1].Title, u"Caf\u00e9"_s);
    QCOMPARE(cue.Tracks[1].Artist, u"Guest"_s);
    QCOMPARE(cue.Tracks[1].StartSec, 245.0);

    // A full date is no plain year.
    QCOMPARE(ParseCueSheetBytes("REM DATE 1977-05-01\n").Year, 0);
}

// The names column lists each file of the sheet once, while trackFiles has one entry per parsed
// track, in track order.
void TestCueSheet::fileNames_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("trackFiles");
    QTest::newRow("unquoted name with type")
        << QByteArray("FILE album.wav WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n")
        << QStringList{u"album.wav"_s} << QStringList{u"album.wav"_s};
    // The file list keeps only the first spelling, but track 2 keeps the spelling of its own FILE
    // line. Code that looks up a track's file in FileNames must therefore ignore case.
    QTest::newRow("same file in other case")
        << QByteArray("FILE \"A.flac\" WAVE\nTRACK 1 AUDIO\n"
                      "FILE \"a.FLAC\" WAVE\nTRACK 2 AUDIO\n")
        << QStringList{u"A.flac"_s} << QStringList{u"A.flac"_s, u"a.FLAC"_s};
    // Without a closing quote the opening one stays part of the name, and the blank inside does
    // not cut the name short.
    QTest::newRow("unclosed quote") << QByteArray("FILE \"x y.wav\nTRACK 1 AUDIO\n")
                                    << QStringList{u"\"x y.wav"_s} << QStringList{u"\"x y.wav"_s};
    // Two TRACK lines but only one expected entry: the line without a number creates no track.
    QTest::newRow("track without a number is dropped")
        << QByteArray("FILE a.wav WAVE\nTRACK AUDIO\nTITLE lost\nTRACK 2 AUDIO\n")
        << QStringList{u"a.wav"_s} << QStringList{u"a.wav"_s};
}

void TestCueSheet::fileNames()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, names);
    QFETCH(QStringList, trackFiles);
    const TCueSheet cue = ParseCueSheetBytes(sheet);
    QCOMPARE(cue.FileNames, names);
    QStringList files;
    for (const TCueTrack &t : cue.Tracks)
        files << t.FileName;
    QCOMPARE(files, trackFiles);
}

void TestCueSheet::decodesAnsiSheet()
{
    // The bytes are not valid UTF-8, so the sheet has to be read as Windows-1252, where 0x80 is
    // the euro sign. The literal is split after \xE7 because a hex escape swallows every hex digit
    // that follows, and "ade" consists of such digits.
    const QString path = write(u"ansi.cue"_s, "TITLE \"Andr\xE9 \x80\"\nFILE x.wav WAVE\n"
                                              "TRACK 01 AUDIO\nTITLE \"Fa\xE7"
                                              "ade\"\n");
    const TCueSheet cue = ParseCueSheet(path);
    QCOMPARE(cue.AlbumTitle, u"Andr\u00e9 \u20ac"_s);
    // value(0) gives a default track if the list is empty, so a failed parse ends in a failed
    // comparison and not in an out-of-range access.
    QCOMPARE(cue.Tracks.value(0).Title, u"Fa\u00e7ade"_s);
}

void TestCueSheet::trackStartsOnlyFromIndex01()
{
    // The expected 3 seconds come from the last line. The 540 seconds ahead of the first TRACK
    // belong to no track, and the 60 and 120 seconds of INDEX 1 and INDEX 02 must not end up as
    // the start.
    const TCueSheet cue = ParseCueSheetBytes("FILE a.wav WAVE\nINDEX 01 09:00:00\n"
                                             "TRACK 01 AUDIO\nINDEX 1 01:00:00\nINDEX 02 02:00:00\n"
                                             "INDEX 01 00:03:00\n");
    QCOMPARE(cue.Tracks.size(), 1);
    QCOMPARE(cue.Tracks[0].StartSec, 3.0);
}

// A track belongs to the file that is current at its INDEX 01, which can be a later one than at
// its TRACK line.
void TestCueSheet::fileOfEachTrack_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("tracks"); // number|file|start seconds
    // Track 2 opens under 01.wav, where its gap begins at 03:58:20, but its INDEX 01 follows the
    // FILE line of 02.wav. The expected result is therefore 02.wav from second 0.
    QTest::newRow("gaps appended to the file before")
        << QByteArray("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 00 03:58:20\n"
                      "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
                      "  TRACK 03 AUDIO\n    INDEX 00 02:10:00\n"
                      "FILE \"03.wav\" WAVE\n    INDEX 01 00:00:00\n")
        << QStringList{u"1|01.wav|0"_s, u"2|02.wav|0"_s, u"3|03.wav|0"_s};
    // Here the gap lies in the track's own file, so the file stays and the start moves to 2
    // seconds.
    QTest::newRow("gaps at the start of each file")
        << QByteArray("FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                      "    INDEX 01 00:02:00\n")
        << QStringList{u"1|01.wav|0"_s, u"2|02.wav|2"_s};
    QTest::newRow("one file") << QByteArray(
                                     "FILE a.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                     "TRACK 02 AUDIO\nINDEX 00 01:00:00\nINDEX 01 01:02:00\n")
                              << QStringList{u"1|a.flac|0"_s, u"2|a.flac|62"_s};
    // The later FILE line must not move track 1 to b.flac, as no INDEX 01 follows it; the start
    // stays at its default of 0.
    QTest::newRow("track without INDEX 01 keeps the file of its line")
        << QByteArray("FILE a.flac WAVE\nTRACK 01 AUDIO\nFILE b.flac WAVE\n")
        << QStringList{u"1|a.flac|0"_s};
}

void TestCueSheet::fileOfEachTrack()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, tracks);
    // arg() writes a double in its shortest form, so 62.0 becomes "62" and 0.0 becomes "0", as the
    // rows spell them.
    QStringList found;
    // Tracks is a data member, so the loop's reference keeps the whole temporary sheet alive until
    // the loop ends.
    for (const TCueTrack &t : ParseCueSheetBytes(sheet).Tracks)
        found << u"%1|%2|%3"_s.arg(t.No).arg(t.FileName).arg(t.StartSec);
    QCOMPARE(found, tracks);
}

void TestCueSheet::unreadableSheetThrows()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ParseCueSheet(m_dir.filePath(u"none.cue"_s)));
}

void TestCueSheet::findsCueBesideAudio()
{
    // A directory of its own is needed: decodesAnsiSheet has already left ansi.cue in m_dir, and
    // the search also accepts sheets with other names.
    QTemporaryDir dir;
    const QString audio = dir.filePath(u"Album.flac"_s);
    // The temporary QFile closes at the end of the statement and leaves an empty file, so the
    // choice below can rest only on names.
    QVERIFY(QFile(audio).open(QIODevice::WriteOnly));
    QCOMPARE(FindCueFile(audio), QString());
    // b.cue is created before a.cue, so picking the sheet by creation order would fail the next
    // check.
    QVERIFY(QFile(dir.filePath(u"b.cue"_s)).open(QIODevice::WriteOnly));
    QVERIFY(QFile(dir.filePath(u"a.cue"_s)).open(QIODevice::WriteOnly));
    QCOMPARE(FindCueFile(audio), dir.filePath(u"a.cue"_s));
    // A sheet with the audio file's own base name wins over the other sheets.
    QVERIFY(QFile(dir.filePath(u"Album.cue"_s)).open(QIODevice::WriteOnly));
    QCOMPARE(FindCueFile(audio), dir.filePath(u"Album.cue"_s));
}

namespace {

// Builds a page header of 4 + 1 + 1 + 8 + 13 = 27 bytes with the granule position at offset 6,
// little-endian.
QByteArray oggPage(qint64 granule)
{
    QByteArray page = "OggS";
    page += char(0);
    page += char(4);
    QByteArray g(8, '\0');
    qToLittleEndian(granule, g.data());
    page += g;
    page += QByteArray(13, '\1');
    return page;
}

} // namespace

void TestCueSheet::opusPlayTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("seconds");
    const QByteArray filler(200, 'x');
    // Opus granules count 48000 per second, so the pages stand for 1 and 10 seconds and the later
    // one must be used.
    QTest::newRow("last page wins") << oggPage(48000) + filler + oggPage(480000) + filler << 10;
    // The cut after ten bytes leaves only four of the granule's eight, so the marker is found but
    // the value must not be read.
    QTest::newRow("page too close to the end") << filler + oggPage(96000).left(10) << 0;
    // Ogg uses -1 for a page on which no packet ends; the result is 0 and not a negative time.
    QTest::newRow("negative granule") << filler + oggPage(-1) + filler << 0;
    // The granule is complete and would mean 10 seconds, yet a file of just 27 bytes gives 0.
    QTest::newRow("too short") << oggPage(480000) << 0;
    QTest::newRow("no page") << QByteArray(70000, 'y') << 0;
}

void TestCueSheet::opusPlayTime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, seconds);
    QCOMPARE(GetOggOpusPlayTime(write(u"probe.opus"_s, bytes)), seconds);
}

namespace {

// Puts the sample rate at offset 10 and the sample count at offset 14, both little-endian, in a
// header of 26 bytes.
QByteArray ttaHeader(quint32 rate, quint32 samples)
{
    QByteArray h = "TTA1";
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    h += QByteArray("\x01\x00\x02\x00\x10\x00", 6);
    QByteArray v(8, '\0');
    qToLittleEndian(rate, v.data());
    qToLittleEndian(samples, v.data() + 4);
    return h + v + QByteArray(8, '\0');
}

} // namespace

void TestCueSheet::ttaPlayTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("seconds");
    // 308705 samples at 44100 per second are a little over 7 seconds; the extra five add nothing
    // to the whole seconds.
    QTest::newRow("plain") << ttaHeader(44100, 44100 * 7 + 5) << 7;
    // Synch-safe size 0x81 = 1 * 128 + 1 = 129 bytes of tag after the ten-byte header.
    QTest::newRow("after ID3v2") << QByteArray("ID3\x03\x00\x00\x00\x00\x01\x01", 10) +
                                        QByteArray(129, 'z') + ttaHeader(8000, 8000 * 3)
                                 << 3;
    // The rate is the divisor, so zero has to be caught before the division.
    QTest::newRow("zero rate") << ttaHeader(0, 100) << 0;
    QTest::newRow("not TTA") << QByteArray(40, 'q') << 0;
    // 21 bytes still hold rate and sample count in full, which would give 1 second, but a header
    // cut this short counts as unreadable.
    QTest::newRow("short") << ttaHeader(8000, 8000).left(21) << 0;
}

void TestCueSheet::ttaPlayTime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, seconds);
    QCOMPARE(GetTTAPlayTime(write(u"probe.tta"_s, bytes)), seconds);
}

QTEST_GUILESS_MAIN(TestCueSheet)
#include "tst_cuesheet.moc"
