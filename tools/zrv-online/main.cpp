// zrv-online: the online-services code from the command line, for checks.
//   zrv-online url SECTION SERVICE KEY=VALUE... [--catalogue FILE]
//   zrv-online sign METHOD KEY TEXT
//   zrv-online json2xml            (stdin to stdout)
//   zrv-online transform XSL       (stdin to stdout)
//   zrv-online release URL-TEMPLATE XSL [JSON] [KEY=VALUE...]

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uObjs.h"
#include "online/uAnswerConversion.h"
#include "online/uDownloadRelease.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <thread>

namespace {

// Exit code 2 marks a wrong command line; a command that was understood but failed gives 1, so a
// calling script can tell the two apart.
int usage()
{
    std::fputs(
        "usage:\n"
        "  zrv-online url SECTION SERVICE KEY=VALUE... [--catalogue FILE]\n"
        "      SECTION: BarcodeSearch, ArtistSearch, ReleaseSearch, ReleaseAndArtistSearch,\n"
        "      CDSearch, ASINSearch, CatalogNoSearch, or a service's own action:\n"
        "      search, getrelease, getlyrics, gettrack\n"
        "  zrv-online sign METHOD KEY TEXT\n"
        "  zrv-online json2xml < answer.json\n"
        "  zrv-online transform XSL < answer.xml\n"
        "  zrv-online release URL-TEMPLATE XSL [JSON] [KEY=VALUE...]\n",
        stderr);
    return 2;
}

// Blocks until the input ends. If the standard input cannot be opened the result is empty, which
// callers cannot tell from empty input.
QByteArray readStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

// Writes the UTF-8 bytes by their count and adds no line break, so converted documents come out
// unchanged; callers that print a single line add their own.
void writeStdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Splits at the first equals sign, so a value may hold more of them: "Q=a=b" gives Q with "a=b".
// "Q=" is accepted with an empty value, while "=x" and a word without the sign are refused and
// params stays as it was.
bool addPair(TZRVParams &params, const QString &arg)
{
    const qsizetype eq = arg.indexOf(u'=');
    if (eq <= 0)
        return false;
    params.Add(arg.left(eq), arg.mid(eq + 1));
    return true;
}

// Reads the section in two ways: first as a kind of search, whose list is asked for the service,
// then as one of the service's own actions. Section names match in any case. Null means that the
// section, the service or the action was not found.
const TInfoGrabberServiceAction *findAction(const TInfoGrabber &grabber, const QString &section,
                                            const QString &service)
{
    static const struct {
        const char *name;
        TInfoGrabberSearchType type;
    } sections[] = {{"BarcodeSearch", stBarcode}, {"ArtistSearch", stArtist},
                    {"ReleaseSearch", stRelease}, {"ReleaseAndArtistSearch", stArtistAndRelease},
                    {"CDSearch", stCDDB},         {"ASINSearch", stASIN},
                    {"CatalogNoSearch", stCatNo}};
    for (const auto &s : sections) {
        if (section.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            // A section known by name decides the result here, even when it is null; the service's
            // own actions are not tried after it.
            const TInfoGrabberSearch *search = grabber.GetSearchByType(s.type);
            return search ? search->GetItemByName(service) : nullptr;
        }
    }
    static const struct {
        const char *name;
        TInfoGrabberServiceActionType type;
    } actions[] = {{"search", satSearch},
                   {"getrelease", satGetRelease},
                   {"getlyrics", satGetLyrics},
                   {"gettrack", satGetTrack}};
    // Null for an unknown service; the loop below tests it before use, and the function then ends
    // with null.
    const TInfoGrabberService *s = grabber.InfoGrabberServices.GetServiceByName(service);
    for (const auto &a : actions) {
        if (s && section.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return s->GetActionByType(a.type);
    }
    return nullptr;
}

// Fills the parameters, finds the action and prints its address with the parameters put in.
// Nothing in this function sends that request, so a service's template can be checked by eye.
int runUrl(const QStringList &args)
{
    if (args.size() < 2)
        return usage();
    QString catalogue = GetAppFolder() + QStringLiteral("InfoGrabber/infograbber.xml");
    TZRVParams params;
    params.AddPrivateKeysToParams();
    for (int i = 2; i < args.size(); ++i) {
        // The option counts only when a value follows. As the last argument it falls through to
        // addPair, which refuses it for want of an equals sign, and the usage text appears.
        if (args[i] == QLatin1String("--catalogue") && i + 1 < args.size())
            catalogue = args[++i];
        else if (!addPair(params, args[i]))
            return usage();
    }
    TInfoGrabber grabber;
    grabber.ParseFile(catalogue);
    const TInfoGrabberServiceAction *action = findAction(grabber, args[0], args[1]);
    if (!action) {
        std::fprintf(stderr, "no action %s of %s in %s\n", qUtf8Printable(args[0]),
                     qUtf8Printable(args[1]), qUtf8Printable(catalogue));
        return 1;
    }
    // The signature is made from the action's text, key and method after their own parameters are
    // filled in. It must be added before the address is built below, or a SIGNATURE placeholder
    // there would find no value. Actions without a method get none.
    if (!action->SignMethod.isEmpty())
        params.Add(QStringLiteral("SIGNATURE"),
                   SignRequest(params.ReplaceWithParams(action->Sign),
                               params.ReplaceWithParams(action->SignPrivateKey),
                               params.ReplaceWithParams(action->SignMethod)));
    writeStdout(params.ReplaceWithParams(action->URL()) + QLatin1Char('\n'));
    return 0;
}

QString pictureTypeName(TCoverPictureType type)
{
    switch (type) {
    case cptFrontThumb:
        return QStringLiteral("thumb");
    case cptFrontLarge:
        return QStringLiteral("large");
    case cptBackThumb:
        return QStringLiteral("back-thumb");
    case cptBackLarge:
        return QStringLiteral("back-large");
    case cptMediaThumb:
        return QStringLiteral("media-thumb");
    case cptMediaLarge:
        return QStringLiteral("media-large");
    default:
        return QStringLiteral("other");
    }
}

// Gives the whole release as one object, so a check can compare everything a stylesheet delivered.
// Credits appear twice: those of a track inside the track, those of the release at the top level.
QJsonObject releaseToJson(const TAlbumRelease &release)
{
    QJsonObject values;
    for (const QString &key : release.Keys()) {
        QVariant value;
        release.TryGetValue(key, value);
        // A null value is written as JSON null and keeps its key, so a field that was delivered
        // empty differs from one that was not delivered.
        values.insert(key, IsNullValue(value) ? QJsonValue() : QJsonValue::fromVariant(value));
    }
    QJsonArray tracks;
    for (const TAlbumTrack &t : release.Tracks) {
        QJsonArray credits;
        for (const TAlbumCredit &c : t.Credits)
            credits.append(QJsonObject{{"musician", c.Musician}, {"credit", c.Credit}});
        tracks.append(QJsonObject{{"id", t.TrackInternalID},
                                  {"no", t.TrackNo},
                                  {"disc", t.DiscNo},
                                  {"title", t.TrackName},
                                  {"artist", t.TrackArtist},
                                  {"seconds", t.DurationSec},
                                  {"credits", credits}});
    }
    QJsonArray credits;
    for (const TAlbumCredit &c : release.Credits)
        credits.append(QJsonObject{{"musician", c.Musician}, {"credit", c.Credit}});
    QJsonArray pictures;
    // Pictures are described by type, address and size; their image data is not part of the
    // output.
    for (const auto &p : release.Pictures)
        pictures.append(QJsonObject{{"type", pictureTypeName(p->PictureType)},
                                    {"url", p->URL},
                                    {"width", p->width()},
                                    {"height", p->height()}});
    return QJsonObject{{"releaseId", release.ReleaseInternalID},
                       {"artistId", release.ArtistInternalID},
                       {"values", values},
                       {"genres", QJsonArray::fromStringList(release.Genres)},
                       {"mediaTypes", QJsonArray::fromStringList(release.MediaTypes)},
                       {"labels", QJsonArray::fromStringList(release.Labels)},
                       {"credits", credits},
                       {"tracks", tracks},
                       {"pictures", pictures}};
}

// Runs a template and stylesheet that need not be in the services catalogue: it builds an action
// by hand, lends the stylesheet to the services folder, downloads on a worker thread and prints
// the release as JSON. Finding no release gives exit code 1, as an error does.
int runRelease(const QStringList &args)
{
    if (args.size() < 2)
        return usage();
    TInfoGrabberServiceAction action;
    action.ServiceActionType = satGetRelease;
    action.SetURL(args[0]);
    TZRVParams params;
    params.AddPrivateKeysToParams();
    for (int i = 2; i < args.size(); ++i) {
        // The word JSON may stand anywhere after the first two arguments and in any case; every
        // other argument has to be a KEY=VALUE pair.
        if (args[i].compare(QLatin1String("JSON"), Qt::CaseInsensitive) == 0)
            action.JSON = true;
        else if (!addPair(params, args[i]))
            return usage();
    }
    // The routine reads stylesheets from the services folder only; the given
    // one is put there for this run.
    const QString name =
        QStringLiteral("zrv-online-%1.xsl").arg(QCoreApplication::applicationPid());
    const QString copy = GetInfoGrabberFolder() + name;
    // QFile::copy does not replace an existing file, so a copy left by an earlier run that had the
    // same process number would make the next step fail.
    QFile::remove(copy);
    if (!QFile::copy(args[1], copy)) {
        std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(args[1]));
        return 1;
    }
    // The bare name, not the path: the folder is the one the copy was just put in.
    action.Tranform = name;
    int rc = 0;
    try {
        std::unique_ptr<TAlbumRelease> release;
        bool found = false;
        // Carries an exception from the worker to this thread. One that left the thread's function
        // would end the whole program through std::terminate.
        std::exception_ptr error;
        // Downloads block their thread, which must not be the main one.
        std::thread worker([&] {
            try {
                found = DownloadReleaseByAction(action, params, release);
            } catch (...) {
                error = std::current_exception();
            }
        });
        // found, release and error are shared without a lock; they may be read only after this
        // join. This thread handles no events while it waits, so the download must not depend on
        // the main event loop.
        worker.join();
        // Thrown again on this thread, so that a failed download reaches the handler below and
        // gives its message and exit code 1.
        if (error)
            std::rethrow_exception(error);
        if (found) {
            writeStdout(QString::fromUtf8(QJsonDocument(releaseToJson(*release)).toJson()));
        } else {
            std::fputs("no release found\n", stderr);
            rc = 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    // Reached after success, after an empty result and after an error caught above, so the lent
    // stylesheet does not stay in the services folder.
    QFile::remove(copy);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Done before the command is looked at, so the downloader is in place when a release is
    // fetched.
    InstallHTTPDownloader();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    // Taken off the list, so args[0] is the first operand in each command below.
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("url"))
            return runUrl(args);
        if (command == QLatin1String("sign")) {
            if (args.size() != 3)
                return usage();
            // The command line has method, key, text, while SignRequest takes text, key, method,
            // the same order as in runUrl; hence the reversed indices.
            writeStdout(SignRequest(args[2], args[1], args[0]) + QLatin1Char('\n'));
            return 0;
        }
        if (command == QLatin1String("json2xml")) {
            const QString xml = JSONToXML(QString::fromUtf8(readStdin()));
            // An empty result is taken as the sign that the input could not be converted.
            if (xml.isEmpty()) {
                std::fputs("not JSON\n", stderr);
                return 1;
            }
            writeStdout(xml);
            return 0;
        }
        if (command == QLatin1String("transform")) {
            if (args.size() != 1)
                return usage();
            // Opened before the standard input is read, so a wrong path is reported at once and
            // not after the whole input has arrived.
            QFile xsl(args[0]);
            if (!xsl.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(args[0]));
                return 1;
            }
            QString result;
            TransformXML(QString::fromUtf8(readStdin()), QString::fromUtf8(xsl.readAll()), result);
            writeStdout(result);
            return 0;
        }
        if (command == QLatin1String("release"))
            return runRelease(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // An unknown command matches none of the tests above and ends here, with exit code 2.
    return usage();
}
