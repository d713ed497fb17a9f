/*
 * Turns another cataloguer's XML export into releases. Import decodes the file, runs it through
 * the importer's stylesheet and walks the children of the resulting root; ReleaseFromImportXML
 * builds a release from one of them. A release is known by its position under that root: the
 * listing run reports the position and the import run looks for it in IDsArray, so both runs need
 * the same export and the same stylesheet. The Describe functions supply the wizard's texts and
 * the factory.
 */
#include "import/uImport_XML.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uStringUtils.h"
#include "core/uXMLUtils.h"
#include "import/databases/uImport_MCM.h"
#include "online/uAnswerConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// Text and comments between the elements are left out, so sizes and positions in the list count
// elements alone. A null node gives an empty list.
QList<QDomElement> childElements(const QDomNode &node)
{
    QList<QDomElement> list;
    for (QDomElement e = node.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list.append(e);
    return list;
}

bool isNamed(const QDomElement &e, const char *name)
{
    return e.tagName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString attr(const QDomElement &e, const char *name)
{
    return GetXMLAttr(e, QLatin1String(name), QString());
}

int attrInt(const QDomElement &e, const char *name, int def)
{
    return GetXMLAttrInt(e, QLatin1String(name), def);
}

// "h:m:s" as a fraction of a day; 0 when it does not read.
double durationFraction(const QString &text)
{
    // "3:30" gives 3 * 60 + 30 = 210 seconds, and 210 / 86400 is about 0.00243 of a day. A lone
    // number such as "210" has no colon and gives 0.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return 0;
    double seconds = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const double value = part.trimmed().toDouble(&ok);
        if (!ok || value < 0)
            return 0;
        // Each further part moves the sum up one unit, so two and three parts need no separate
        // cases: "1:02:03" goes 1, 62, 3723.
        seconds = seconds * 60 + value;
    }
    return seconds / 86400.0;
}

// The export's own bytes as text: a byte-order mark or the declared encoding decides.
QString decodeXMLFile(const QByteArray &bytes)
{
    // The mark is cut off, since the XML text must begin with the markup itself.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // UTF-16 has to be recognised before the search below, which reads one byte as one character
    // and would not find the declaration in it.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder::decoderForHtml(bytes);
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // Latin-1 maps every byte to a character, so the declaration can be searched before the
    // encoding is known.
    const auto match = declared.match(QString::fromLatin1(bytes.left(200)));
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    // Reached without a mark and with no declared encoding, or one the decoder does not know.
    // Bytes that are not valid UTF-8 become replacement characters rather than an error.
    return QString::fromUtf8(bytes);
}

// A refused picture is reported and the release goes on without it.
void addPicture(TAlbumRelease &release, const QString &path, TCoverPictureType type,
                const QString &sourceFolder)
{
    // The export names pictures beside it; a path that leads elsewhere is not read.
    if (!IsPathInsideFolder(path, sourceFolder)) {
        ReportSkippedImportItem(path,
                                QStringLiteral("the picture lies outside the export's folder"));
        return;
    }
    AddPictureFromFile(release, path, type);
}

} // namespace

QString DiscogsIDFromLink(const QString &link)
{
    const qsizetype at = link.indexOf(QLatin1String("/release/"));
    if (at < 0)
        return QString();
    // 9 is the length of "/release/". "/release/1234-Name" gives "1234"; a link with no digit
    // right after the slash gives an empty text.
    qsizetype end = at + 9;
    while (end < link.size() && link.at(end).isDigit())
        ++end;
    return link.mid(at + 9, end - at - 9);
}

std::unique_ptr<TAlbumRelease> ReleaseFromImportXML(const QDomElement &e,
                                                    const QString &sourceFolder)
{
    auto release = std::make_unique<TAlbumRelease>();
    TAlbumRelease &r = *release;
    // These helpers copy one attribute of the element to one named field. An absent attribute
    // still writes: an empty text here, false for a flag, the given default for a number.
    const auto text = [&](const char *attribute, const char *field) {
        r.setItems2(QLatin1String(field), attr(e, attribute));
    };
    const auto flag = [&](const char *attribute, const char *field) {
        r.setItems2(QLatin1String(field), attrInt(e, attribute, 0) == 1);
    };
    const auto number = [&](const char *attribute, const char *field, int def) {
        r.setItems2(QLatin1String(field), attrInt(e, attribute, def));
    };
    // A value that does not read as a date is not written, so the field keeps what a new release
    // starts with.
    const auto date = [&](const char *attribute, const char *field, bool onlyWhenGiven) {
        if (onlyWhenGiven && attr(e, attribute).isEmpty())
            return;
        const QDateTime value = GetXMLAttrDateTime(e, QLatin1String(attribute), QDateTime());
        if (value.isValid())
            r.setItems2(QLatin1String(field), value);
    };

    // The attribute names are the contract with the stylesheets, and several differ from the field
    // they fill: RELEASE_TYPE goes to MediaType, STORE to PurchaseStore. Renaming either side
    // silently loses the value.
    text("EAN", "Barcode");
    text("STATUS", "Status");
    flag("IS_LIVE", "IsLive");
    flag("IS_RARE", "IsRare");
    flag("IS_COMPILATION", "IsCompilation");
    text("PACKAGING", "Packaging");
    text("CHANNELS", "Channels");
    text("SPARS", "Spars");
    text("CATALOG_NO", "CatalogNo");
    text("LABEL", "Label");
    text("GENRE", "Genre");
    text("RELEASE_TYPE", "MediaType");
    text("ARTIST", "Artist");
    date("RELEASE_DATE", "ReleaseDate", false);
    number("RELEASE_YEAR", "ReleaseYear", 0);
    date("ORIGINAL_RELEASE_DATE", "OriginalReleaseDate", true);
    number("ORIGINAL_RELEASE_YEAR", "OriginalReleaseYear", 0);
    number("QUANTITY", "Quantity", 1);
    text("RELEASE_TITLE", "ReleaseName");
    text("COMMENTS", "Comments");
    number("RATING", "Rating_Calc", 0);
    text("LOCATION", "Location");
    text("STORE", "PurchaseStore");
    text("CONDITION", "Condition");
    text("CONDITION_MEDIA", "ConditionMedia");
    text("COMPOSER", "Composer");
    text("COMPOSITION", "Composition");
    text("CONDUCTOR", "Conductor");
    text("ORCHESTRA", "Orchestra");
    text("CHORUS", "Chorus");
    number("DISC_COUNT", "DiscCount", 0);
    number("SIDES", "Sides", 0);
    number("NO", "No", 0);
    r.setItems2(QStringLiteral("Price"), GetXMLAttrFloat(e, QStringLiteral("PRICE"), 0));
    date("LAST_MODIFIED", "LastModified", false);
    date("DATE_ADDED", "DateAdded", false);
    text("LINK", "Link");
    r.setItems2(QStringLiteral("CountryCode"), NormalizeReleaseCountry(attr(e, "Country_Text")));
    text("Media_Color", "MediaColor");
    date("DATE_PURCHASED", "DatePurchased", true);
    r.setItems2(QStringLiteral("DiscogsID"), DiscogsIDFromLink(attr(e, "DISCOGS_LINK")));

    // The sections may come in any order, and children with other names are ignored.
    for (const QDomElement &child : childElements(e)) {
        if (isNamed(child, "Images")) {
            for (const QDomElement &image : childElements(child)) {
                const QString type = attr(image, "type").toLower();
                if (type != QLatin1String("large_file") && type != QLatin1String("large_file_back"))
                    continue;
                static const QRegularExpression relative(QStringLiteral("%RelativePath%"),
                                                         QRegularExpression::CaseInsensitiveOption);
                // The folder already ends with its delimiter, so "%RelativePath%cover.jpg" in an
                // export under "D:/music/" becomes "D:/music/cover.jpg". The path must be
                // complete, slashes included, before addPicture compares it with the folder.
                QString path = ExpandEnvStrings(image.text().trimmed());
                path.replace(relative, sourceFolder);
                // Exports come from Windows: "\" separates folders there.
                path.replace(QLatin1Char('\\'), QLatin1Char('/'));
                addPicture(r, path,
                           type == QLatin1String("large_file") ? cptFrontLarge : cptBackLarge,
                           sourceFolder);
            }
        } else if (isNamed(child, "Credits")) {
            for (const QDomElement &credit : childElements(child)) {
                const QString name = attr(credit, "Name"), role = attr(credit, "Role");
                if (!name.isEmpty() && !role.isEmpty())
                    r.Credits.append(TAlbumCredit(name, role));
            }
        } else if (isNamed(child, "Tracks")) {
            // Every child element counts as a track whatever its name, just as the listing run in
            // Import counts them.
            for (const QDomElement &t : childElements(child)) {
                TAlbumTrack track;
                track.IsLive = attrInt(t, "IS_LIVE", 0) == 1;
                track.TrackGenre = attr(t, "TRACK_GENRE");
                track.TrackArtist = attr(t, "TRACK_ARTIST");
                track.TrackName = attr(t, "TRACK_TITLE");
                track.DurationSec = attrInt(t, "TRACK_DURATION_SEC", 0);
                // Whole seconds win; the "h:m:s" text is read only when they are absent or 0, and
                // then fills the fraction of a day instead.
                if (track.DurationSec == 0)
                    track.DurationFrac = durationFraction(attr(t, "TRACK_DURATION"));
                track.DiscNo = attrInt(t, "DISC_NO", 1);
                track.TrackNo = attrInt(t, "TRACK_NO", 1);
                track.Side = attr(t, "SIDE");
                track.Comments = attr(t, "COMMENTS");
                track.Lyrics = attr(t, "LYRICS");
                track.Filepath = attr(t, "FILE_PATH");
                track.Bitrate = attrInt(t, "BITRATE", 0);
                track.Composer = attr(t, "COMPOSER");
                track.Conductor = attr(t, "CONDUCTOR");
                track.Orchestra = attr(t, "ORCHESTRA");
                track.Chorus = attr(t, "CHORUS");
                r.Tracks.append(track);
            }
        }
    }
    // Thumbnails come from the large pictures, so this has to follow the loop that loads them.
    DeriveThumbnail(r, cptFrontLarge, cptFrontThumb);
    DeriveThumbnail(r, cptBackLarge, cptBackThumb);
    return release;
}

// The file is looked up at each call, so an edited stylesheet takes effect at the next run.
QString TZRVImporter_XML::GetStylesheet() const
{
    const QString folder =
        StylesheetFolder.isEmpty() ? GetAppFolder() : AddPathDelimiter(StylesheetFolder);
    const QString file = folder + StylesheetName() + QStringLiteral(".xsl");
    if (QFileInfo(file).isFile())
        return ReadTextFile(file);
    return GetResourceText(StylesheetName());
}

// Runs in two modes: with ijtImport it writes the releases, otherwise it only reports what the
// export holds. An unreadable file raises before anything is reported.
void TZRVImporter_XML::Import()
{
    const bool importing = JobType == ijtImport;
    int handled = 0;
    QFile file(InputPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1 cannot be read").arg(InputPath).toStdString());
    const QString source = decodeXMLFile(file.readAll());
    QString output;
    TransformXML(source, GetStylesheet(), output);
    const QDomElement root = LoadXMLFromString(output).documentElement();
    const QList<QDomElement> children = childElements(root);
    // The progress total is the number of chosen releases, or of all children when none were
    // chosen.
    const int total = IDsArray.isEmpty() ? int(children.size()) : int(IDsArray.size());
    QSet<qint64> wanted;
    for (const QVariant &id : std::as_const(IDsArray))
        wanted.insert(id.toLongLong());
    const QString sourceFolder = AddPathDelimiter(QFileInfo(InputPath).absolutePath());

    // The index counts children that are not releases too, because it serves as the ID: for
    // children Info, Release, Release the IDs are 1 and 2. Skipping without counting would import
    // the wrong releases.
    for (int i = 0; i < children.size(); ++i) {
        if (Terminated())
            break;
        const QDomElement &element = children.at(i);
        if (!isNamed(element, "Release"))
            continue;
        // Listing reads the attributes directly and builds no release, so no picture is loaded.
        if (!importing) {
            // A search that hands back the element itself counts as no track list.
            const QDomElement tracksElement =
                FindXMLNode(element, QStringLiteral("Tracks")).toElement();
            const int trackCount = tracksElement.isNull() || tracksElement == element
                                       ? 0
                                       : int(childElements(tracksElement).size());
            DoOnReleaseFound(i, attr(element, "ARTIST"), attr(element, "RELEASE_TITLE"),
                             QString::number(attrInt(element, "RELEASE_YEAR", 0)), trackCount);
            DoOnProgress(i, int(children.size()), true, QString());
            continue;
        }
        // An empty selection means everything is imported.
        if (!wanted.isEmpty() && !wanted.contains(i))
            continue;
        // The release is owned here for one pass of the loop, so its pictures do not pile up; the
        // write and the progress text both borrow it.
        const std::unique_ptr<TAlbumRelease> release = ReleaseFromImportXML(element, sourceFolder);
        // A release that fails to write is rolled back, reported and not counted.
        SyncAddAlbumReleaseToDB(release.get(), false);
        // A failed release also advances the progress; the final counts come from ReleasesWritten
        // and TracksWritten instead.
        DoOnProgress(++handled, total, true,
                     release->Items2(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
                         release->Items2(QStringLiteral("ReleaseName")).toString());
    }
    // Also reached after a cancel, with the counts of what was written until then.
    if (importing)
        DoOnImportDone(ReleasesWritten(), TracksWritten());
}

TZRVImporterClass TZRVImporter_VinylManager::Describe(TZRVImporterClass c)
{
    // The texts come from the keys "cSImporterVinylManagerDesc" and
    // "cSImporterVinylManagerSource".
    return DescribeImporterByKeys<TZRVImporter_VinylManager>(
        c, QStringLiteral("VinylManager"),
        QStringLiteral("Vinyl Manager XML File (*.xml)|*.xml|All files (*.*)|*.*"));
}

TZRVImporterClass TZRVImporter_OrangeCD::Describe(TZRVImporterClass c)
{
    // The empty braces leave the source text unset, so GetSelectSourceDescription returns an empty
    // string.
    return DescribeImporter<TZRVImporter_OrangeCD>(
        c, ImporterLangText(QStringLiteral("cSImporterOrangeCDDesc")), {},
        QStringLiteral("OrangeCD XML File (*.oxl, *.xml)|*.xml;*.oxl|All files (*.*)|*.*"));
}

TZRVImporterClass TZRVImporter_CDPedia::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_CDPedia>(
        c, ImporterLangText(QStringLiteral("cSImporterCDPediaDesc")), {},
        QStringLiteral("CDPedia XML File (*.xml)|*.xml|All files (*.*)|*.*"));
}
