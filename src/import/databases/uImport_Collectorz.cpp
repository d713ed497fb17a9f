/*
 * Imports a Collectorz music collection by streaming its XML export. TChunkedMusicReader cuts the
 * decoded text into one "music" element at a time, CollectorzElementIsParseable screens each
 * piece, and only then is a small DOM tree built from it. The tree is read through helpers that
 * accept null nodes, so an absent element turns into empty text or a default rather than an error.
 * Import runs this path for two jobs: listing reports an id and a few display values per element,
 * while importing fills a TAlbumRelease and passes it on to the database. Both jobs take the id
 * from releaseId, which is how a listed release is found again when the file is read a second
 * time.
 */
#include "import/databases/uImport_Collectorz.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uStringUtils.h"
#include "import/databases/uImport_MCM.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Both tags are searched for as plain, case-sensitive text, so a start tag that carries attributes
// does not open an element. Their lengths, 7 and 8 characters, also drive the overlap arithmetic
// in ReadNextChunk.
const QString kStart = u"<music>"_s;
const QString kEnd = u"</music>"_s;

// Gives def for anything toInt rejects: empty text, "3.5", or a number outside the range of int.
int wholeNumber(const QString &text, int def)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : def;
}

// Flags are held in the attribute "boolvalue", not in the element's text. A missing element or
// attribute reads as false.
bool boolValue(const QDomElement &music, const QString &name)
{
    return ChildAttr(music, name, u"boolvalue"_s) == u"1"_s;
}

// An element with neither id yields empty text. The listing and the import must both use this
// function, because the selected ids are compared with its result.
QString releaseId(const QDomElement &music)
{
    const QString id = ChildText(music, u"id"_s);
    return id.isEmpty() ? ChildText(music, u"bpalbumid"_s) : id;
}

// Collects direct children only, in document order; a null node gives an empty list, so callers
// can pass a FindChild result unchecked.
QList<QDomElement> children(const QDomElement &node, const QString &name)
{
    QList<QDomElement> list;
    for (QDomElement e = node.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        list << e;
    return list;
}

// Walks all child elements instead of using children(), because the tag name is compared without
// regard to case. A musician's credit comes from the instrument, any other entry's from its role;
// an entry without a person is dropped, while one without a credit text is kept.
void addCredits(QList<TAlbumCredit> &credits, const QDomElement &container, const QString &name)
{
    for (QDomElement e = container.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString musician = PathText(e, u"person/displayname"_s);
        const QString credit = name == u"musician"_s ? PathText(e, u"instrument/displayname"_s)
                                                     : ChildText(e, u"role"_s);
        if (!musician.isEmpty())
            credits << TAlbumCredit(musician, credit);
    }
}

void addAllCredits(QList<TAlbumCredit> &credits, const QDomElement &owner)
{
    addCredits(credits, FindChild(owner, u"musicians"_s), u"musician"_s);
    addCredits(credits, FindChild(owner, u"credits"_s), u"credit"_s);
}

// Sets only the fields that both track layouts name alike. Number and duration are left to
// fillTracks, since their element names differ between the layouts.
TAlbumTrack trackFrom(const QDomElement &t, int discNo)
{
    TAlbumTrack track;
    track.TrackName = ChildText(t, u"title"_s);
    track.DiscNo = discNo;
    track.TrackArtist = ChildPathText(t, u"artists"_s, u"artist"_s, u"displayname"_s);
    track.TrackGenre = ChildPathText(t, u"genres"_s, u"genre"_s, u"displayname"_s);
    track.IsLive = boolValue(t, u"live"_s);
    track.Composer = ChildPathText(t, u"composers"_s, u"composer"_s, u"displayname"_s);
    track.Conductor = ChildPathText(t, u"conductors"_s, u"conductor"_s, u"displayname"_s);
    track.Orchestra = ChildPathText(t, u"orchestras"_s, u"orchestra"_s, u"displayname"_s);
    track.Chorus = ChildPathText(t, u"choruses"_s, u"chorus"_s, u"displayname"_s);
    addAllCredits(track.Credits, t);
    return track;
}

// Reads two layouts in turn and appends what each holds: nested "detail" elements told apart by
// their "type" attribute, then "discs/disc/tracks/track". Here terminated is called without a test
// for an empty function, so the caller must pass a callable one. A stop leaves the tracks gathered
// so far in the release.
void fillTracks(TAlbumRelease &release, const QDomElement &music,
                const std::function<bool()> &terminated)
{
    for (const QDomElement &disc : children(FindChild(music, u"details"_s), u"detail"_s)) {
        if (disc.attribute(u"type"_s) != u"disc"_s)
            continue;
        const int discNo = wholeNumber(ChildText(disc, u"index"_s), 1);
        for (const QDomElement &t : children(FindChild(disc, u"details"_s), u"detail"_s)) {
            if (terminated())
                return;
            if (t.attribute(u"type"_s) != u"track"_s)
                continue;
            TAlbumTrack track = trackFrom(t, discNo);
            track.TrackNo = wholeNumber(ChildText(t, u"index"_s), 0);
            track.DurationSec = wholeNumber(ChildText(t, u"lengthsecs"_s), 0);
            track.Filepath = ChildText(t, u"audiofile"_s);
            track.Bitrate = wholeNumber(ChildText(t, u"bitrate"_s), 0);
            release.Tracks << track;
        }
    }
    // A disc without a readable index is numbered by its place in the list: the second such disc
    // becomes disc 2.
    int ordinal = 0;
    for (const QDomElement &disc : children(FindChild(music, u"discs"_s), u"disc"_s)) {
        ++ordinal;
        const int discNo = wholeNumber(ChildText(disc, u"index"_s), ordinal);
        for (const QDomElement &t : children(FindChild(disc, u"tracks"_s), u"track"_s)) {
            if (terminated())
                return;
            TAlbumTrack track = trackFrom(t, discNo);
            bool ok = false;
            track.TrackNo = ChildText(t, u"position"_s).toInt(&ok);
            // The flag is tested rather than the value, because toInt also returns 0 on failure. A
            // position such as "A1" therefore falls back to the index, and to 0 when that does not
            // read either.
            if (!ok)
                track.TrackNo = wholeNumber(ChildText(t, u"index"_s), 0);
            track.DurationSec = wholeNumber(ChildText(t, u"length"_s), 0);
            release.Tracks << track;
        }
    }
}

// The result says whether a download is still needed, not whether a picture was added. A web
// address is stored as a picture with only its URL and gives true; a local file is loaded here at
// once and gives false, as do empty and refused values.
bool addCover(TAlbumRelease &release, const QString &value, TCoverPictureType type,
              const QString &xmlFolder)
{
    if (value.isEmpty())
        return false;
    if (value.startsWith(u"http://"_s, Qt::CaseInsensitive) ||
        value.startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        release.addPicture(std::make_unique<TCoverPicture>(type, value));
        return true;
    }
    QString path = value;
    // xmlFolder ends in "/", so with the folder "/data/" the value "%RelativePath%Images\1.jpg"
    // becomes "/data/Images\1.jpg" and, after the separator step below, "/data/Images/1.jpg". The
    // folder check has to come after both steps, so that it judges the very path that will be
    // opened.
    path.replace(u"%RelativePath%"_s, xmlFolder, Qt::CaseInsensitive);
    // Exports made on Windows separate folders with "\"; a name that holds one itself is
    // kept when that file exists.
    if (path.contains(u'\\') && !QFileInfo::exists(path))
        path.replace(u'\\', u'/');
    // The export names pictures beside it; a path that leads elsewhere is not read.
    if (!IsPathInsideFolder(path, xmlFolder)) {
        ReportSkippedImportItem(path, u"the picture lies outside the export's folder"_s);
        return false;
    }
    AddPictureFromFile(release, path, type);
    return false;
}

// Covers the same two layouts as fillTracks but counts nodes directly, so that listing a large
// export builds no track objects.
int trackCountOf(const QDomElement &music)
{
    int count = 0;
    for (const QDomElement &disc : children(FindChild(music, u"details"_s), u"detail"_s))
        if (disc.attribute(u"type"_s) == u"disc"_s)
            count += int(FindChild(disc, u"details"_s).childNodes().size());
    for (const QDomElement &disc : children(FindChild(music, u"discs"_s), u"disc"_s))
        count += int(FindChild(disc, u"tracks"_s).childNodes().size());
    return count;
}

} // namespace

bool CollectorzElementIsParseable(const QString &XML, const std::function<bool()> &terminated,
                                  QString *why)
{
    // The document parser's cost grows with the square of the nesting; a release is a few
    // levels deep, so a deep one is refused after one linear pass.
    QXmlStreamReader reader(XML);
    // Counts the elements open at the moment. The short circuit in the test below raises it for
    // start tags alone, and the first start tag that takes it past the limit ends the pass.
    int depth = 0;
    qint64 tokens = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxCollectorzDepth) {
            if (why)
                *why = u"the element is nested more than %1 levels deep"_s.arg(MaxCollectorzDepth);
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
        // The stop request is polled once per 4096 tokens, which keeps the check cheap while a
        // huge element can still be interrupted. An empty terminated is allowed here.
        if (++tokens % 4096 == 0 && terminated && terminated()) {
            if (why)
                *why = u"stopped"_s;
            return false;
        }
    }
    // atEnd also becomes true on a syntax error, so leaving the loop does not yet mean that the
    // element is well-formed.
    if (reader.hasError()) {
        if (why)
            *why = reader.errorString();
        return false;
    }
    return true;
}

// ---- TChunkedMusicReader ----

TChunkedMusicReader::TChunkedMusicReader(const QString &FilePath, qint64 MaxElementChars)
    : FFile(FilePath), FDecoder(QStringDecoder::Utf8),
      FMaxElementChars(qMax<qint64>(MaxElementChars, kEnd.size() * 2))
{
    // The limit set above is never below 16 characters, twice the length of the end tag, however
    // small the argument.
    QString why;
    if (!OpenRegularFile(FFile, FilePath, &why))
        throw std::runtime_error(
            u"Cannot open file \"%1\": %2"_s.arg(QDir::toNativeSeparators(FilePath), why)
                .toStdString());
    // The size is taken once, and Progress measures against this value from then on.
    FFileSize = FFile.size();
    FReadBuf.resize(BufferChars);
}

// Appends one block of decoded text to FPending. A read error gives false just like the end of the
// file, so the caller sees both as the end of input.
bool TChunkedMusicReader::FillBuffer()
{
    if (FFile.atEnd())
        return false;
    const qint64 got = FFile.read(FReadBuf.data(), BufferChars);
    if (got <= 0)
        return false;
    // The decoder keeps its state between calls, so a UTF-8 character split across two blocks is
    // completed by the next one. Decoding each block with a new decoder would damage such
    // characters.
    FPending += FDecoder.decode(QByteArrayView(FReadBuf.constData(), got));
    FPeakPending = qMax<qint64>(FPeakPending, FPending.size());
    return true;
}

// Alternates between searching FPending and refilling it. Text before a start tag is discarded,
// and text after a returned element stays in FPending for the next call, so several small elements
// can come out of one block.
bool TChunkedMusicReader::ReadNextChunk(QString &XML)
{
    // Where the search for the end tag goes on, so that a long element is scanned once.
    qsizetype endFrom = kStart.size();
    for (;;) {
        const qsizetype start = FPending.indexOf(kStart);
        if (start >= 0) {
            if (start > 0) {
                FPending.remove(0, start);
                // Removing text shifts every position, so the saved search offset no longer holds
                // and starts again just behind the start tag.
                endFrom = kStart.size();
            }
            const qsizetype end = FPending.indexOf(kEnd, endFrom);
            if (end >= 0) {
                XML = FPending.left(end + kEnd.size());
                FPending.remove(0, end + kEnd.size());
                return true;
            }
            // Tested only after the end tag was not found, so an element whose end has already
            // arrived is returned even if it is slightly over the limit.
            if (FPending.size() > FMaxElementChars) {
                // Too large to be a release: drop its start tag and look for the next one.
                ++FDropped;
                FPending.remove(0, kStart.size());
                endFrom = kStart.size();
                continue;
            }
            // Steps back 7 characters, one less than the end tag, in case the tag is cut by the
            // block border. With 100 characters pending the next search starts at 93, which still
            // finds a tag whose first 7 characters have arrived. The lower bound keeps the search
            // behind the start tag.
            endFrom = qMax<qsizetype>(kStart.size(), FPending.size() - kEnd.size() + 1);
        } else if (FPending.size() > 7) {
            // No start tag is present, so only the last 6 characters can matter: they may be the
            // beginning of a 7-character "<music>" that the next block completes.
            FPending = FPending.right(6);
        }
        if (!FillBuffer()) {
            // A start tag still pending at the end of input means its end tag never came. Import
            // uses this to report the cut-off element.
            FEndedInside = start >= 0;
            XML.clear();
            return false;
        }
    }
}

// Measures bytes read from disk, so it runs ahead of the elements returned by up to the text still
// pending. An empty file gives 0 instead of a division by zero.
double TChunkedMusicReader::Progress() const
{
    if (FFileSize <= 0)
        return 0.0;
    return qBound(0.0, double(FFile.pos()) / double(FFileSize), 1.0);
}

// ---- XML routines ----

QDomElement FindChild(const QDomElement &node, const QString &name)
{
    return node.isNull() ? QDomElement() : node.firstChildElement(name);
}

// QDomElement::text joins the text of all nested elements, so this is meant for leaf elements; a
// missing child and an empty one both give empty text.
QString ChildText(const QDomElement &node, const QString &name)
{
    const QDomElement child = FindChild(node, name);
    return child.isNull() ? QString() : TrimLow(child.text());
}

// Follows the first matching child at each step and does not go back to try a later sibling. For
// "person/displayname" only the first "person" is looked into.
QString PathText(const QDomElement &node, const QString &path)
{
    QDomElement e = node;
    for (const QString &name : path.split(u'/')) {
        e = FindChild(e, name);
        if (e.isNull())
            return QString();
    }
    return TrimLow(e.text());
}

QString ChildAttr(const QDomElement &node, const QString &name, const QString &attribute)
{
    const QDomElement child = FindChild(node, name);
    return child.isNull() ? QString() : child.attribute(attribute);
}

// Of a list such as artists/artist only the first entry is used.
QString ChildPathText(const QDomElement &node, const QString &a, const QString &b, const QString &c)
{
    return ChildText(FindChild(FindChild(node, a), b), c);
}

QDateTime ParseUSDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime();
    // A format must match the whole text, so the order is harmless: "3/4/2021 5:06 PM" fails the
    // two 24-hour formats and the one with seconds, and the last reads it as 17:06. The C locale
    // keeps the result independent of the user's settings. A bare date is taken as midnight.
    for (const char *format :
         {"M/d/yyyy h:mm:ss", "M/d/yyyy h:mm", "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP"}) {
        const QDateTime dt = QLocale::c().toDateTime(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    const QDate date = QLocale::c().toDate(t, u"M/d/yyyy"_s);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

QString DiscogsIDFromURL(const QString &url)
{
    const qsizetype at = url.indexOf(u"/release/"_s);
    if (at < 0)
        return QString();
    // 9 is the length of "/release/". From "/release/12345-Name" the loop stops at the hyphen and
    // "12345" is returned; without digits the result is empty.
    qsizetype end = at + 9;
    while (end < url.size() && url.at(end) >= u'0' && url.at(end) <= u'9')
        ++end;
    return url.mid(at + 9, end - at - 9);
}

// Copies the fields first, then loads the pictures, and adds credits and tracks last. Most texts
// are written even when empty, whereas dates, the release year and the rating are set only when
// they hold a usable value. As in fillTracks, terminated must be callable.
void FillCollectorzRelease(TAlbumRelease &r, const QDomElement &m, const QString &xmlFolder,
                           const std::function<bool()> &terminated)
{
    const auto text = [&](const char *key, const QString &value) {
        r.setItems2(QLatin1String(key), value);
    };
    const auto display = [&](const char *path) {
        return PathText(m, QLatin1String(path) + u"/displayname"_s);
    };
    // An unreadable date leaves the field untouched rather than storing an invalid one.
    const auto date = [&](const char *key, const char *path) {
        const QDateTime value = ParseUSDate(PathText(m, QLatin1String(path)));
        if (value.isValid())
            r.setItems2(QLatin1String(key), value);
    };

    text("Artist", ChildPathText(m, u"artists"_s, u"artist"_s, u"displayname"_s));
    const QString title = ChildText(m, u"title"_s);
    text("ReleaseName", title.isEmpty() ? u"Release"_s : title);
    const int year = wholeNumber(display("releasedate/year"), 0);
    if (year > 0)
        r.setItems2(u"ReleaseYear"_s, year);
    date("ReleaseDate", "releasedate/date");
    // The original release date appears under two element names; the second is tried only when the
    // first gives nothing. Unlike ReleaseYear, the year is stored as 0 when neither reads.
    QString orig = display("origreleasedate/year");
    if (orig.isEmpty())
        orig = display("originalreleasedate/year");
    r.setItems2(u"OriginalReleaseYear"_s, wholeNumber(orig, 0));
    QDateTime origDate = ParseUSDate(PathText(m, u"origreleasedate/date"_s));
    if (!origDate.isValid())
        origDate = ParseUSDate(PathText(m, u"originalreleasedate/date"_s));
    if (origDate.isValid())
        r.setItems2(u"OriginalReleaseDate"_s, origDate);
    text("MediaType", display("format"));
    text("Genre", ChildPathText(m, u"genres"_s, u"genre"_s, u"displayname"_s));
    text("Label", display("label"));
    text("CatalogNo", ChildText(m, u"labelnumber"_s));
    text("Spars", display("spars"));
    text("Channels", ChildPathText(m, u"sounds"_s, u"sound"_s, u"displayname"_s));
    text("Packaging", display("packaging"));
    r.setItems2(u"IsRare"_s, boolValue(m, u"rare"_s));
    r.setItems2(u"IsLive"_s, boolValue(m, u"live"_s));
    r.setItems2(u"IsCompilation"_s, boolValue(m, u"compilation"_s));
    text("Status", ChildText(m, u"collectionstatus"_s));
    text("Barcode", ChildText(m, u"upc"_s));
    r.setItems2(u"Quantity"_s, wholeNumber(ChildText(m, u"quantity"_s), 1));
    text("Comments", ChildText(m, u"notes"_s));
    QString rating = ChildText(m, u"rating"_s);
    if (rating.isEmpty())
        rating = ChildText(m, u"myrating"_s);
    // Integer division halves the rating: 10 gives 5 stars, 7 gives 3, and 1 gives 0, which leaves
    // the rating unset.
    const int stars = wholeNumber(rating, 0) / 2;
    if (stars > 0)
        r.setItems2(u"Rating_Calc"_s, stars);
    text("Location", display("location"));
    text("PurchaseStore", display("store"));
    r.setItems2(u"CountryCode"_s, NormalizeReleaseCountry(display("country")));
    text("Condition", display("condition"));
    text("ConditionMedia", display("mediacondition"));
    text("Composer", ChildPathText(m, u"composers"_s, u"composer"_s, u"displayname"_s));
    text("Conductor", ChildPathText(m, u"conductors"_s, u"conductor"_s, u"displayname"_s));
    text("Orchestra", ChildPathText(m, u"orchestras"_s, u"orchestra"_s, u"displayname"_s));
    text("Chorus", ChildPathText(m, u"choruses"_s, u"chorus"_s, u"displayname"_s));
    text("MediaColor", ChildText(m, u"vinylcolor"_s));
    // The stated number of discs wins; the lists are counted only when it is absent, unreadable or
    // 0.
    int discCount = wholeNumber(ChildText(m, u"nrdiscs"_s), 0);
    if (discCount == 0)
        discCount = int(children(FindChild(m, u"discs"_s), u"disc"_s).size());
    // The "details" layout lists its discs as details of the type "disc".
    if (discCount == 0)
        for (const QDomElement &disc : children(FindChild(m, u"details"_s), u"detail"_s))
            discCount += disc.attribute(u"type"_s) == u"disc"_s;
    r.setItems2(u"DiscCount"_s, discCount);
    r.setItems2(u"No"_s, wholeNumber(ChildText(m, u"index"_s), 0));
    bool priceOk = false;
    // The price is parsed with the default locale's number format, unlike the dates, which use the
    // C locale. Text that does not parse is stored as 0.
    const double price = QLocale().toDouble(ChildText(m, u"price"_s), &priceOk);
    r.setItems2(u"Price"_s, priceOk ? price : 0.0);
    r.setItems2(u"DataProvider"_s, u"Collectorz"_s);
    date("LastModified", "lastmodified/date");
    date("DateAdded", "dateadded/date");
    date("DatePurchased", "purchasedate/date");
    // Only the first link described as "Discogs" counts: the loop ends there even when its address
    // is empty.
    for (QDomElement link = FindChild(m, u"links"_s).firstChildElement(); !link.isNull();
         link = link.nextSiblingElement()) {
        if (ChildText(link, u"description"_s).compare(u"Discogs"_s, Qt::CaseInsensitive) != 0)
            continue;
        const QString url = ChildText(link, u"url"_s);
        if (!url.isEmpty()) {
            r.setItems2(u"Link"_s, url);
            r.setItems2(u"DiscogsID"_s, DiscogsIDFromURL(url));
        }
        break;
    }

    bool downloadFront = false, downloadBack = false;
    QString front = ChildText(m, u"coverfrontlarge"_s);
    if (front.isEmpty())
        front = ChildText(m, u"coverfront"_s);
    QString back = ChildText(m, u"coverbacklarge"_s);
    if (back.isEmpty())
        back = ChildText(m, u"coverback"_s);
    downloadFront = addCover(r, front, cptFrontLarge, xmlFolder);
    downloadBack = addCover(r, back, cptBackLarge, xmlFolder);
    // Only covers given as web addresses reach this point, and one call fetches whichever of the
    // two are needed.
    if (downloadFront || downloadBack) {
        TCoverPictureTypes download;
        if (downloadFront && downloadBack)
            download = {cptFrontLarge, cptBackLarge};
        else
            download = {downloadFront ? cptFrontLarge : cptBackLarge};
        r.DownloadAllPics(download);
        // Goes backwards so that erasing an entry does not shift those still to be visited.
        // Entries with a URL but no usable image are downloads that failed; pictures without a URL
        // are left alone.
        for (auto i = r.Pictures.size(); i-- > 0;) {
            const TCoverPicture &p = *r.Pictures.at(i);
            if (!p.URL.isEmpty() && (!p.hasGraphic() || p.width() <= 0 || p.height() <= 0))
                r.Pictures.erase(r.Pictures.begin() + qsizetype(i));
        }
    }
    // Has to follow the download and the clean-up, since the large covers are the source of the
    // thumbnails.
    DeriveThumbnail(r, cptFrontLarge, cptFrontThumb);
    DeriveThumbnail(r, cptBackLarge, cptBackThumb);

    addAllCredits(r.Credits, m);
    fillTracks(r, m, terminated);
}

// ---- the importer ----

TZRVImporterClass TZRVImporter_Collectorz_Chunked::Describe(TZRVImporterClass c)
{
    return DescribeImporterByKeys<TZRVImporter_Collectorz_Chunked>(
        c, u"Collectorz"_s, u"Collectorz XML File (*.xml)|*.xml|All files (*.*)|*.*"_s);
}

void TZRVImporter_Collectorz_Chunked::Import()
{
    TChunkedMusicReader reader(InputPath);
    // The trailing slash is needed because addCover puts this text directly in place of the
    // placeholder.
    const QString xmlFolder = QFileInfo(InputPath).absolutePath() + u'/';
    const auto terminated = [this] { return Terminated(); };
    int elements = 0;
    qint64 dropped = 0;
    // Elements the reader dropped for their size are named in the summary, in file order.
    const auto reportDropped = [&] {
        // Brings the local count up to the reader's. Each dropped element also uses up a number:
        // if two are dropped before one is returned, they are reported as 1 and 2 and the returned
        // one becomes 3.
        for (; dropped < reader.DroppedElements(); ++dropped)
            DoOnItemSkipped(
                u"music element %1"_s.arg(++elements),
                u"the element is larger than %1 characters"_s.arg(reader.MaxElementChars()));
    };
    // False ends the caller's loop, while true with a null music means that this element is to be
    // passed over. Dropped elements are reported before anything else, so that the numbering is
    // right for the messages that follow.
    const auto nextElement = [&](QDomElement &music, QDomDocument &doc, QString &chunk) {
        const bool read = reader.ReadNextChunk(chunk);
        reportDropped();
        if (!read) {
            if (reader.EndedInsideElement() && !Terminated())
                DoOnItemSkipped(u"music element %1"_s.arg(elements + 1),
                                u"the file ends before the element does"_s);
            return false;
        }
        if (Terminated())
            return false;
        ++elements;
        doc = QDomDocument();
        QString why;
        if (!CollectorzElementIsParseable(chunk, terminated, &why)) {
            // After a stop the reason is only "stopped", which says nothing about the element, so
            // it is not reported as skipped.
            if (!Terminated())
                DoOnItemSkipped(u"music element %1"_s.arg(elements), why);
            music = QDomElement();
            return !Terminated();
        }
        music = doc.setContent(chunk) ? doc.documentElement() : QDomElement();
        return true;
    };
    QString chunk;
    QDomDocument doc;
    QDomElement music;

    if (JobType == ijtGetReleasesList) {
        int releases = 0;
        while (nextElement(music, doc, chunk)) {
            if (music.isNull())
                continue;
            const int tracks = trackCountOf(music);
            DoOnReleaseFound(QVariant(releaseId(music)),
                             ChildPathText(music, u"artists"_s, u"artist"_s, u"displayname"_s),
                             ChildText(music, u"title"_s),
                             PathText(music, u"releasedate/year/displayname"_s), tracks);
            ++releases;
            // The number of elements is unknown while streaming, so progress follows the share of
            // the file read.
            DoOnProgress(ClampProgress(qint64(std::nearbyint(reader.Progress() * 100)), 100), 100,
                         true, QString());
        }
        return DoOnImportDone(releases, 0);
    }
    if (JobType != ijtImport)
        return;

    // Without selected ids the total is unknown, and 100 serves as a nominal one.
    const int total = IDsArray.isEmpty() ? 100 : int(IDsArray.size());
    int handled = 0;
    while (nextElement(music, doc, chunk)) {
        if (music.isNull())
            continue;
        try {
            // An empty selection means that every release is imported.
            if (!IDsArray.isEmpty() && !IDsArray.contains(QVariant(releaseId(music))))
                continue;
            TAlbumRelease release;
            FillCollectorzRelease(release, music, xmlFolder, terminated);
            // A release that could not be stored is counted and reported by the base.
            SyncAddAlbumReleaseToDB(&release, false);
            ++handled;
            DoOnProgress(ClampProgress(handled, total), total, true,
                         release.Items2(u"Artist"_s).toString() + u" - "_s +
                             release.Items2(u"ReleaseName"_s).toString());
        } catch (const std::exception &e) {
            // A broken element is passed over; the import goes on.
            DoOnItemSkipped(u"music element %1"_s.arg(elements), QString::fromUtf8(e.what()));
        }
    }
    // The totals come from the base's counts of what was written, not from handled, which also
    // includes releases that could not be stored.
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
