/*
 * Lists the folder tree of an ISO 9660 image and copies out or locates the files in it. Opening
 * checks the volume descriptor and walks the tree from the root record into one flat list, each
 * folder ahead of its contents. Lookups search that list, while extraction seeks in the image,
 * which stays open until it is closed or another one is opened. The two free functions at the end
 * handle texts that join an image path and an inner path with ">>".
 */
#include "readers/discs/uISOReader.h"

#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"
#include "readers/ByteOrder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

constexpr qint64 kSector = 2048;
// 17 sectors make 34816 bytes: sectors 0 to 15 are the system area and sector 16 holds the
// descriptor.
constexpr qint64 kMinImageSize = 17 * kSector; // system area plus the descriptor
constexpr qint64 kCopyPiece = 65536;

// Raised inside the walk when a folder's data lies past the end of the image.
struct TruncatedImage {
};

} // namespace

TISOReader::TISOReader() = default;

TISOReader::~TISOReader()
{
    Close();
}

void TISOReader::Close()
{
    FStream.reset();
    Files.clear();
    VolumeLabel.clear();
    FWalking.clear();
}

bool TISOReader::Open(const QString &ISOPath)
{
    Close();
    if (!QFileInfo(ISOPath).isFile())
        return false;
    FStream = std::make_unique<QFile>(ISOPath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        FStream.reset();
        return false;
    }
    if (FStream->size() < kMinImageSize)
        return false;
    if (!FStream->seek(16 * kSector))
        return false;
    const QByteArray pvd = FStream->read(kSector);
    if (pvd.size() != kSector)
        return false;
    const auto *d = reinterpret_cast<const uchar *>(pvd.constData());
    // Type 1 with the mark "CD001" is a primary volume descriptor; other descriptor types are not
    // searched for.
    if (d[0] != 1 || pvd.mid(1, 5) != "CD001")
        return false;
    VolumeLabel = TrimLow(QString::fromLatin1(pvd.constData() + 40, 32));

    // The root record sits inside the descriptor and has the layout of any folder record: extent
    // at byte 2 and length at byte 10, each read from its little-endian half.
    const uchar *root = d + 156;
    try {
        ReadDirectory(byteorder::le32(root + 2), byteorder::le32(root + 10), QString(), 0);
    } catch (const TruncatedImage &) {
        // A truncated folder at any depth discards the whole listing, not just that branch.
        Close();
        return false;
    }
    FWalking.clear();
    return true;
}

void TISOReader::ReadDirectory(quint32 extent, quint32 length, const QString &parentPath, int depth)
{
    // A folder record pointing back at a folder already walked (a cycle, or two
    // records sharing one folder) is listed but not walked again, so a hostile
    // image cannot make the walk endless or exponential.
    if (depth > MaxDirectoryDepth || FWalking.contains(extent))
        return;
    FWalking.insert(extent);

    if (length == 0)
        return;
    // Widened before multiplying, since extent 2097152 already starts at 4 GiB and would overflow
    // 32 bits.
    const qint64 start = qint64(extent) * kSector;
    if (start + qint64(length) > FStream->size() || !FStream->seek(start))
        throw TruncatedImage();
    const QByteArray data = FStream->read(length);
    if (data.size() != qint64(length))
        throw TruncatedImage();
    const auto *d = reinterpret_cast<const uchar *>(data.constData());

    qint64 pos = 0;
    while (pos < length) {
        int recLen = d[pos];
        // A zero length at position 2010, for example, moves on to 2048.
        if (recLen == 0) {
            // The rest of this sector is padding; records go on in the next one.
            pos = (pos / kSector + 1) * kSector;
            if (pos >= length || d[pos] == 0)
                break;
            recLen = d[pos];
        }
        // A record has 33 fixed bytes and at least one name byte. A broken one ends this folder,
        // but the entries listed before it stay.
        if (pos + recLen > length || recLen < 34)
            break;
        const uchar *r = d + pos;
        const quint32 childExtent = byteorder::le32(r + 2);
        const quint32 childLength = byteorder::le32(r + 10);
        const uchar flags = r[25];
        // The stated name length is cut to what the record holds, so the name cannot run into the
        // next record.
        const int nameLen = qMin<int>(r[32], recLen - 33);
        // The one-byte names 0 and 1 stand for the folder itself and its parent, not for real
        // entries.
        if (nameLen == 1 && (r[33] == 0 || r[33] == 1)) {
            pos += recLen;
            continue;
        }
        QString name =
            platform::decodeAnsi(QByteArrayView(reinterpret_cast<const char *>(r + 33), nameLen));
        const qsizetype semi = name.indexOf(u';');
        if (semi >= 0)
            name.truncate(semi);

        TISOFile f;
        f.Name = name;
        f.FullPath = parentPath.isEmpty() ? name : parentPath + u'/' + name;
        f.Offset = qint64(childExtent) * kSector;
        f.Size = childLength;
        f.IsDirectory = (flags & 2) != 0;
        // Appended before descending, so a folder is listed even when the walk refuses to enter
        // it.
        Files.append(f);
        if (f.IsDirectory)
            ReadDirectory(childExtent, childLength, f.FullPath, depth + 1);
        pos += recLen;
    }
}

bool TISOReader::ExtractToStream(const TISOFile &ISOFile, QIODevice &OutStream)
{
    if (!FStream)
        return false;
    // An empty file succeeds without a seek, so its offset need not be valid.
    if (ISOFile.Size == 0)
        return true;
    if (ISOFile.Offset < 0 || !FStream->seek(ISOFile.Offset))
        return false;
    QByteArray buffer(kCopyPiece, Qt::Uninitialized);
    qint64 left = ISOFile.Size;
    // A short read or write fails at once, but the pieces copied before it remain in the output.
    while (left > 0) {
        const qint64 piece = qMin(left, kCopyPiece);
        if (FStream->read(buffer.data(), piece) != piece)
            return false;
        if (OutStream.write(buffer.constData(), piece) != piece)
            return false;
        left -= piece;
    }
    return true;
}

bool TISOReader::ExtractToFile(const TISOFile &ISOFile, const QString &OutPath)
{
    const QFileInfo info(OutPath);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile out(OutPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = ExtractToStream(ISOFile, out);
    out.close();
    // The error is read after closing because buffered bytes may only fail to reach the disk when
    // they are flushed there.
    return ok && out.error() == QFileDevice::NoError;
}

bool TISOReader::GetFileOffset(const QString &FileName, qint64 &Offset, quint32 &Size) const
{
    for (const TISOFile &f : Files) {
        if (f.IsDirectory)
            continue;
        // Either the bare name or the full path matches. If two folders hold the same name, the
        // bare name finds the one listed first.
        if (SameTextAscii(f.Name, FileName) || SameTextAscii(f.FullPath, FileName)) {
            Offset = f.Offset;
            Size = f.Size;
            return true;
        }
    }
    return false;
}

bool IsISOInnerPath(const QString &Path)
{
    return Path.contains(u">>") && !QFileInfo(Path).isFile();
}

void SplitISOInnerPath(const QString &Source, QString &ImagePath, QString &InnerPath)
{
    const qsizetype first = Source.indexOf(u">>");
    if (first < 0) {
        ImagePath = Source;
        InnerPath.clear();
        return;
    }
    // Linux file names may hold ">>": prefer the cut whose left side is an image on disk.
    for (qsizetype at = first; at >= 0; at = Source.indexOf(u">>", at + 1)) {
        if (QFileInfo(Source.left(at)).isFile()) {
            ImagePath = Source.left(at);
            InnerPath = Source.mid(at + 2);
            return;
        }
    }
    // No left side exists on disk, so the first ">>" decides.
    ImagePath = Source.left(first);
    InnerPath = Source.mid(first + 2);
}
