// zrvdb subcommands on single releases: write one from a standard release XML
// file, duplicate one as the release editor does, and show one as JSON.

#include "zrvdb.h"

#include "core/uObjs.h"
#include "core/uXMLUtils.h"
#include "database/dmMain.h"
#include "platform/dataset/Field.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// Accepts whole numbers above zero. Text such as "12x", "0" or "-3" is reported and gives nullopt,
// so callers need only stop.
std::optional<qint64> releaseIdArgument(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0) {
        zrvdbErr(QStringLiteral("not a release id: %1").arg(text));
        return std::nullopt;
    }
    return id;
}

// Puts the release list and the detail datasets on one release, as the main
// window's details refresh does.
bool selectRelease(TDataModuleMain &dm, qint64 id)
{
    // locate() moves the list's current row, and the commands rely on that position when they call
    // CurrentReleaseToAlbumRelease afterwards.
    if (!dm.qReleasesMain->locate(QStringLiteral("ID"), id)) {
        zrvdbErr(QStringLiteral("no release with ID %1").arg(id));
        return false;
    }
    // The parameter is set first so that the query runs with the new id, whether the dataset is
    // refreshed or opened for the first time.
    for (Dataset *d : {dm.qReleaseInfo, dm.qOtherPictures}) {
        d->setParam(QStringLiteral("ReleaseId"), id);
        if (d->isOpen())
            d->refresh();
        else
            d->open();
    }
    return true;
}

// The catalogue DB opened on the release whose id is given; null after
// reporting a bad id, a catalogue that does not open or an unknown release.
std::unique_ptr<TDataModuleMain> openOnRelease(const QString &path, const QString &idText)
{
    // The id is checked before the catalogue is opened, so a mistyped id never touches the
    // database.
    const auto id = releaseIdArgument(idText);
    if (!id)
        return nullptr;
    auto dm = zrvdbOpen(path);
    if (!dm || !selectRelease(*dm, *id))
        return nullptr;
    return dm;
}

// Dates go out in the catalogue's storage text form and blobs as Base64, since JSON has no type
// for either. An invalid QVariant becomes JSON null through the default case.
QJsonValue jsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return dateToStorageText(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeToStorageText(value.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        return QJsonValue::fromVariant(value);
    }
}

QString pictureTypeName(TCoverPictureType type)
{
    // The enum value is the index into this table, so the names must stay in the order of
    // TCoverPictureType, and a new enumerator needs its entry here as well.
    static const char *const names[] = {"cptFrontThumb", "cptFrontLarge", "cptBackThumb",
                                        "cptBackLarge",  "cptMediaThumb", "cptMediaLarge",
                                        "cptOther"};
    return QString::fromLatin1(names[int(type)]);
}

// Serves both the release's own credits and those of each track. An empty list gives an empty
// array, so the key is present either way.
QJsonArray creditsJson(const QList<TAlbumCredit> &credits)
{
    QJsonArray array;
    for (const TAlbumCredit &c : credits)
        array.append(QJsonObject{{QStringLiteral("musician"), c.Musician},
                                 {QStringLiteral("credit"), c.Credit}});
    return array;
}

// Each field is written even when it is empty or zero, so all tracks have the same set of keys.
QJsonObject trackJson(const TAlbumTrack &t)
{
    return QJsonObject{
        {QStringLiteral("TrackNo"), t.TrackNo},
        {QStringLiteral("TrackName"), t.TrackName},
        {QStringLiteral("TrackArtist"), t.TrackArtist},
        {QStringLiteral("TrackGenre"), t.TrackGenre},
        {QStringLiteral("DurationSec"), t.DurationSec},
        {QStringLiteral("DiscNo"), t.DiscNo},
        {QStringLiteral("BPM"), t.BPM},
        {QStringLiteral("Bitrate"), t.Bitrate},
        {QStringLiteral("Lyrics"), t.Lyrics},
        {QStringLiteral("Comments"), t.Comments},
        {QStringLiteral("Filepath"), t.Filepath},
        {QStringLiteral("Filetype"), t.Filetype},
        {QStringLiteral("Side"), t.Side},
        {QStringLiteral("Composer"), t.Composer},
        {QStringLiteral("Composition"), t.Composition},
        {QStringLiteral("Conductor"), t.Conductor},
        {QStringLiteral("Orchestra"), t.Orchestra},
        {QStringLiteral("Chorus"), t.Chorus},
        {QStringLiteral("IsRemix"), t.IsRemix},
        {QStringLiteral("IsCover"), t.IsCover},
        {QStringLiteral("IsLive"), t.IsLive},
        {QStringLiteral("IsBlank"), t.IsBlank},
        {QStringLiteral("IsHidden"), t.IsHidden},
        {QStringLiteral("IsInstrumental"), t.IsInstrumental},
        {QStringLiteral("Rating"), t.Rating},
        {QStringLiteral("Credits"), creditsJson(t.Credits)},
    };
}

// zrvdb add-xml DB FILE: the first release of the file, written as a new one.
int runAddXml(const QStringList &args)
{
    // -1 stands for a wrong number of arguments and is returned before anything is opened. It is
    // distinct from 1, which the commands return for failures in the work itself.
    if (args.size() != 2)
        return -1;
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        zrvdbErr(QStringLiteral("cannot read %1: %2").arg(args.at(1), file.errorString()));
        return 1;
    }
    QDomDocument doc;
    QString error;
    if (!doc.setContent(&file, &error)) {
        zrvdbErr(QStringLiteral("%1 is no XML document: %2").arg(args.at(1), error));
        return 1;
    }
    // A missing SearchResults node gives a null element. It has no children, so the search below
    // finds nothing and the command ends with the "holds no release" message.
    const QDomElement results =
        FindXMLNode(doc.documentElement(), QStringLiteral("SearchResults")).toElement();
    QDomElement element;
    // Only direct children are looked at, and the tag name matches in any letter case. The loop
    // stops at the first match, so further releases in the file are ignored.
    for (auto child = results.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        if (child.tagName().compare(u"Release", Qt::CaseInsensitive) == 0) {
            element = child;
            break;
        }
    if (element.isNull()) {
        zrvdbErr(QStringLiteral("%1 holds no release").arg(args.at(1)));
        return 1;
    }
    // The catalogue is opened only once the file has been parsed and a release found, so an
    // unusable file leaves the database alone.
    auto dm = zrvdbOpen(args.at(0));
    if (!dm)
        return 1;
    TAlbumRelease release;
    release.LoadFromXML(element);
    dm->AddAlbumReleaseToDB(&release, true); // as the main window writes an added release
    // The new ID is read from the current row of the release list, so this relies on
    // AddAlbumReleaseToDB leaving the list on the release it has just written.
    zrvdbOut(dm->qReleasesMain->value(QStringLiteral("ID")).toString());
    return 0;
}

// zrvdb dup DB ID: a copy with a new collection number, as the editor makes it.
int runDup(const QStringList &args)
{
    if (args.size() != 2)
        return -1;
    const auto dm = openOnRelease(args.at(0), args.at(1));
    if (!dm)
        return 1;
    // The copy is read from the row that openOnRelease selected. It has to be complete before the
    // add, after which the list is expected to stand on the new release, whose ID is printed.
    const auto copy = dm->CurrentReleaseToAlbumRelease();
    dm->AddAlbumReleaseToDB(copy.get(), true);
    zrvdbOut(dm->qReleasesMain->value(QStringLiteral("ID")).toString());
    return 0;
}

// zrvdb show DB ID: the release as CurrentReleaseToAlbumRelease reads it.
int runShow(const QStringList &args)
{
    if (args.size() != 2)
        return -1;
    const auto dm = openOnRelease(args.at(0), args.at(1));
    if (!dm)
        return 1;
    const auto release = dm->CurrentReleaseToAlbumRelease();

    QJsonObject values;
    for (const QString &key : release->Keys()) {
        // Declared inside the loop so that each key starts with an invalid value. A key for which
        // nothing is filled in then shows as null and not as the value of the key before it.
        QVariant value;
        release->TryGetValue(key, value);
        values.insert(key, jsonValue(value));
    }
    QJsonArray tracks;
    // as_const keeps the range loop from detaching a shared Qt list, which would copy it.
    for (const TAlbumTrack &t : std::as_const(release->Tracks))
        tracks.append(trackJson(t));
    QJsonArray pictures;
    for (const auto &p : release->Pictures) {
        // Fetched once, so that the size and the hash describe the same bytes.
        const QByteArray bytes = p->bytes();
        pictures.append(QJsonObject{
            {QStringLiteral("type"), pictureTypeName(p->PictureType)},
            {QStringLiteral("width"), p->width()},
            {QStringLiteral("height"), p->height()},
            {QStringLiteral("bytes"), bytes.size()},
            {QStringLiteral("sha1"),
             QString::fromLatin1(
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())},
        });
    }
    const QJsonObject out{
        {QStringLiteral("id"), args.at(1).toLongLong()}, // checked by openOnRelease
        {QStringLiteral("values"), values},
        {QStringLiteral("tracks"), tracks},
        {QStringLiteral("credits"), creditsJson(release->Credits)},
        {QStringLiteral("pictures"), pictures},
    };
    // Indented JSON ends with a line break, which trimmed() takes off before the text is handed to
    // zrvdbOut.
    zrvdbOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)).trimmed());
    return 0;
}

} // namespace

// The handlers sit in the unnamed namespace, so these registrations are what makes them reachable
// from outside. Each ties a subcommand name and its usage text to one handler.
ZRVDB_COMMAND("add-xml", "add-xml PATH FILE", runAddXml);
ZRVDB_COMMAND("dup", "dup PATH ID", runDup);
ZRVDB_COMMAND("show", "show PATH ID", runShow);
