// zrv-tagdump FILE...: reads each file through the tag front end and prints one
// JSON object per file and line: the load result, the detected file type, the
// items in list order, the pictures and the audio attributes.
#include "readers/tags/uTagReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The names end up in the "format" field of the output. A format without a case of its own falls
// to "unknown", so each picture still gets an entry.
QString formatName(TTagPictureFormat format)
{
    switch (format) {
    case tpfJPEG:
        return u"jpeg"_s;
    case tpfPNG:
        return u"png"_s;
    case tpfBMP:
        return u"bmp"_s;
    case tpfGIF:
        return u"gif"_s;
    case tpfTIFF:
        return u"tiff"_s;
    default:
        return u"unknown"_s;
    }
}

// Which stream-header reader answered, if any.
QJsonValue streamHeader(const TSourceAudioAttributes &a)
{
    // The checks run in this order and the first attribute set that is present decides the name.
    if (a.WAVPackAttributes)
        return u"wavpack"_s;
    if (a.MusePackAttributes)
        return u"musepack"_s;
    if (a.MonkeyAttributes)
        return u"monkey"_s;
    // A default QJsonValue is JSON null, so "streamheader" stays in the output with a null value
    // when none of the three is set.
    return QJsonValue();
}

// Builds the JSON for one file. The load code also goes back through result, because main derives
// the exit code from it without having to look into the JSON.
QJsonObject dump(const QString &path, int &result)
{
    TTags tags;
    // As the audio-file importer reads files: with the stream-header readers on.
    tags.ParseWavPackAudioAttributes = true;
    tags.ParseMusePackAudioAttributes = true;
    tags.ParseMonkeyAudioAttributes = true;
    // One open for the readers and the type detection alike.
    QFile file(path);
    const QFileInfo info(path);
    // isFile() keeps directories and other special paths from being opened here. Those, and files
    // that fail to open, go to LoadFromFile by path, which then supplies the result code for the
    // report.
    const bool opened = info.isFile() && file.open(QIODevice::ReadOnly);
    result = opened ? tags.LoadFromOpenFile(file, path) : tags.LoadFromFile(path);

    QJsonObject out;
    out.insert(u"file"_s, path);
    out.insert(u"result"_s, result);
    // Detection needs the open handle, so it is skipped when the open failed and "type" becomes
    // null instead of a number.
    const std::optional<int> type =
        opened ? std::optional<int>(DetectAudioStreamType(file)) : std::nullopt;
    out.insert(u"type"_s, type ? QJsonValue(*type) : QJsonValue());

    QJsonArray items;
    for (const auto &tag : tags.Tags)
        items.append(QJsonObject{{u"name"_s, tag->Name}, {u"value"_s, tag->Value}});
    out.insert(u"tags"_s, items);

    QJsonArray pictures;
    for (const auto &art : tags.CoverArts) {
        // The picture data itself is left out. Its size and SHA-1 are enough to tell whether two
        // runs found the same bytes.
        pictures.append(QJsonObject{
            {u"type"_s, qint64(art->CoverType)},
            {u"format"_s, formatName(art->PictureFormat)},
            {u"width"_s, qint64(art->Width)},
            {u"height"_s, qint64(art->Height)},
            {u"size"_s, qint64(art->Stream.size())},
            {u"sha1"_s,
             QString::fromLatin1(
                 QCryptographicHash::hash(art->Stream, QCryptographicHash::Sha1).toHex())},
        });
    }
    out.insert(u"pictures"_s, pictures);

    const TAudioAttributes a = tags.SourceAudioAttributes->Values();
    out.insert(u"attributes"_s, QJsonObject{
                                    {u"bitrate"_s, a.BitRate},
                                    {u"playtime"_s, a.PlayTime},
                                    {u"samplerate"_s, qint64(a.SamplesPerSec)},
                                    {u"channels"_s, a.Channels},
                                    {u"bitspersample"_s, a.BitsPerSample},
                                    {u"samplecount"_s, a.SampleCount},
                                    {u"streamheader"_s, streamHeader(*tags.SourceAudioAttributes)},
                                });
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    ConfigureHeapForReading();
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: zrv-tagdump FILE...\n");
        return 2;
    }
    // A failed file sets the code to 1 but does not end the loop. With three files of which the
    // second fails, three lines are printed and the exit code is 1.
    int exitCode = 0;
    for (const QString &file : files) {
        int result = 0;
        const QByteArray line = QJsonDocument(dump(file, result)).toJson(QJsonDocument::Compact);
        // Compact JSON escapes line breaks inside strings, so the one newline added below is what
        // separates the records.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        if (result != TAGSLIBRARY_SUCCESS)
            exitCode = 1;
    }
    return exitCode;
}
