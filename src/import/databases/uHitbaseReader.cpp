/*
 * Rebuilds a list of albums with their tracks from the raw bytes of a catalogue file by
 * recognising byte patterns. Parse runs the passes in a fixed order: the scans collect artists,
 * view rows, CD and track records, loose audio paths and medium ids in members, and BuildAlbums
 * then merges them. Merging rests on normalised artist and title keys and, where no row names the
 * album, on what a track's folder and file name reveal. The bytes are a file mapping, a loaded
 * copy or the caller's buffer, and the resulting albums belong to the reader.
 */
#include "import/databases/uHitbaseReader.h"

#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const char *const kAudioExts[] = {".mp3", ".flac", ".wma", ".m4a",  ".ogg",  ".wav", ".aac",
                                  ".ape", ".wv",   ".mpc", ".opus", ".aiff", ".alac"};
const char *const kPictureExts[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff"};
const char *const kMediumNames[] = {"CD", "CD-Single", "LP", "MC", "DVD", "Vinyl"};

bool isLetter(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

qsizetype lastDelimiter(const QString &path)
{
    // Gives -1 when there is no delimiter, which lets fileNameOf start at 0 and return the whole
    // text.
    return qMax(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
}

QString fileNameOf(const QString &path)
{
    return path.mid(lastDelimiter(path) + 1);
}

QString extensionOf(const QString &path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Expects a bare file name: in a full path without an extension, a dot in a folder name would be
// taken for the start of one.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

bool hasExt(const QString &path, const char *const *exts, size_t count)
{
    const QString ext = extensionOf(path);
    for (size_t i = 0; i < count; ++i)
        if (ext == QLatin1String(exts[i]))
            return true;
    return false;
}

bool isPicture(const QString &path)
{
    return hasExt(path, kPictureExts, std::size(kPictureExts));
}

bool isAudio(const QString &path)
{
    return hasExt(path, kAudioExts, std::size(kAudioExts));
}

// Folder of a path: lower-cased, without its file name and without a trailing delimiter.
QString folderOf(const QString &path)
{
    const qsizetype d = lastDelimiter(path);
    return d < 0 ? QString() : path.left(d).toLower();
}

QString parentOf(const QString &folder)
{
    const qsizetype d = lastDelimiter(folder);
    return d < 0 ? QString() : folder.left(d);
}

// Counts letters of any script, unlike isLetter, which tests single bytes for ASCII.
int letterCount(const QString &text)
{
    int n = 0;
    for (const QChar c : text)
        n += c.isLetter();
    return n;
}

struct Regexes {
    // "Queen_Jazz - 03 Mustapha" yields "Queen_Jazz", 03 and "Mustapha": the file name alone
    // carries artist, album and number.
    QRegularExpression flat{u"^(.+_.+) - (\\d{1,3})[ _](.+)$"_s};
    // Needs a separator after the number: "03 - Song" and "03.Song" match, "03 Song" does not.
    QRegularExpression numbered{u"^\\s*(\\d{1,3})\\s*[-_.]\\s*(.+)$"_s};
    // Matches "CD2", "Disc 02" or "disk 2"; leading zeros stay outside the capture, so all three
    // give 2.
    QRegularExpression discFolder{u"^(?:cd|dis[ck])\\s*0*(\\d+)$"_s,
                                  QRegularExpression::CaseInsensitiveOption};
    // Matches "Artist 87 - Album" and "Artist 1987 - Album"; the year stands before the hyphen.
    QRegularExpression datedFolder{u"^(.+?)\\s+((?:19|20)?\\d\\d)\\s*-\\s*(.+)$"_s};
    // "03 Artist - Album (1994)" gives "Artist", "Album" and 1994; the leading number is dropped
    // and the year may be absent.
    QRegularExpression artistAlbum{
        u"^(?:\\d{1,3}[. ]\\s*)?(.+?)\\s+-\\s+(.+?)(?:\\s*\\(?((?:19|20)\\d\\d)\\)?)?$"_s};
    QRegularExpression discOnly{u"^(?:cd|dis[ck])\\s*\\d+$"_s,
                                QRegularExpression::CaseInsensitiveOption};
};

// Compiled once per process; a function-local static is initialised thread-safely.
const Regexes &InitHitbaseRegexes()
{
    static const Regexes regexes;
    return regexes;
}

// Turns an empty match into a failed one, so that callers need to test hasMatch alone.
QRegularExpressionMatch matchNonEmpty(const QRegularExpression &re, const QString &text)
{
    QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() && m.capturedLength(0) > 0 ? m : QRegularExpressionMatch();
}

} // namespace

namespace hitbase {

// Returns the name of the folder directly above the file: "C:\Music\Jazz\01.mp3" gives "Jazz".
// Without a delimiter the result is empty.
QString ParentFolderName(const QString &Path)
{
    const qsizetype d = lastDelimiter(Path);
    if (d < 0)
        return QString();
    return fileNameOf(Path.left(d));
}

int LeadingYear(const QString &Text)
{
    qsizetype n = 0;
    while (n < Text.size() && Text.at(n) >= u'0' && Text.at(n) <= u'9')
        ++n;
    // Exactly four digits count, so "1987 Live" gives 1987 while "12345" gives 0 and is not cut to
    // 1234.
    if (n != 4)
        return 0;
    const int year = Text.left(4).toInt();
    return year >= 1900 && year <= 2100 ? year : 0;
}

QString StripLeadingYear(const QString &Text)
{
    if (LeadingYear(Text) == 0)
        return Text;
    qsizetype i = 4;
    while (i < Text.size() && (Text.at(i) == u'\t' || Text.at(i) == u' ' || Text.at(i) == u'-'))
        ++i;
    const QString rest = TrimLow(Text.mid(i));
    // A title that is nothing but a year, such as "1984", or that goes on with a second year, such
    // as "1984 1985", is kept whole. "1987 - Live" becomes "Live".
    return rest.isEmpty() || LeadingYear(rest) != 0 ? Text : rest;
}

int LeadingNumber(const QString &Path)
{
    const QString name = fileNameOf(Path);
    qsizetype n = 0;
    while (n < name.size() && name.at(n) >= u'0' && name.at(n) <= u'9')
        ++n;
    // At most three digits are used, which bounds the result to 999; BuildAlbums relies on this
    // when it gives tracks without a number a temporary one from 100000 up.
    return n == 0 ? 0 : name.left(qMin<qsizetype>(n, 3)).toInt();
}

bool AllDigits(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    for (const QChar c : Text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Splits at the first " - " and falls back to the first underscore. Both outputs are overwritten
// even when the result is false, for instance when one half is empty.
bool SplitArtistTitle(const QString &Path, QString &Artist, QString &Title)
{
    Artist.clear();
    Title.clear();
    const QString name = withoutExtension(fileNameOf(Path));
    qsizetype at = name.indexOf(u" - "_s);
    qsizetype width = 3;
    if (at < 0) {
        at = name.indexOf(u'_');
        width = 1;
    }
    if (at < 0)
        return false;
    Artist = TrimLow(name.left(at));
    Title = TrimLow(name.mid(at + width));
    return !Artist.isEmpty() && !Title.isEmpty();
}

// Keeps ASCII letters, lower-cased, and digits, and drops the rest, so spelling variants meet:
// "AC/DC" and "ac dc" both become "acdc".
QString NormalizeKey(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out += c;
        else if (u >= u'A' && u <= u'Z')
            out += QChar(u + 32);
    }
    return out;
}

QString NormalizeArtistKey(const QString &Text)
{
    QString t = Text;
    // One ", " is read as a swapped name: "Beatles, The" turns into "The Beatles" and then
    // "beatles". With a second comma or an " & " the text is taken as a list of names and left in
    // order.
    const qsizetype comma = t.indexOf(u", "_s);
    if (comma > 0 && t.indexOf(u", "_s, comma + 2) < 0 && !t.contains(u" & "_s))
        t = TrimLow(t.mid(comma + 2)) + u' ' + TrimLow(t.left(comma));
    QString key = NormalizeKey(t);
    if (key.startsWith(u"the"_s))
        key.remove(0, 3);
    return key;
}

// Removes a leading year and a trailing medium in brackets, so "1978 Jazz (LP)" and "Jazz" share
// the key "jazz". "Jazz (CD 2)" keeps its suffix, so the discs of a set remain separate albums.
QString NormalizeTitleKey(const QString &Text)
{
    QString t = TrimLow(StripLeadingYear(Text));
    if (t.endsWith(u')')) {
        const qsizetype open = t.lastIndexOf(u'(');
        // With open at 0 the brackets are the whole title, and cutting them would leave an empty
        // key.
        if (open > 0) {
            const QString inner = TrimLow(t.mid(open + 1, t.size() - open - 2)).toLower();
            if (inner == u"lp"_s || inner == u"cd"_s || inner == u"mc"_s || inner == u"dvd"_s ||
                inner == u"vinyl"_s)
                t = TrimLow(t.left(open));
        }
    }
    return NormalizeKey(t);
}

QString AlbumKey(const QString &Artist, const QString &Title)
{
    // Neither normalised half can contain '|', so different pairs cannot run together into one
    // key.
    return NormalizeArtistKey(Artist) + u'|' + NormalizeTitleKey(Title);
}

// Derives artist, album, number and title from a path alone, splitting at backslashes.
// "C:\Queen\Jazz\CD02\03 - Mustapha.mp3" gives artist "Queen", album "Jazz (CD 2)", number 3 and
// title "Mustapha". A path without a backslash gives the default result.
THbTrackPath ParseTrackPath(const QString &Path)
{
    THbTrackPath r;
    const QStringList parts = Path.split(u'\\');
    if (parts.size() < 2)
        return r;
    const qsizetype n = parts.size();
    const QString base = withoutExtension(parts.last());
    const Regexes &re = InitHitbaseRegexes();
    // Tested first because such a name outranks the folders, which may hold files of many albums.
    if (const QRegularExpressionMatch m = matchNonEmpty(re.flat, base); m.hasMatch()) {
        r.Flat = true;
        r.TrackNo = m.captured(2).toInt();
        r.Title = TrimLow(m.captured(3));
        const QString g = m.captured(1);
        // The first underscore divides artist from album, so "A_B_C" gives "A" and "B_C".
        const qsizetype u = g.indexOf(u'_');
        if (u >= 0) {
            r.Artist = TrimLow(g.left(u));
            r.Album = TrimLow(g.mid(u + 1));
        } else {
            r.Album = TrimLow(g);
        }
        return r;
    }
    const QRegularExpressionMatch disc = re.discFolder.match(parts.at(n - 2));
    // A disc folder names no album, so album and artist are each taken one level further up; this
    // needs at least one part above the disc folder.
    if (disc.hasMatch() && n >= 3) {
        r.Album =
            parts.at(n - 3) + u" (CD "_s + QString::number(disc.captured(1).toLongLong()) + u')';
        if (n >= 4)
            r.Artist = parts.at(n - 4);
    } else {
        r.Album = parts.at(n - 2);
        if (n >= 3)
            r.Artist = parts.at(n - 3);
    }
    if (const QRegularExpressionMatch m = matchNonEmpty(re.numbered, base); m.hasMatch()) {
        r.TrackNo = m.captured(1).toInt();
        r.Title = TrimLow(m.captured(2));
    } else {
        // A name such as "03 Song" lands here: the title keeps its digits, and LeadingNumber still
        // supplies 3.
        r.Title = base;
        r.TrackNo = LeadingNumber(base);
    }
    return r;
}

// Reads artist, album and perhaps a year from one folder name. The dated form is tried first,
// since the looser pattern would also accept "Artist 1987 - Album" and leave the year in the
// artist. Success stays at its default if neither form fits.
THbFolderName ParseFolderName(const QString &Name)
{
    THbFolderName r;
    if (Name.isEmpty())
        return r;
    const Regexes &re = InitHitbaseRegexes();
    // "Artist 1987 - CD 2" is not accepted as dated, since the part after the hyphen is a disc and
    // not an album.
    if (const QRegularExpressionMatch m = matchNonEmpty(re.datedFolder, Name);
        m.hasMatch() && !re.discOnly.match(TrimLow(m.captured(3))).hasMatch()) {
        const QString y = m.captured(2);
        r.Year = y.toInt();
        // Two-digit years pivot at 51: "50" becomes 2050 and "51" becomes 1951.
        if (y.size() == 2)
            r.Year += r.Year < 51 ? 2000 : 1900;
        r.Artist = TrimLow(m.captured(1));
        r.Album = TrimLow(m.captured(3));
        r.Dated = true;
        r.Success = true;
        return r;
    }
    if (const QRegularExpressionMatch m = matchNonEmpty(re.artistAlbum, Name); m.hasMatch()) {
        const QString g1 = TrimLow(m.captured(1)), g2 = TrimLow(m.captured(2));
        if (g1.isEmpty() || g2.isEmpty() || re.discOnly.match(g2).hasMatch())
            return r;
        r.Artist = g1;
        r.Album = g2;
        r.Year = m.capturedStart(3) >= 0 ? m.captured(3).toInt() : 0;
        r.Success = true;
    }
    return r;
}

// Returns the position just after the audio extension that ends first, or 0 if there is none. In
// "C:\a.mp3xyz" this is 8, which lets ScanRawPaths cut off bytes that happen to follow a path.
int AudioExtEnd(const QString &Text)
{
    const QString lower = Text.toLower();
    int best = 0;
    for (const char *ext : kAudioExts) {
        const qsizetype at = lower.indexOf(QLatin1String(ext));
        if (at < 0)
            continue;
        const int end = int(at + qstrlen(ext));
        if (best == 0 || end < best)
            best = end;
    }
    return best;
}

} // namespace hitbase

using namespace hitbase;

// ---- the reader ----

THitbaseReader::THitbaseReader(const QString &FilePath) : FFile(FilePath)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw std::runtime_error(u"Cannot open file \"%1\". %2"_s
                                     .arg(QDir::toNativeSeparators(FilePath), FFile.errorString())
                                     .toStdString());
    const qint64 fileSize = FFile.size();
    // An empty file leaves the view empty; the scans then find nothing and Parse yields no albums.
    if (fileSize <= 0)
        return;
    // Mapped rather than read, so that a large catalogue is never held twice.
    if (uchar *mapped = FFile.map(0, fileSize)) {
        // The mapping belongs to FFile, so FFile must live as long as the view is read.
        FBuf = QByteArrayView(mapped, fileSize);
        return;
    }
    FOwned = FFile.readAll();
    // A short read is refused here, because the scans could not tell a truncated buffer from a
    // complete one.
    if (FOwned.size() != fileSize)
        throw std::runtime_error(u"Stream read error: %1"_s.arg(FilePath).toStdString());
    FBuf = FOwned;
}

// The bytes are viewed, not copied, so the caller's buffer must outlive the use of the reader.
THitbaseReader::THitbaseReader(QByteArrayView Bytes) : FBuf(Bytes) {}

THitbaseReader::~THitbaseReader()
{
    // Albums handed out as pointers die with the reader.
    qDeleteAll(FAlbums);
}

quint32 THitbaseReader::ReadU32(qint64 Pos) const
{
    // Reads outside the buffer give 0. Callers rely on this: they probe fixed distances around a
    // position without checking bounds first.
    if (Pos < 0 || Pos + 3 >= size())
        return 0;
    return qFromLittleEndian<quint32>(FBuf.data() + Pos);
}

quint16 THitbaseReader::ReadU16(qint64 Pos) const
{
    if (Pos < 0 || Pos + 1 >= size())
        return 0;
    return qFromLittleEndian<quint16>(FBuf.data() + Pos);
}

// Returns the first position at or after Pos that holds a control byte or 0x7F, or the end of the
// buffer. Bytes from 0x80 up count as printable, so accented text in either encoding is not split.
qint64 THitbaseReader::PrintableRunEnd(qint64 Pos) const
{
    qint64 i = qMax<qint64>(Pos, 0);
    while (i < size() && at(i) >= 0x20 && at(i) != 0x7F)
        ++i;
    return i;
}

// Decodes bytes of unknown encoding. Pure ASCII takes the short way; other bytes are tried as
// UTF-8 and, on a decoding error or a replacement character, read again in the ANSI code page.
// Ranges outside the buffer give an empty string.
QString THitbaseReader::ReadText(qint64 Pos, qint64 Len) const
{
    if (Len <= 0 || Pos < 0 || Pos + Len > size())
        return QString();
    const QByteArrayView bytes = FBuf.sliced(Pos, Len);
    bool ascii = true;
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return TrimLow(QString::fromLatin1(bytes));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError() || text.contains(QChar::ReplacementCharacter))
        text = platform::decodeAnsi(bytes);
    return TrimLow(text);
}

// Finds a drive path or a double backslash that begins within [Start, End), or returns -1. A drive
// path needs three bytes inside the range, a double backslash two, hence the different bounds.
qint64 THitbaseReader::FindPathStart(qint64 Start, qint64 End) const
{
    if (End - 2 < Start)
        return -1;
    for (qint64 i = qMax<qint64>(Start, 0); i <= End - 2 && i + 1 < size(); ++i) {
        if (i + 2 < End && i + 2 < size() && isLetter(at(i)) && at(i + 1) == ':' &&
            at(i + 2) == '\\')
            return i;
        if (at(i) == '\\' && at(i + 1) == '\\')
            return i;
    }
    return -1;
}

// Looks for an artist id at a fixed distance before a row header, with the year 16 bytes after the
// id. For Pos 1000 it tries 950 with 966, then 948 with 964. A hit needs an id already in FArtists
// and a year that is 0 or within 1900 to 2100, which keeps chance values out.
void THitbaseReader::FindArtistBefore(qint64 Pos, QString &Artist, qint32 &Year) const
{
    Artist.clear();
    Year = 0;
    if (FArtists.isEmpty())
        return;
    for (const int distance : {50, 48}) {
        const qint64 q = Pos - distance;
        if (q < 0)
            continue;
        const quint32 id = ReadU32(q);
        const quint32 y = ReadU32(q + 16);
        const auto it = FArtists.constFind(id);
        if (it != FArtists.cend() && (y == 0 || (y >= 1900 && y <= 2100))) {
            Artist = it.value();
            Year = qint32(y);
            return;
        }
    }
}

// ScanRows must precede ScanRawPaths: AddTrackRec keeps the first record of a path, and row
// records can carry a title while raw ones do not. BuildAlbums comes last because it reads what
// the other passes collected. Call this once, as a second run would append the albums again.
void THitbaseReader::Parse()
{
    ParseMediumTable();
    ScanRows();
    ScanRawPaths();
    ScanTitleMedia();
    BuildAlbums();
}

// Finds the table that maps medium ids to names. A record is 0xF8, the id twice, then 00 80 at
// offset 9 and a NUL-terminated name at offset 11; the repeated id and the limits on id and name
// weed out chance hits.
void THitbaseReader::ParseMediumTable()
{
    struct TMedRec {
        qint64 Pos, Id, NameEnd;
        QString Name;
    };
    QList<TMedRec> candidates;
    for (qint64 i = 0; i + 11 < size();) {
        if (at(i) == 0xF8) {
            const quint32 id = ReadU32(i + 1);
            const qint32 sid = qint32(id);
            if (id == ReadU32(i + 5) && sid >= 1 && sid <= 9999 && at(i + 9) == 0x00 &&
                at(i + 10) == 0x80) {
                qint64 k = i + 11;
                while (k < size() && at(k) != 0)
                    ++k;
                if (k < size()) {
                    const QString name = ReadText(i + 11, k - i - 11);
                    bool plain = name.size() >= 1 && name.size() <= 39;
                    for (const QChar c : name)
                        plain = plain && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
                    if (plain) {
                        candidates << TMedRec{i, sid, k, name};
                        // The next record of a table starts 8 bytes after the terminating NUL:
                        // with "CD" in a record at 100, the NUL is at 113 and the next record at
                        // 121.
                        i = k + 8;
                        continue;
                    }
                }
            }
        }
        ++i;
    }
    // Candidates that follow each other without a gap form a run. The first run containing a
    // well-known medium name is taken as the table, with all its names, including those not in
    // kMediumNames; the remaining runs are ignored.
    for (qsizetype first = 0; first < candidates.size();) {
        qsizetype last = first;
        while (last + 1 < candidates.size() &&
               candidates.at(last + 1).Pos == candidates.at(last).NameEnd + 8)
            ++last;
        bool qualifies = false;
        for (qsizetype j = first; j <= last && !qualifies; ++j)
            for (const char *medium : kMediumNames)
                qualifies = qualifies || candidates.at(j).Name.compare(QLatin1String(medium),
                                                                       Qt::CaseInsensitive) == 0;
        if (qualifies) {
            for (qsizetype j = first; j <= last; ++j)
                FMediumMap.insert(qint32(candidates.at(j).Id), candidates.at(j).Name);
            return;
        }
        first = last + 1;
    }
}

void THitbaseReader::ScanRows()
{
    // The bytes 00 80 also occur inside other data, so this is merely a possible row start;
    // ReadRowHeader and ParseRowAt reject what does not fit. Stepping by one byte also finds rows
    // that start inside another match.
    for (qint64 i = 0; i + 1 < size(); ++i)
        if (at(i) == 0x00 && at(i + 1) == 0x80)
            ParseRowAt(i);
}

// Reads the column end offsets into FWords, which stays valid until the next call. The words 0, 5,
// 12 followed by text give the ends 5 and 12, RowLen 12 and DataStart at Pos + 6. The header has
// no count: it ends at the first word that falls or is too large.
bool THitbaseReader::ReadRowHeader(qint64 Pos, qint64 &DataStart, qint64 &RowLen)
{
    FWords.clear();
    qint32 prev = 0;
    qint64 p = Pos;
    while (p + 2 <= size()) {
        const qint32 w = ReadU16(p) & 0x7FFF;
        // Two printable ASCII bytes read as at least 0x2020, which is 8224, so text directly after
        // the header ends the list.
        if (w < prev || w > 8223)
            break;
        FWords << w;
        p += 2;
        if (FWords.size() > 64)
            break;
        prev = w;
    }
    if (FWords.size() < 2)
        return false;
    // The first word is the row mark itself, 0 once its high bit is masked, and not a column end.
    FWords.removeFirst();
    RowLen = FWords.last();
    DataStart = p;
    return RowLen > 1 && DataStart + RowLen <= size();
}

// Decides what a column holds and decodes it if it is text. RawStart and RawLen are set in every
// case, since ParseRowAt compares raw bytes. Empty columns keep the default kind.
THbColumn THitbaseReader::ClassifyColumn(qint64 Start, qint64 Len) const
{
    THbColumn col;
    col.RawStart = qint32(Start);
    col.RawLen = qint32(Len);
    if (Len <= 0 || Start < 0 || Start + Len > size())
        return col;
    // A NUL decides the column alone, so the scan stops there: rows that begin inside other
    // rows' binary data cost little.
    bool hasNul = false, hasCtl = false;
    for (qint64 i = Start; i < Start + Len && !hasNul; ++i) {
        hasNul = at(i) == 0;
        hasCtl = hasCtl || (at(i) >= 0x01 && at(i) <= 0x1F);
    }
    QString text;
    if (hasNul) {
        // A NUL is acceptable in UTF-16LE text of at least two characters with zero high bytes: 41
        // 00 62 00 becomes "Ab". Odd lengths, shorter columns and other high bytes are binary.
        if (Len < 4 || Len % 2 != 0) {
            col.Kind = ckBinary;
            return col;
        }
        for (qint64 i = Start; i < Start + Len; i += 2) {
            const quint16 unit = quint16(at(i) | (at(i + 1) << 8));
            if (at(i + 1) != 0 || unit < 0x20 || unit == 0x7F) {
                col.Kind = ckBinary;
                return col;
            }
            text += QChar(unit);
        }
        text = TrimLow(text);
    } else if (hasCtl) {
        col.Kind = ckBinary;
        return col;
    } else {
        text = ReadText(Start, Len);
    }
    if (text.isEmpty())
        return col;
    col.Str = text;
    if ((text.size() >= 4 && text.at(1) == u':' && text.at(2) == u'\\') ||
        (text.size() >= 3 && text.startsWith(u"\\\\"_s)))
        col.Kind = ckPath;
    else if (AllDigits(text))
        col.Kind = ckNumber;
    else
        col.Kind = ckText;
    return col;
}

// Sorts one row into artists, album views, track views, track records or CD records, judging by
// its columns and the bytes around it. The tests run from most to least specific, and each of the
// first two ends the method, so a row feeds one list at most.
void THitbaseReader::ParseRowAt(qint64 P)
{
    qint64 D = 0, L = 0;
    if (!ReadRowHeader(P, D, L))
        return;
    FCols.clear();
    bool hasData = false;
    QString front, back, audio;
    qint32 prevEnd = 0;
    for (const qint32 end : std::as_const(FWords)) {
        const THbColumn col = ClassifyColumn(D + prevEnd, end - prevEnd);
        prevEnd = end;
        FCols << col;
        if (col.Kind == ckText || col.Kind == ckNumber || col.Kind == ckPath)
            hasData = true;
        if (col.Kind != ckPath)
            continue;
        if (isPicture(col.Str)) {
            const QString stem = withoutExtension(fileNameOf(col.Str)).toLower();
            // The suffix has 7 characters, so a length of 8 asks for a name before it. Back
            // pictures are kept apart and serve as cover when no front picture is present.
            if (stem.size() >= 8 && stem.endsWith(u" - back"_s)) {
                if (back.isEmpty())
                    back = col.Str;
            } else if (front.isEmpty()) {
                front = col.Str;
            }
        } else if (audio.isEmpty() && isAudio(col.Str)) {
            audio = col.Str;
        }
    }
    if (!hasData)
        return;
    const QString cover = front.isEmpty() ? back : front;
    const qsizetype N = FCols.size();
    const THbColumn &c1 = FCols.at(0);

    // An artist row is preceded by these 6 bytes at P - 18 and its id at P - 12. The first name
    // seen for an id is kept.
    static const uchar kArtistSig[] = {0x0B, 0x00, 0x00, 0x00, 0xE0, 0xFF};
    if (P >= 18 &&
        std::equal(std::begin(kArtistSig), std::end(kArtistSig),
                   reinterpret_cast<const uchar *>(FBuf.data() + P - 18)) &&
        c1.Kind == ckText && letterCount(c1.Str) > 0) {
        const quint32 id = ReadU32(P - 12);
        if (!FArtists.contains(id))
            FArtists.insert(id, c1.Str);
        return;
    }

    const THbColumn &last = FCols.at(N - 1);
    // View rows repeat the bytes of their last column right after the row. The comparison uses raw
    // bytes, so decoding cannot blur it, and the bounds test must come before the slice.
    const bool copiedKey =
        last.Kind == ckText && last.RawLen > 1 && D + L + last.RawLen <= size() &&
        FBuf.sliced(D + L, last.RawLen) == FBuf.sliced(last.RawStart, last.RawLen);
    const auto textOrNumber = [](const THbColumn &c) {
        return c.Kind == ckText || c.Kind == ckNumber;
    };
    if (copiedKey) {
        // In view rows the last column is the artist and the number of columns tells the kind: 4
        // or 5 for an album, with a medium second if there are 5, and 6 for a track with album
        // third and medium fourth.
        if ((N == 4 || N == 5) && textOrNumber(c1)) {
            TAlbumView v;
            v.Title = c1.Str;
            if (N == 5 && FCols.at(1).Kind == ckText)
                v.Medium = FCols.at(1).Str;
            v.Cover = cover;
            v.Artist = last.Str;
            FAlbumViews << v;
        } else if (N == 6 && textOrNumber(c1) && textOrNumber(FCols.at(2))) {
            TTrackView v;
            v.Title = c1.Str;
            v.Path = audio;
            v.Album = FCols.at(2).Str;
            if (FCols.at(3).Kind == ckText)
                v.Medium = FCols.at(3).Str;
            v.Cover = cover;
            v.Artist = last.Str;
            FTrackViews << v;
        }
        return;
    }
    if (!audio.isEmpty()) {
        QString title;
        for (const THbColumn &c : std::as_const(FCols))
            if (c.Kind == ckText) {
                title = c.Str;
                break;
            }
        // The title may be empty here; BuildAlbums then takes one from the path.
        AddTrackRec(title, audio);
    } else if (!cover.isEmpty()) {
        for (const THbColumn &c : std::as_const(FCols))
            if (c.Kind == ckText && letterCount(c.Str) >= 2) {
                // The row position is kept because FindArtistBefore looks for the artist id
                // relative to it, once all artist rows are known.
                FCdRecs << TCdRec{c.Str, cover, qint32(P)};
                break;
            }
    }
}

// The first record of a path wins, ignoring case. In FTrackSeen, true marks a path known from a
// record; BuildAlbums sets false for paths that a track view has already placed.
void THitbaseReader::AddTrackRec(const QString &Title, const QString &Path)
{
    const QString key = Path.toLower();
    if (FTrackSeen.contains(key))
        return;
    FTrackSeen.insert(key, true);
    FTrackRecs << TTrackRec{Title, Path};
}

// Collects audio paths that no row delivered, in single-byte text and in UTF-16LE. The cut is
// applied to the decoded text, because a character may take several bytes and byte offsets would
// not fit. At most one path is taken from each run.
void THitbaseReader::ScanRawPaths()
{
    for (qint64 i = 0; i + 5 < size();) {
        if (isLetter(at(i)) && at(i + 1) == ':' && at(i + 2) == '\\') {
            const qint64 end = PrintableRunEnd(i);
            const QString text = ReadText(i, end - i);
            const int cut = AudioExtEnd(text);
            if (cut > 0)
                AddTrackRec(QString(), text.left(cut));
            i = end;
        } else if (isLetter(at(i)) && at(i + 1) == 0 && at(i + 2) == ':' && at(i + 3) == 0 &&
                   at(i + 4) == '\\' && at(i + 5) == 0) {
            QString text;
            while (i + 1 < size()) {
                const quint16 unit = quint16(at(i) | (at(i + 1) << 8));
                if (unit < 0x20 || unit == 0x7F)
                    break;
                text += QChar(unit);
                i += 2;
            }
            const int cut = AudioExtEnd(text);
            if (cut > 0)
                AddTrackRec(QString(), text.left(cut));
        } else {
            ++i;
        }
    }
}

void THitbaseReader::ScanTitleMedia()
{
    for (qint64 i = 0; i < size();) {
        if (at(i) < 0x20 || at(i) == 0x7F) {
            ++i;
            continue;
        }
        const qint64 j = PrintableRunEnd(i);
        if (j - i > 5)
            TryTitleMedium(i, j);
        i = j;
    }
}

// A run of text is taken as an album title if the marker value stands 70 bytes after its end; the
// medium id is then 42 bytes after the end. For a run ending at 210 these are 280 and 252. Near
// the end of the buffer ReadU32 gives 0, which fails the test.
void THitbaseReader::TryTitleMedium(qint64 Start, qint64 End)
{
    if (FindPathStart(Start, End) >= 0 || ReadU32(End + 70) != 46214)
        return;
    const qint32 id = qint32(ReadU32(End + 42));
    if (id == 0)
        return;
    const QString key = ReadText(Start, End - Start);
    // The first id found for a title stays; the lookup in BuildAlbums later needs exactly the same
    // spelling.
    if (!key.isEmpty() && !FTitleMedium.contains(key))
        FTitleMedium.insert(key, id);
}

// ---- album building ----

namespace {

// Track records that belong to one album: those of one folder or, for flat names, of one artist
// and album within the folder. Artist and album come from the first path of the group.
struct TPendingGroup {
    QString Folder;
    bool Flat = false;
    QString FolderArtist, FolderAlbum;
    QList<TTrackRec> Items;
};

// An existing album with its normalised names, computed once for the containment search; the
// pointer does not own the album.
struct TCdIndexItem {
    QString NormTitle, NormArtist;
    THitbaseAlbum *Album = nullptr;
};

bool IsPlausibleMedium(const QString &Text)
{
    return !Text.isEmpty() && !AllDigits(Text) && Text.size() <= 20;
}

// A view's cover and medium, where the album has none yet.
void FillFromView(THitbaseAlbum &Album, const QString &Cover, const QString &Medium)
{
    if (Album.CoverFile.isEmpty())
        Album.CoverFile = Cover;
    if (Album.MediaType.isEmpty() && IsPlausibleMedium(Medium))
        Album.MediaType = Medium;
}

// Tracks by number, then by title without regard to ASCII case.
bool CompareTracks(const THitbaseTrack &a, const THitbaseTrack &b)
{
    if (a.TrackNo != b.TrackNo)
        return a.TrackNo < b.TrackNo;
    return a.Title.compare(b.Title, Qt::CaseInsensitive) < 0;
}

bool occursIn(const QString &needle, const QString &hay)
{
    // An empty needle is refused because contains would report it as present in any text.
    return !needle.isEmpty() && hay.contains(needle);
}

} // namespace

// Merges the collected records, strongest source first: CD records, album views, track views, then
// track records grouped by folder. Later sources fill gaps in an album but do not overwrite its
// title, artist, cover or year. Media are resolved and tracks sorted at the end, when the albums
// are complete.
void THitbaseReader::BuildAlbums()
{
    QHash<QString, THitbaseAlbum *> byKey;
    QHash<QString, QString> coverArtists;
    QHash<QString, THitbaseAlbum *> folderAlbums;
    QHash<QString, int> parentCounts;
    QHash<QString, qsizetype> groupIndex;
    QList<TPendingGroup> groups;
    QList<TCdIndexItem> cdIndex;

    // Returns the album for the normalised key or creates it in FAlbums. The first caller decides
    // how title and artist are spelled.
    const auto GetOrCreateAlbum = [&](const QString &Artist, const QString &Title) {
        const QString key = AlbumKey(Artist, Title);
        if (THitbaseAlbum *album = byKey.value(key))
            return album;
        auto *album = new THitbaseAlbum;
        album->Title = Title;
        album->Artist = Artist;
        FAlbums << album;
        byKey.insert(key, album);
        return album;
    };
    const auto AddTrack = [](THitbaseAlbum *Album, int TrackNo, const QString &Title,
                             const QString &SoundFile) {
        THitbaseTrack t;
        t.TrackNo = TrackNo;
        t.Title = Title.isEmpty() && !SoundFile.isEmpty() ? withoutExtension(fileNameOf(SoundFile))
                                                          : Title;
        t.SoundFile = SoundFile;
        Album->Tracks << t;
    };

    // Artists by cover path. Album views go first, and track views add only covers that are still
    // unknown.
    for (const TAlbumView &v : std::as_const(FAlbumViews))
        if (!v.Cover.isEmpty())
            coverArtists.insert(v.Cover.toLower(), v.Artist);
    for (const TTrackView &v : std::as_const(FTrackViews))
        if (!v.Cover.isEmpty() && !coverArtists.contains(v.Cover.toLower()))
            coverArtists.insert(v.Cover.toLower(), v.Artist);

    for (const TCdRec &rec : std::as_const(FCdRecs)) {
        QString artist;
        qint32 year = 0;
        FindArtistBefore(rec.BlockPos, artist, year);
        // Without a stored id the artist comes from a view with the same cover, else from the
        // picture's file name, else from its folder. The folder counts only if its album and the
        // record's title contain one another, as pictures may lie in unrelated folders.
        if (artist.isEmpty()) {
            const auto known = coverArtists.constFind(rec.Cover.toLower());
            QString splitArtist, splitTitle;
            if (known != coverArtists.cend()) {
                artist = known.value();
            } else if (SplitArtistTitle(rec.Cover, splitArtist, splitTitle)) {
                artist = splitArtist;
            } else {
                const THbFolderName folder = ParseFolderName(ParentFolderName(rec.Cover));
                const QString a = NormalizeTitleKey(rec.Title), b = NormalizeTitleKey(folder.Album);
                if (folder.Success && (occursIn(a, b) || occursIn(b, a))) {
                    artist = folder.Artist;
                    if (year == 0 && folder.Year > 0)
                        year = folder.Year;
                }
            }
        }
        THitbaseAlbum *album = GetOrCreateAlbum(artist, rec.Title);
        if (album->CoverFile.isEmpty())
            album->CoverFile = rec.Cover;
        if (album->Year == 0 && year > 0)
            album->Year = year;
    }

    for (const TAlbumView &v : std::as_const(FAlbumViews))
        FillFromView(*GetOrCreateAlbum(v.Artist, v.Title), v.Cover, v.Medium);

    for (const TTrackView &v : std::as_const(FTrackViews)) {
        THitbaseAlbum *album = GetOrCreateAlbum(v.Artist, v.Album);
        FillFromView(*album, v.Cover, v.Medium);
        int trackNo = 0;
        if (!v.Path.isEmpty()) {
            trackNo = LeadingNumber(v.Path);
            // Marks the path as placed, so the loop over FTrackRecs below skips it and the track
            // is not listed twice.
            FTrackSeen.insert(v.Path.toLower(), false);
            const QString folder = folderOf(v.Path);
            // The first view track in a folder claims the folder; files there that have no view
            // join the same album.
            if (!folderAlbums.contains(folder))
                folderAlbums.insert(folder, album);
        }
        AddTrack(album, trackNo, v.Title, v.Path);
    }

    for (const TTrackRec &rec : std::as_const(FTrackRecs)) {
        const QString lower = rec.Path.toLower();
        if (FTrackSeen.contains(lower) && !FTrackSeen.value(lower))
            continue;
        const THbTrackPath parsed = ParseTrackPath(rec.Path);
        QString key = folderOf(rec.Path);
        // A folder of flat names can hold several albums, so the folder alone would throw them
        // together.
        if (parsed.Flat)
            key += u'|' + AlbumKey(parsed.Artist, parsed.Album);
        auto it = groupIndex.constFind(key);
        if (it == groupIndex.cend()) {
            groups << TPendingGroup{
                folderOf(rec.Path), parsed.Flat, parsed.Artist, parsed.Album, {}};
            // Stores an index and not a pointer, since the list may move its items as it grows.
            it = groupIndex.insert(key, groups.size() - 1);
        }
        groups[it.value()].Items << rec;
    }

    // Counts, for each parent, the folders below it that still have tracks to place.
    for (const TPendingGroup &g : std::as_const(groups))
        if (!g.Flat)
            ++parentCounts[parentOf(g.Folder)];

    for (THitbaseAlbum *album : std::as_const(FAlbums)) {
        const QString nt = NormalizeTitleKey(album->Title);
        // Keys of one or two characters would be found inside almost any folder name. The index is
        // built before the loop below, so albums created there do not become candidates for
        // containment.
        if (nt.size() > 2)
            cdIndex << TCdIndexItem{nt, NormalizeArtistKey(album->Artist), album};
    }

    for (const TPendingGroup &g : std::as_const(groups)) {
        THitbaseAlbum *album = g.Flat ? nullptr : folderAlbums.value(g.Folder);
        if (!album) {
            QString fa, falb;
            int fyear = 0;
            bool dated = false, many = false;
            if (!g.Flat) {
                const THbFolderName folder =
                    ParseFolderName(ParentFolderName(g.Items.first().Path));
                fa = folder.Artist;
                falb = folder.Album;
                fyear = folder.Year;
                dated = folder.Dated;
                // With 20 or more such sibling folders, an "Artist - Album" folder name is trusted
                // even without a year.
                many = parentCounts.value(parentOf(g.Folder)) >= 20;
            }
            // Exact keys are tried before the fuzzy search: first the names from the path levels,
            // then those read out of the folder name itself.
            album = byKey.value(AlbumKey(g.FolderArtist, g.FolderAlbum));
            if (!album && !falb.isEmpty())
                album = byKey.value(AlbumKey(fa, falb));
            if (!album) {
                const QString nt = NormalizeKey(g.FolderAlbum);
                const QString na = NormalizeArtistKey(g.FolderArtist);
                const TCdIndexItem *best = nullptr;
                qsizetype bestLen = 0;
                bool bestArtist = false;
                for (const TCdIndexItem &item : std::as_const(cdIndex)) {
                    if (!occursIn(item.NormTitle, nt))
                        continue;
                    const bool artistMatch =
                        !item.NormArtist.isEmpty() &&
                        (occursIn(item.NormArtist, na) || occursIn(item.NormArtist, nt));
                    // An artist match beats any match without one; among equals the longer title
                    // wins, being the more specific.
                    if ((artistMatch && !bestArtist) ||
                        (artistMatch == bestArtist && item.NormTitle.size() > bestLen)) {
                        best = &item;
                        bestLen = item.NormTitle.size();
                        bestArtist = artistMatch;
                    }
                }
                // Without an artist match the title must make up at least half of the folder name.
                // "greatesthits" (12) in "queengreatesthits" (17) passes as 17 <= 24, while "live"
                // (4) in "liveatthemarquee" (16) fails.
                if (best && (bestArtist || nt.size() <= 2 * bestLen))
                    album = best->Album;
            }
            if (!album) {
                // The parsed folder name is used only if it was dated or has many siblings;
                // otherwise the path levels supply artist and album.
                if (!falb.isEmpty() && (dated || many))
                    album = GetOrCreateAlbum(fa, falb);
                else if (g.FolderAlbum.isEmpty())
                    album = GetOrCreateAlbum(g.FolderArtist, u"Unknown"_s);
                else
                    album = GetOrCreateAlbum(g.FolderArtist, StripLeadingYear(g.FolderAlbum));
                if (album->Year == 0)
                    album->Year = fyear >= 1 ? fyear : LeadingYear(g.FolderAlbum);
            }
            if (!g.Flat)
                folderAlbums.insert(g.Folder, album);
        }
        if (album->Year == 0)
            album->Year = LeadingYear(g.FolderAlbum);
        for (const TTrackRec &item : g.Items) {
            const THbTrackPath parsed = ParseTrackPath(item.Path);
            const int trackNo = parsed.TrackNo == 0 ? LeadingNumber(item.Path) : parsed.TrackNo;
            AddTrack(album, trackNo, item.Title.isEmpty() ? parsed.Title : item.Title, item.Path);
        }
    }

    for (THitbaseAlbum *album : std::as_const(FAlbums)) {
        if (!album->MediaType.isEmpty())
            continue;
        // Applies to albums that got no medium from a view: the title leads to an id and the id to
        // a name.
        const auto title = FTitleMedium.constFind(album->Title);
        if (title != FTitleMedium.cend() && FMediumMap.contains(title.value()))
            album->MediaType = FMediumMap.value(title.value());
    }

    for (THitbaseAlbum *album : std::as_const(FAlbums)) {
        QList<THitbaseTrack> &tracks = album->Tracks;
        for (qsizetype i = 0; i < tracks.size(); ++i)
            if (tracks[i].TrackNo == 0)
                tracks[i].TrackNo = qint32(100000 + i);
        std::stable_sort(tracks.begin(), tracks.end(), CompareTracks);
        for (THitbaseTrack &t : tracks)
            if (t.TrackNo > 99999)
                t.TrackNo = 0;
    }
}
