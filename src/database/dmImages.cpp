/*
 * Serves the picture and country data of the database: it normalises country names to codes,
 * checks and re-encodes pictures, makes thumbnails and draws the blank disc. A thumbnail made by
 * CheckPicture can be stored with KeepThumbnailMadeAhead, and MakeThumbnail then takes it from the
 * store instead of decoding the same bytes again. The store and the blank disc are shared state,
 * each behind its own mutex. Most failures come back as a null QVariant or an empty byte array,
 * not as exceptions.
 */
#include "database/dmImages.h"

#include "core/uStringUtils.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uObjs.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

// Null until the blank disc has been drawn; GetBlankCDPicture tests for that.
QVariant BlankCDPictureValue;

namespace {

// The name is UTF-8, as the escapes in "C\xC3\xB4te d'Ivoire" show, so CountryList converts it
// with fromUtf8 while the code is plain Latin-1.
struct CountryEntry {
    const char *code;
    const char *name;
};

// The order here does not matter for lookups, which go through the list sorted by name. Codes need
// not have two letters: Scotland is "S".
const CountryEntry kCountries[] = {
    {"AD", "Andorra"},
    {"AE", "United Arab Emirates"},
    {"AF", "Afghanistan"},
    {"AG", "Antigua and Barbuda"},
    {"AI", "Anguilla"},
    {"AL", "Albania"},
    {"AM", "Armenia"},
    {"AO", "Angola"},
    {"AR", "Argentina"},
    {"AS", "American Samoa"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"AW", "Aruba"},
    {"AX", "\xC3\x85land Islands"},
    {"AZ", "Azerbaijan"},
    {"BA", "Bosnia and Herzegovina"},
    {"BB", "Barbados"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BF", "Burkina Faso"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BI", "Burundi"},
    {"BJ", "Benin"},
    {"BM", "Bermuda"},
    {"BN", "Brunei Darussalam"},
    {"BO", "Bolivia"},
    {"BR", "Brazil"},
    {"BS", "Bahamas"},
    {"BT", "Bhutan"},
    {"BV", "Bouvet Island"},
    {"BW", "Botswana"},
    {"BY", "Belarus"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CD", "Congo, The Democratic Republic of the"},
    {"CF", "Central African Republic"},
    {"CG", "Congo"},
    {"CH", "Switzerland"},
    {"CI", "C\xC3\xB4te d'Ivoire"},
    {"CK", "Cook Islands"},
    {"CL", "Chile"},
    {"CM", "Cameroon"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CU", "Cuba"},
    {"CV", "Cape Verde"},
    {"CX", "Christmas Island"},
    {"CY", "Cyprus"},
    {"CZ", "Czech Republic"},
    {"DE", "Germany"},
    {"DJ", "Djibouti"},
    {"DK", "Denmark"},
    {"DM", "Dominica"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"EH", "Western Sahara"},
    {"ER", "Eritrea"},
    {"ES", "Spain"},
    {"ET", "Ethiopia"},
    {"FI", "Finland"},
    {"FJ", "Fiji"},
    {"FK", "Falkland Islands (Malvinas)"},
    {"FM", "Micronesia, Federated States of"},
    {"FO", "Faroe Islands"},
    {"FR", "France"},
    {"GA", "Gabon"},
    {"GB", "United Kingdom"},
    {"GD", "Grenada"},
    {"GE", "Georgia"},
    {"GF", "French Guiana"},
    {"GG", "Guernsey"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GL", "Greenland"},
    {"GM", "Gambia"},
    {"GN", "Guinea"},
    {"GP", "Guadeloupe"},
    {"GQ", "Equatorial Guinea"},
    {"GR", "Greece"},
    {"GS", "South Georgia and the South Sandwich Islands"},
    {"GT", "Guatemala"},
    {"GU", "Guam"},
    {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"},
    {"HK", "Hong Kong"},
    {"HM", "Heard Island and McDonald Islands"},
    {"HN", "Honduras"},
    {"HR", "Croatia"},
    {"HT", "Haiti"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IM", "Isle of Man"},
    {"IN", "India"},
    {"IO", "British Indian Ocean Territory"},
    {"IQ", "Iraq"},
    {"IR", "Iran, Islamic Republic of"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JE", "Jersey"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KE", "Kenya"},
    {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"},
    {"KI", "Kiribati"},
    {"KM", "Comoros"},
    {"KN", "Saint Kitts and Nevis"},
    {"KP", "Korea, Democratic People's Republic of"},
    {"KR", "Korea, Republic of"},
    {"KW", "Kuwait"},
    {"KY", "Cayman Islands"},
    {"KZ", "Kazakhstan"},
    {"LA", "Lao People's Democratic Republic"},
    {"LB", "Lebanon"},
    {"LC", "Saint Lucia"},
    {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"},
    {"LR", "Liberia"},
    {"LS", "Lesotho"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MD", "Moldova, Republic of"},
    {"ME", "Montenegro"},
    {"MG", "Madagascar"},
    {"MH", "Marshall Islands"},
    {"MK", "Macedonia"},
    {"ML", "Mali"},
    {"MM", "Myanmar"},
    {"MN", "Mongolia"},
    {"MO", "Macao"},
    {"MP", "Northern Mariana Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MS", "Montserrat"},
    {"MT", "Malta"},
    {"MU", "Mauritius"},
    {"MV", "Maldives"},
    {"MW", "Malawi"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"MZ", "Mozambique"},
    {"NA", "Namibia"},
    {"NC", "New Caledonia"},
    {"NE", "Niger"},
    {"NF", "Norfolk Island"},
    {"NG", "Nigeria"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NR", "Nauru"},
    {"NU", "Niue"},
    {"NZ", "New Zealand"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PF", "French Polynesia"},
    {"PG", "Papua New Guinea"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PM", "Saint Pierre and Miquelon"},
    {"PN", "Pitcairn"},
    {"PR", "Puerto Rico"},
    {"PS", "Palestine"},
    {"PT", "Portugal"},
    {"PW", "Palau"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RE", "R\xC3\xA9union"},
    {"RO", "Romania"},
    {"RS", "Serbia"},
    {"RU", "Russian Federation"},
    {"RW", "Rwanda"},
    {"SA", "Saudi Arabia"},
    {"SB", "Solomon Islands"},
    {"SC", "Seychelles"},
    {"SD", "Sudan"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SH", "Saint Helena"},
    {"SI", "Slovenia"},
    {"SJ", "Svalbard and Jan Mayen"},
    {"SK", "Slovakia"},
    {"SL", "Sierra Leone"},
    {"SM", "San Marino"},
    {"SN", "Senegal"},
    {"SO", "Somalia"},
    {"SR", "Suriname"},
    {"ST", "Sao Tome and Principe"},
    {"SV", "El Salvador"},
    {"SY", "Syrian Arab Republic"},
    {"SZ", "Swaziland"},
    {"TC", "Turks and Caicos Islands"},
    {"TD", "Chad"},
    {"TF", "French Southern Territories"},
    {"TG", "Togo"},
    {"TH", "Thailand"},
    {"TJ", "Tajikistan"},
    {"TK", "Tokelau"},
    {"TL", "Timor-Leste"},
    {"TM", "Turkmenistan"},
    {"TN", "Tunisia"},
    {"TO", "Tonga"},
    {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"},
    {"TV", "Tuvalu"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania, United Republic of"},
    {"UA", "Ukraine"},
    {"UG", "Uganda"},
    {"UM", "United States Minor Outlying Islands"},
    {"US", "United States"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VA", "Holy See (Vatican City State)"},
    {"VC", "Saint Vincent and the Grenadines"},
    {"VE", "Venezuela"},
    {"VG", "Virgin Islands, British"},
    {"VI", "Virgin Islands, U.S."},
    {"VN", "Viet Nam"},
    {"VU", "Vanuatu"},
    {"WF", "Wallis and Futuna"},
    {"WS", "Samoa"},
    {"YE", "Yemen"},
    {"YT", "Mayotte"},
    {"ZA", "South Africa"},
    {"ZM", "Zambia"},
    {"ZW", "Zimbabwe"},
    // Codes of regions and former states that releases are credited to.
    {"AN", "Netherlands Antilles"},
    {"CS", "Serbia and Montenegro"},
    {"CT", "Catalonia"},
    {"EN", "England"},
    {"EU", "European Union"},
    {"S", "Scotland"},
    {"WA", "Wales"},
    {"N", "Northern Ireland"},
};

// The image bytes in a format Qt can also write; empty when it cannot.
QByteArray saveImage(const QImage &image, const QByteArray &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A picture Qt cannot write back in its own format (GIF) is kept as PNG
    // rather than lost.
    const bool writable = QImageWriter::supportedImageFormats().contains(format.toLower());
    // A GIF is read but not written by Qt, so it is saved as PNG. An empty or unknown format name
    // ends as PNG too.
    QImageWriter writer(&buffer, writable ? format : QByteArray("png"));
    // Drops whatever was partly written, so callers need only test for empty bytes.
    if (!writer.write(image))
        return {};
    return bytes;
}

// Decodes bytes and tells their format; a null image when they do not decode.
QImage decodeImage(const QByteArray &bytes, QByteArray *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Pictures come from files and services: bound their decoded size.
    reader.setAllocationLimit(512);
    *format = reader.format();
    // The limit above is in megabytes; a picture that needs more memory gives a null image, just
    // like damaged bytes.
    return reader.read();
}

} // namespace

const QList<TCountry> &CountryList()
{
    // Built on the first call, which C++ makes safe across threads, and kept until the program
    // ends, so callers may hold on to the reference.
    static const QList<TCountry> list = [] {
        QList<TCountry> out;
        for (const CountryEntry &e : kCountries)
            out.append({QLatin1String(e.code), QString::fromUtf8(e.name)});
        // Sorted by name for display, not by code; the stable sort keeps table order for names
        // that compare equal.
        std::stable_sort(out.begin(), out.end(), [](const TCountry &a, const TCountry &b) {
            return CompareTextAscii(a.Name, b.Name) < 0;
        });
        return out;
    }();
    return list;
}

// Tries the common aliases first, then the exact code, then code or name without regard to case.
// The result is the table's own spelling: "germany" and "de" both give "DE". Empty or unknown text
// gives a null value.
QVariant NormalizeCountryCode(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QString lower = text.toLower();
    if (lower == QLatin1String("usa") || lower == QLatin1String("u.s.") ||
        lower == QLatin1String("u.s.a.") || lower == QLatin1String("united states"))
        return QStringLiteral("US");
    // "UK" is not a code in the table, so without this alias it would be unknown.
    if (lower == QLatin1String("uk") || lower == QLatin1String("u.k.") ||
        lower == QLatin1String("great britain"))
        return QStringLiteral("GB");
    const QList<TCountry> &list = CountryList();
    for (const TCountry &c : list)
        if (c.Code == text)
            return c.Code;
    // Code and name are tested together for each country, so the first match in name order wins.
    for (const TCountry &c : list)
        if (c.Code.compare(text, Qt::CaseInsensitive) == 0 ||
            c.Name.compare(text, Qt::CaseInsensitive) == 0)
            return c.Code;
    return {};
}

namespace {

// What MakeThumbnail's one decode found: whether the picture decoded, and the thumbnail.
struct ThumbnailRun {
    // Kept apart from the thumbnail, because a picture can decode and still give none when the
    // height is not positive or saving fails.
    bool decoded = false;
    QByteArray thumbnail; // empty when none was made
};

// Decodes the picture once and brings it to exactly `height` rows with the width in proportion;
// smaller pictures are enlarged. It touches no shared store, which is left to the callers.
ThumbnailRun makeThumbnail(const QByteArray &picture, int height)
{
    ThumbnailRun run;
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Pictures come from files and services: bound their decoded size.
    reader.setAllocationLimit(512);
    const QByteArray format = reader.format();
    // Comes from the header without decoding. Some formats cannot tell it, and then the decoded
    // image's own size is used below.
    const QSize full = reader.size();
    // A 600 x 400 picture at height 100 becomes 150 wide. A 1 x 1000 one would round to 0, and an
    // image of width 0 is null, hence the minimum of 1.
    const auto widthFor = [height](const QSize &size) {
        return std::max(1,
                        int(std::nearbyint(double(size.width()) * height / double(size.height()))));
    };
    // A large JPEG cover is decoded straight at the thumbnail's size: the decoder scales as
    // it reads, which spares most of the work of decoding the whole picture.
    if (format == "jpeg" && full.isValid() && height > 0 && full.height() > height)
        reader.setScaledSize(QSize(widthFor(full), height));
    QImage image = reader.read();
    // Set before the early return, so the caller learns that the picture decodes even when no
    // thumbnail can be made.
    run.decoded = !image.isNull();
    if (image.isNull() || image.height() <= 0 || height <= 0)
        return run;
    // The proportions come from the full size where it is known. A 3000 x 2000 JPEG at height 500
    // was already decoded at 750 x 500, equals the target and is not scaled a second time.
    const QSize target(widthFor(full.isValid() ? full : image.size()), height);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    run.thumbnail = saveImage(image, format);
    return run;
}

// Picture and height together are the key: a thumbnail made for another height must not be handed
// out.
struct MadeAhead {
    QByteArray picture;
    int height = 0;
    QByteArray thumbnail;
};

// A release's cover is written right after its check, so a few are plenty.
constexpr qsizetype MaxMadeAhead = 16;

// Both keeping and taking hold the mutex, so a picture may be checked on one thread and written on
// another.
struct MadeAheadStore {
    QMutex mutex;
    QList<MadeAhead> entries; // the oldest first
};

MadeAheadStore &madeAhead()
{
    static MadeAheadStore store;
    return store;
}

// Removes the entry it finds, so one kept thumbnail serves one call. No value means that nothing
// was kept and the caller must decode.
std::optional<QByteArray> takeMadeAhead(const QByteArray &picture, int height)
{
    MadeAheadStore &store = madeAhead();
    // Held over both search and removal, so two threads cannot take the same entry.
    const QMutexLocker lock(&store.mutex);
    for (qsizetype i = 0; i < store.entries.size(); ++i) {
        // Height and length are compared first, so the costly comparison of the bytes runs only
        // for likely matches.
        const MadeAhead &e = store.entries.at(i);
        // The same shared bytes are the same picture without comparing them.
        if (e.height == height && e.picture.size() == picture.size() &&
            (e.picture.constData() == picture.constData() || e.picture == picture))
            return store.entries.takeAt(i).thumbnail;
    }
    return std::nullopt;
}

} // namespace

// Null in, null out. A thumbnail kept ahead is used first; only without one is the picture decoded
// here, which for a large cover is the slow path.
QVariant MakeThumbnail(const QVariant &picture)
{
    if (IsNullValue(picture))
        return {};
    const QByteArray bytes = picture.toByteArray();
    // Read once, so that the lookup and the decode work with the same height.
    const int height = LargeHeight;
    if (std::optional<QByteArray> made = takeMadeAhead(bytes, height))
        return *made;
    const ThumbnailRun run = makeThumbnail(bytes, height);
    if (!run.decoded || height <= 0) {
        DebugLog(QStringLiteral("[Images] cannot decode a picture for its thumbnail"));
        return {};
    }
    // The picture decoded but its thumbnail could not be saved; the caller gets null, with no log
    // line.
    if (run.thumbnail.isEmpty())
        return {};
    return run.thumbnail;
}

// Tells whether the picture decodes, its format and full size, and makes its thumbnail on the way.
// The header decides the path: a JPEG of known size within the memory limit is judged by the one
// scaled decode, anything else is decoded whole and then once more for the thumbnail.
TPictureCheck CheckPicture(const QByteArray &bytes)
{
    TPictureCheck check;
    // Recorded with the result because KeepThumbnailMadeAhead stores it as part of the key, and
    // LargeHeight may differ by then.
    check.ThumbnailHeight = LargeHeight;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer);
    const QByteArray format = header.format();
    QSize size = header.size();
    // The header gives the size as stored, before any turn: 4000 x 3000 is seen as 3000 x 4000
    // after a quarter turn. The Rotate90 bit is also set in Rotate270 and in the mirrored quarter
    // turns, so one test covers them all.
    if (header.autoTransform() &&
        (header.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    // The scaled decode stands for the whole one only where the whole one would be given its
    // memory: a JPEG decodes into at most 4 bytes a pixel.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // A limit of 0 means none. At 512 MB, or 536,870,912 bytes, an 11000 x 12000 JPEG needs
    // 528,000,000 and passes, while 12000 x 12000 needs 576,000,000 and takes the whole decode.
    // The qint64 keeps the product from overflowing an int.
    const bool scaledDecodeTells = format == "jpeg" && size.isValid() &&
                                   (limit <= 0 || qint64(size.width()) * size.height() * 4 < limit);
    if (scaledDecodeTells) {
        const ThumbnailRun run = makeThumbnail(bytes, check.ThumbnailHeight);
        check.Decodes = run.decoded;
        if (run.decoded) {
            check.Format = format;
            // The header's size, since the image decoded on this path may be only as large as the
            // thumbnail.
            check.Size = size;
            if (!run.thumbnail.isEmpty())
                check.Thumbnail = run.thumbnail;
        }
        return check;
    }
    TCoverPicture whole;
    // Decoded at full size, so a picture too large for the memory limit is reported as not
    // decoding.
    check.Decodes = whole.loadFromBytes(bytes);
    if (check.Decodes) {
        check.Format = whole.format();
        check.Size = whole.image().size();
        const ThumbnailRun run = makeThumbnail(bytes, check.ThumbnailHeight);
        if (!run.thumbnail.isEmpty())
            check.Thumbnail = run.thumbnail;
    }
    return check;
}

// Meant to run between CheckPicture and MakeThumbnail with the same picture bytes; other bytes or
// another height simply miss. Without a picture or a thumbnail nothing is kept.
void KeepThumbnailMadeAhead(const QByteArray &picture, const TPictureCheck &check)
{
    if (picture.isEmpty() || IsNullValue(check.Thumbnail))
        return;
    MadeAheadStore &store = madeAhead();
    const QMutexLocker lock(&store.mutex);
    // The oldest entry makes room, so the store holds at most MaxMadeAhead. Losing an entry costs
    // only a fresh decode in MakeThumbnail.
    if (store.entries.size() >= MaxMadeAhead)
        store.entries.removeFirst();
    store.entries.append({picture, check.ThumbnailHeight, check.Thumbnail.toByteArray()});
}

// Returns the picture decoded and written anew, not the file's own bytes, so a GIF file comes back
// as PNG. Null when the file is missing, cannot be opened, does not decode or cannot be saved.
QVariant LoadImageFileAsBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray format;
    const QImage image = decodeImage(file.readAll(), &format);
    if (image.isNull())
        return {};
    const QByteArray bytes = saveImage(image, format);
    if (bytes.isEmpty())
        return {};
    return bytes;
}

// Takes no lock itself; GetBlankCDPicture calls it with its mutex held.
void InitBlankCDPicture()
{
    // A plain grey disc with a hole, drawn rather than shipped.
    QImage image(500, 500, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first; this also leaves the corners
    // around the disc see-through.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 150, 150), 4));
        p.setBrush(QColor(225, 225, 228));
        // Drawn from the outside in, as each circle covers the one before. The radius of 240 plus
        // half the pen's 4 reaches 242 from the centre at 250, leaving a margin of 8.
        p.drawEllipse(QPointF(250, 250), 240, 240);
        p.setBrush(QColor(200, 200, 205));
        p.drawEllipse(QPointF(250, 250), 80, 80);
        // The hole is painted white, not cut out, so it stays white on any background.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(250, 250), 22, 22);
    }
    BlankCDPictureValue = saveImage(image, "png");
}

const QVariant &GetBlankCDPicture()
{
    static QMutex mutex;
    // Covers both the test and the drawing, so threads that ask at the same time do not draw the
    // disc twice.
    const QMutexLocker lock(&mutex);
    if (BlankCDPictureValue.isNull())
        InitBlankCDPicture();
    return BlankCDPictureValue;
}
