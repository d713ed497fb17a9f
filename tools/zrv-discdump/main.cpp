// zrv-discdump IMAGE: prints as one JSON object what each disc reader finds in
// an image; a reader that does not open it is left out.
//   --extract INNER OUT  writes a file of an ISO 9660 or UDF image
//   --dsf N OUT          writes SACD track N (1-based) as a DSF file

#include "readers/discs/uDVDAReader.h"
#include "readers/discs/uISOReader.h"
#include "readers/discs/uM2TSReader.h"
#include "readers/discs/uSACDReader.h"
#include "readers/discs/uUDFReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Turns what an opened disc reader holds into JSON, or copies a single item out of the image to
// disk. main picks the path from the argument count and the second argument: extract, dsf or the
// dump. In the dump the readers are separate objects opened in turn on the same path, so one that
// fails does not stop the next, and several sections can appear together. The Json helpers read
// the reader's lists as they stand, so they must run after a successful Open. Errors go through
// fail, which gives exit code 1, while wrong usage gives 2.
QJsonObject isoJson(const TISOReader &iso)
{
    QJsonArray files;
    for (const TISOFile &f : iso.Files) {
        if (f.IsDirectory)
            continue;
        // A double holds whole numbers exactly up to 2^53, about 9 petabytes, so byte offsets and
        // sizes of disc images are not rounded.
        files.append(QJsonObject{
            {"path", f.FullPath}, {"offset", double(f.Offset)}, {"size", double(f.Size)}});
    }
    return QJsonObject{{"label", iso.VolumeLabel}, {"files", files}};
}

// A UDF file can lie in several pieces, so its entry has a list of extents in place of one offset.
// Their order is kept, because extract joins the pieces in that order.
QJsonObject udfJson(const TUDFReader &udf)
{
    QJsonArray files;
    for (const TUDFFile &f : udf.Files) {
        QJsonArray extents;
        for (const TUDFExtent &e : f.Extents)
            extents.append(QJsonObject{{"offset", double(e.Offset)}, {"size", double(e.Size)}});
        files.append(QJsonObject{{"path", f.Path}, {"size", double(f.Size)}, {"extents", extents}});
    }
    return QJsonObject{{"files", files}};
}

QJsonObject sacdJson(const TSACDReader &sacd)
{
    const TSACDAlbumInfo &a = sacd.Album();
    QJsonArray tracks;
    for (const TSACDTrackInfo &t : sacd.Tracks()) {
        tracks.append(QJsonObject{{"number", t.TrackNo},
                                  {"title", t.Title},
                                  {"artist", t.Artist},
                                  {"performer", t.Performer},
                                  {"composer", t.Composer},
                                  {"duration", t.DurationSec},
                                  {"start_lsn", double(t.StartLSN)},
                                  {"length_lsn", double(t.LengthLSN)},
                                  {"channels", int(t.Channels)},
                                  {"dsd_rate", double(t.DSDRate)},
                                  {"dst", t.DSTEncoded}});
    }
    return QJsonObject{{"title", a.Title},
                       {"artist", a.Artist},
                       {"publisher", a.Publisher},
                       {"copyright", a.Copyright},
                       {"catalog_number", a.CatalogNumber},
                       {"year", a.Year},
                       {"month", a.Month},
                       {"day", a.Day},
                       {"disc", a.DiscNo},
                       {"discs", a.DiscCount},
                       {"hybrid", a.IsHybrid},
                       {"tracks", tracks}};
}

// The key title comes from TitleNo here, whereas in the SACD section it holds the track's Title.
QJsonObject dvdaJson(const TDVDAReader &dvda)
{
    QJsonArray tracks;
    for (const TDVDATrack &t : dvda.Tracks) {
        tracks.append(QJsonObject{{"number", t.TrackNo},
                                  {"title", t.TitleNo},
                                  {"duration", t.DurationSec},
                                  {"first_pts", double(t.FirstPTS)},
                                  {"first_sector", double(t.FirstSector)},
                                  {"last_sector", double(t.LastSector)},
                                  {"mlp", t.IsMLP}});
    }
    return QJsonObject{{"album_title", dvda.AlbumTitle}, {"tracks", tracks}};
}

int fail(const QString &message)
{
    std::fprintf(stderr, "zrv-discdump: %s\n", qUtf8Printable(message));
    return 1;
}

// UDF is tried when the ISO reader does not open the image and also when it opens but lists no
// such file. An image with both file systems can so still give a file that just its UDF side
// names.
int extract(const QString &image, const QString &inner, const QString &out)
{
    TISOReader iso;
    if (iso.Open(image)) {
        for (const TISOFile &f : std::as_const(iso.Files)) {
            // The whole path must match, in the form isoJson prints it, with case ignored. A
            // failed write ends the run and is not tried again through UDF.
            if (!f.IsDirectory && f.FullPath.compare(inner, Qt::CaseInsensitive) == 0)
                return iso.ExtractToFile(f, out) ? 0 : fail(u"cannot write "_s + out);
        }
    }
    TUDFReader udf;
    TUDFFile f;
    if (!udf.Open(image) || !udf.FindFile(inner, f))
        return fail(u"no file "_s + inner + u" in "_s + image);
    QFile in(image), dst(out);
    // The image is opened first, so an unreadable image leaves an existing output file untouched;
    // opening the output truncates it.
    if (!in.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(u"cannot open the image or "_s + out);
    qint64 left = f.Size;
    for (const TUDFExtent &e : std::as_const(f.Extents)) {
        // Extents may hold more than the file needs. With a size of 5000 and extents of 4096 and
        // 2048, the first pass copies 4096 bytes and the second 904.
        qint64 todo = qMin(e.Size, left);
        if (!in.seek(e.Offset))
            return fail(u"extent outside the image"_s);
        while (todo > 0) {
            // Pieces of at most 1 MiB keep memory use low. An empty piece means the end of the
            // image or a read error, and without this exit the loop would never finish.
            const QByteArray piece = in.read(qMin<qint64>(todo, 1 << 20));
            if (piece.isEmpty() || dst.write(piece) != piece.size())
                return fail(u"read or write failed"_s);
            todo -= piece.size();
            left -= piece.size();
        }
    }
    return left == 0 ? 0 : fail(u"the extents hold less than the file's size"_s);
}

int dsf(const QString &image, const QString &number, const QString &out)
{
    bool ok = false;
    const int n = number.toInt(&ok);
    TSACDReader sacd;
    if (!ok || !sacd.Open(image))
        return fail(u"not an SACD image or a bad track number"_s);
    QByteArray bytes;
    // N counts from 1 and the reader from 0, so track 3 is asked for as index 2. The range is not
    // checked here.
    if (!sacd.ExtractTrackToDSF(n - 1, bytes))
        return fail(u"track %1 cannot be extracted"_s.arg(n));
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return fail(u"cannot write "_s + out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // An option with a missing or extra argument matches neither form and falls through to the
    // usage text.
    if (args.size() == 4 && args[1] == u"--extract")
        return extract(args[0], args[2], args[3]);
    if (args.size() == 4 && args[1] == u"--dsf")
        return dsf(args[0], args[2], args[3]);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zrv-discdump IMAGE [--extract INNER OUT | --dsf N OUT]\n");
        return 2;
    }
    const QString image = args[0];
    if (!QFileInfo(image).isFile())
        return fail(u"no such file: "_s + image);

    QJsonObject result;
    if (TISOReader iso; iso.Open(image))
        result.insert("iso", isoJson(iso));
    if (TUDFReader udf; udf.Open(image))
        result.insert("udf", udfJson(udf));
    if (TSACDReader sacd; sacd.Open(image))
        result.insert("sacd", sacdJson(sacd));
    if (TDVDAReader dvda; dvda.Open(image))
        result.insert("dvda", dvdaJson(dvda));
    // The transport stream reader is tried by file name alone, unlike the four readers above.
    if (image.endsWith(u".m2ts", Qt::CaseInsensitive)) {
        if (TM2TSReader ts; ts.Open(image)) {
            result.insert("m2ts", QJsonObject{{"pid", ts.AudioPID()},
                                              {"stream_type", int(ts.StreamType())},
                                              {"codec", ts.CodecName()},
                                              {"duration", ts.DurationSec()},
                                              {"playable", ts.IsPlayable()}});
        }
    }
    // If no reader opens the image, this prints an empty object and the exit code is still 0.
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}
