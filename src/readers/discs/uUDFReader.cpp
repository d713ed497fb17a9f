/*
 * Opens a UDF disc image and builds a flat list of its files, each with its path, size and byte
 * ranges in the image. Open follows a fixed chain: recognition sequence, anchor, volume
 * descriptors, metadata file if there is one, file set descriptor, then a recursive walk from the
 * root directory. Each step supplies what the next needs; above all, the partition maps and
 * metadata extents must be ready before BlockToOffset can translate the block numbers used by the
 * walk. Sizes, counts and depths read from the image are limited on the way, and FindFile later
 * searches the finished list.
 */
#include "readers/discs/uUDFReader.h"

#include "core/uDebug.h"
#include "readers/ByteOrder.h"

#include <QFileInfo>

namespace {

// Serves as both sector size and logical block size; ParseVDS rejects volumes with any other block
// size.
constexpr qint64 kBlock = 2048;
// The largest single read through ReadBlocks and also the largest directory that is loaded.
constexpr qint64 kMaxRead = 32 * 1024 * 1024;
constexpr int kMaxExtents = 8192;
// This and the pointer limit end chains that lead back to themselves.
constexpr int kMaxContinuations = 64;
constexpr int kMaxPointers = 8;
constexpr int kMaxMaps = 8;
constexpr int kMaxDepth = 64;
constexpr int kMaxFiles = 200000;

using namespace byteorder;

// Identifier fields are padded with NULs, which would otherwise stay in the string and make
// comparisons fail.
QString stripNulTrim(const QByteArray &bytes)
{
    QByteArray b = bytes;
    b.replace('\0', QByteArray());
    return QString::fromLatin1(b).trimmed();
}

} // namespace

// Result of parsing a file entry. The extents are byte ranges in the image, already translated
// from block numbers. An EmbeddedPos of 0 or more means that the content lies inside the entry's
// own block, at that position, and that there are no extents.
struct TUDFReader::FileEntryInfo {
    qint64 InfoLength = 0;
    int FileType = 0;
    QVector<TUDFExtent> Extents;
    qint64 EmbeddedPos = -1;
    qint64 EmbeddedLen = 0;
};

bool IsUDFImage(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        DebugLogFmt("[UDF] IsUDFImage(%s): %s", qUtf8Printable(FileName),
                    qUtf8Printable(f.errorString()));
        return false;
    }
    const qint64 size = f.size();
    // Looks through at most 64 sectors, 16 to 79, for an NSR identifier, which follows a type
    // byte. Other known identifiers may come first, for example BEA01 in sector 16 and NSR02 in
    // 17; anything else ends the search.
    for (qint64 sector = 16; sector <= 79; ++sector) {
        if (size < (sector + 1) * kBlock || !f.seek(sector * kBlock))
            return false;
        const QByteArray head = f.read(6);
        if (head.size() < 6)
            return false;
        const QByteArray id = head.mid(1, 5);
        if (id == "NSR02" || id == "NSR03")
            return true;
        if (id == "BEA01" || id == "CD001" || id == "CDW02" || id == "BOOT2")
            continue;
        return false;
    }
    return false;
}

TUDFReader::TUDFReader() = default;

TUDFReader::~TUDFReader()
{
    Clear();
}

// FWalked must be emptied with the rest: it holds image offsets, and those of an earlier image
// could make folders of the next one look already visited.
void TUDFReader::Clear()
{
    FStream.reset();
    FImageSize = 0;
    Files.clear();
    FMaps.clear();
    FMetaExtents.clear();
    FFileCount = 0;
    FWalked.clear();
}

// Every read after the recognition check comes through here. It succeeds only for a range
// completely inside the image, so FImageSize must be set before the first call.
bool TUDFReader::ReadAt(qint64 position, char *buffer, qint64 length)
{
    if (!FStream || position < 0 || length < 0 || FImageSize < position + length)
        return false;
    if (!FStream->seek(position))
        return false;
    return FStream->read(buffer, length) == length;
}

bool TUDFReader::Open(const QString &FilePath)
{
    Clear();
    if (!IsUDFImage(FilePath)) {
        DebugLogFmt("[UDF] %s: no UDF volume recognition sequence", qUtf8Printable(FilePath));
        return false;
    }
    FStream = std::make_unique<QFile>(FilePath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        DebugLogFmt("[UDF] Open(%s) failed: %s", qUtf8Printable(FilePath),
                    qUtf8Printable(FStream->errorString()));
        Clear();
        return false;
    }
    FImageSize = FStream->size();

    const qint64 last = FImageSize / kBlock - 1;
    quint32 vdsLength = 0, vdsLocation = 0;
    bool anchored = false;
    QByteArray sector(kBlock, Qt::Uninitialized);
    // The anchor may be at block 256, in the last block or 256 before it; an image of 1000 blocks
    // is tried at 256, 999 and 743. The first block with tag 2 is taken, and small images skip the
    // negative candidates.
    for (const qint64 candidate : {qint64(256), last, last - 256}) {
        if (candidate < 0 || !ReadAt(candidate * kBlock, sector.data(), kBlock))
            continue;
        if (le16At(sector, 0) != 2)
            continue;
        // The length is in bytes, the location in sectors.
        vdsLength = le32At(sector, 16);
        vdsLocation = le32At(sector, 20);
        anchored = true;
        break;
    }
    if (!anchored || vdsLength == 0 || vdsLocation == 0) {
        DebugLog(QStringLiteral("[UDF] No Anchor Volume Descriptor Pointer found"));
        Clear();
        return false;
    }

    quint32 fsdBlock = 0;
    quint16 fsdPart = 0;
    if (!ParseVDS(vdsLocation, vdsLength, fsdBlock, fsdPart)) {
        Clear();
        return false;
    }
    // Must come before any access through a metadata partition, whose blocks can be found only
    // through the extents loaded here. Just the first such map is loaded.
    for (const TPartitionMap &map : std::as_const(FMaps)) {
        if (map.Kind == 1) {
            if (!LoadMetadataFile(map)) {
                Clear();
                return false;
            }
            break;
        }
    }

    QByteArray fsd;
    if (!ReadBlocks(fsdPart, fsdBlock, kBlock, fsd)) {
        DebugLogFmt("[UDF] Cannot read File Set Descriptor at (%d:%u)", int(fsdPart), fsdBlock);
        Clear();
        return false;
    }
    if (le16At(fsd, 0) != 256) {
        DebugLogFmt("[UDF] Bad File Set Descriptor tag %u", le16At(fsd, 0));
        Clear();
        return false;
    }
    // The file set descriptor names the block and partition reference of the root directory. The
    // root has an empty path, so the paths in the list have no leading slash.
    WalkDirectory(le32At(fsd, 404), quint16(le16At(fsd, 408)), QString(), 0);
    // An empty volume is logged but still counts as opened.
    if (Files.isEmpty())
        DebugLogFmt("[UDF] Volume parsed but no files found (meta=%d)",
                    FMetaExtents.isEmpty() ? 0 : 1);
    return true;
}

bool TUDFReader::ParseVDS(quint32 location, quint32 length, quint32 &fsdBlock, quint16 &fsdPart)
{
    struct TPart {
        quint16 Number;
        quint32 Start;
    };
    // Partitions are collected first and matched with the maps after the scan, so the order of the
    // descriptors on the disc does not matter.
    QList<TPart> parts;
    QByteArray lvd;
    QByteArray sector(kBlock, Qt::Uninitialized);
    int pointers = 0;
    quint32 count = length / kBlock;
    quint32 i = 0;
    while (i < count) {
        if (!ReadAt((qint64(location) + i) * kBlock, sector.data(), kBlock))
            break;
        const quint32 tag = le16At(sector, 0);
        // Tag 8 ends the sequence and 0 is an unused block.
        if (tag == 0 || tag == 8)
            break;
        // A pointer descriptor continues the sequence elsewhere: location and count are replaced
        // and the scan restarts at the new place, at most eight times.
        if (tag == 3) {
            if (++pointers > kMaxPointers)
                break;
            length = le32At(sector, 16);
            location = le32At(sector, 20);
            count = length / kBlock;
            i = 0;
            continue;
        }
        // Keeping the sector as lvd is sound although the buffer is reused: QByteArray shares its
        // data, and the next sector.data() detaches, leaving lvd unchanged.
        if (tag == 5)
            parts.append({quint16(le16At(sector, 22)), le32At(sector, 188)});
        else if (tag == 6)
            lvd = sector;
        ++i;
    }
    if (lvd.isEmpty()) {
        DebugLog(QStringLiteral("[UDF] No Logical Volume Descriptor found"));
        return false;
    }
    if (parts.isEmpty()) {
        DebugLog(QStringLiteral("[UDF] No Partition Descriptor found"));
        return false;
    }
    const quint32 blockSize = le32At(lvd, 212);
    if (blockSize != kBlock) {
        DebugLogFmt("[UDF] Unsupported logical block size %u", blockSize);
        return false;
    }
    fsdBlock = le32At(lvd, 252);
    fsdPart = quint16(le16At(lvd, 256));
    const quint32 mapCount = le32At(lvd, 268);
    if (mapCount < 1 || mapCount > kMaxMaps) {
        DebugLogFmt("[UDF] Implausible partition map count %u", mapCount);
        return false;
    }
    // The maps follow each other from byte 440 with differing lengths, so each start depends on
    // the length byte of the map before.
    qint64 pos = 440;
    for (quint32 m = 0; m < mapCount && pos + 2 <= kBlock; ++m) {
        const quint32 type = u8At(lvd, pos);
        const quint32 len = u8At(lvd, pos + 1);
        // A map covers at least its type and length bytes and must end within the block.
        if (len < 2 || pos + len > kBlock)
            return false;
        TPartitionMap map;
        if (type == 1) {
            map.Kind = 0;
            map.PartitionNumber = quint16(le16At(lvd, pos + 4));
        } else if (type == 2) {
            // Type 2 maps are told apart by their identifier; of these, only the metadata
            // partition is handled.
            const QString ident = stripNulTrim(lvd.mid(pos + 5, 23));
            if (ident.compare(u"*UDF Metadata Partition", Qt::CaseInsensitive) == 0) {
                map.Kind = 1;
                map.PartitionNumber = quint16(le16At(lvd, pos + 38));
                map.MetaFileLB = le32At(lvd, pos + 40);
                map.MetaMirrorLB = le32At(lvd, pos + 44);
            } else {
                DebugLogFmt("[UDF] Unsupported type 2 partition map \"%s\"", qUtf8Printable(ident));
            }
        } else {
            DebugLogFmt("[UDF] Unknown partition map type %u", type);
        }
        // Maps name a partition by number, while addresses need its start sector, so the number is
        // looked up among the collected descriptors.
        if (map.Kind >= 0) {
            bool found = false;
            for (const TPart &p : std::as_const(parts)) {
                if (p.Number == map.PartitionNumber) {
                    map.StartSector = p.Start;
                    found = true;
                    break;
                }
            }
            if (!found) {
                DebugLogFmt("[UDF] Partition %d referenced by map %u not found",
                            int(map.PartitionNumber), m);
                map.Kind = -1;
            }
        }
        // Unusable maps are added too, because the disc refers to maps by their position in this
        // list; leaving one out would shift all later references.
        FMaps.append(map);
        pos += len;
    }
    return true;
}

// Translates a block of a referenced partition into a byte offset in the image. For a plain
// partition starting at sector 272, block 10 is sector 282, offset 577536.
bool TUDFReader::BlockToOffset(int partRef, quint32 block, qint64 &offset)
{
    if (partRef < 0 || partRef >= FMaps.size())
        return false;
    const TPartitionMap &map = FMaps[partRef];
    if (map.Kind == 0) {
        offset = (map.StartSector + qint64(block)) * kBlock;
        return true;
    }
    if (map.Kind == 1) {
        // Here the block counts within the metadata file, so its extents are walked. With extents
        // of 65536 and 131072 bytes, block 40 is position 81920, which lies 16384 bytes into the
        // second.
        qint64 pos = qint64(block) * kBlock;
        for (const TUDFExtent &e : std::as_const(FMetaExtents)) {
            if (pos < e.Size) {
                offset = e.Offset + pos;
                return true;
            }
            pos -= e.Size;
        }
        DebugLogFmt("[UDF] Metadata block %u out of range", block);
        return false;
    }
    DebugLogFmt("[UDF] Unsupported partition map %d referenced", partRef);
    return false;
}

// The count is in bytes, not blocks. After a failure the buffer may already be resized and partly
// filled, so it must not be used.
bool TUDFReader::ReadBlocks(int partRef, quint32 block, qint64 count, QByteArray &out)
{
    // A count never exceeds the image, so a hostile length cannot size the buffer.
    if (count < 1 || count > kMaxRead || count > FImageSize)
        return false;
    out.resize(count);
    // Each block is translated separately, since neighbouring metadata blocks can lie in different
    // extents. A count of 5000 is read as 2048, 2048 and 904 bytes.
    for (qint64 done = 0; done < count; done += kBlock) {
        qint64 offset = 0;
        if (!BlockToOffset(partRef, block + quint32(done / kBlock), offset))
            return false;
        if (!ReadAt(offset, out.data() + done, qMin(kBlock, count - done)))
            return false;
    }
    return true;
}

// Extracts type, size and location of the content from a file entry block. partRef is the
// partition in which short descriptors count their blocks.
bool TUDFReader::ParseFileEntry(const QByteArray &buf, int partRef, FileEntryInfo &info)
{
    info = FileEntryInfo();
    if (buf.size() < 216)
        return false;
    info.FileType = int(u8At(buf, 27));
    const int allocType = int(u8At(buf, 34) & 7);
    info.InfoLength = qint64(le64At(buf, 56));
    const quint32 tag = le16At(buf, 0);
    qint64 lEA = 0, lAD = 0, start = 0;
    // Both kinds of entry place the extended attributes before the allocation descriptors; they
    // differ in the length of the fixed part, 176 or 216 bytes.
    if (tag == 261) {
        lEA = le32At(buf, 168);
        lAD = le32At(buf, 172);
        start = 176 + lEA;
    } else if (tag == 266) {
        lEA = le32At(buf, 208);
        lAD = le32At(buf, 212);
        start = 216 + lEA;
    } else {
        DebugLogFmt("[UDF] Not a File Entry (tag %u)", tag);
        return false;
    }
    // Ensures that the descriptors lie within the entry before the loop below reads them.
    if (lEA > buf.size() || start < 0 || start + lAD > buf.size()) {
        DebugLogFmt("[UDF] File Entry allocation descriptors out of bounds (L_EA=%lld L_AD=%lld)",
                    lEA, lAD);
        return false;
    }
    // With type 3 the descriptor area itself holds the content, so there is nothing to translate.
    if (allocType == 3) {
        info.EmbeddedPos = start;
        info.EmbeddedLen = lAD;
        return true;
    }
    if (allocType != 0 && allocType != 1) {
        DebugLogFmt("[UDF] Unsupported allocation type %d", allocType);
        return false;
    }

    // Short descriptors have a length and a block; long ones add a partition reference, read at
    // byte 8.
    const qint64 adSize = allocType == 0 ? 8 : 16;
    // The loop reads from area instead of buf so that a continuation block can take its place.
    QByteArray area = buf;
    qint64 pos = start, end = start + lAD;
    int continuations = 0;
    while (pos + adSize <= end) {
        // The top two bits give the kind and the other 30 the length: 0x40000800 is kind 1 with
        // 2048 bytes.
        const quint32 word = le32At(area, pos);
        const qint64 len = word & 0x3FFFFFFF;
        const int kind = int(word >> 30);
        const quint32 block = le32At(area, pos + 4);
        const int part = allocType == 0 ? partRef : int(le16At(area, pos + 8));
        if (len == 0)
            break;
        if (kind == 0) {
            qint64 offset = 0;
            if (!BlockToOffset(part, block, offset))
                return false;
            if (info.Extents.size() >= kMaxExtents) {
                DebugLog(QStringLiteral("[UDF] Too many extents"));
                return false;
            }
            // Adjacent extents are joined, so a large file stored in one piece ends up with a
            // single range instead of one for each descriptor.
            if (!info.Extents.isEmpty() &&
                info.Extents.last().Offset + info.Extents.last().Size == offset)
                info.Extents.last().Size += len;
            else
                info.Extents.append({offset, len});
        } else if (kind == 3) {
            // Kind 3 points to a block with further descriptors; the limit stops chains that never
            // end.
            if (++continuations > kMaxContinuations) {
                DebugLog(QStringLiteral("[UDF] Too many AD continuation blocks"));
                return false;
            }
            QByteArray next;
            if (!ReadBlocks(part, block, len, next))
                return false;
            area = next;
            pos = 0;
            end = area.size();
            // An allocation extent descriptor heads the block; its descriptors follow it.
            if (le16At(area, 0) == 258) {
                pos = 24;
                end = qMin<qint64>(area.size(), 24 + qint64(le32At(area, 20)));
            }
            // pos already stands at the first descriptor of the new block, so the step at the end
            // of the loop must be skipped.
            continue;
        } else {
            DebugLogFmt("[UDF] Skipping unrecorded extent (type %d, %lld bytes)", kind, len);
        }
        pos += adSize;
    }
    return true;
}

bool TUDFReader::LoadMetadataFile(const TPartitionMap &map)
{
    auto tryEntry = [&](quint32 lb) {
        int physRef = -1;
        // The metadata file's own extents must be resolved through a plain partition, as the
        // metadata map cannot translate anything until this function has succeeded.
        for (int i = 0; i < FMaps.size(); ++i) {
            if (FMaps[i].Kind == 0) {
                physRef = i;
                break;
            }
        }
        if (physRef < 0)
            return false;
        QByteArray sector(kBlock, Qt::Uninitialized);
        if (!ReadAt((map.StartSector + qint64(lb)) * kBlock, sector.data(), kBlock))
            return false;
        FileEntryInfo info;
        if (!ParseFileEntry(sector, physRef, info))
            return false;
        // Only the metadata file and its mirror carry these types, so another value means that the
        // block is not the expected entry.
        if (info.FileType != 250 && info.FileType != 251) {
            DebugLogFmt("[UDF] Metadata File ICB has unexpected file type %d", info.FileType);
            return false;
        }
        if (info.Extents.isEmpty())
            return false;
        FMetaExtents = info.Extents;
        return true;
    };
    if (tryEntry(map.MetaFileLB))
        return true;
    DebugLogFmt("[UDF] Metadata File at block %u unusable, trying mirror at %u", map.MetaFileLB,
                map.MetaMirrorLB);
    // The mirror is a second copy and is used only if the first entry fails.
    if (tryEntry(map.MetaMirrorLB))
        return true;
    DebugLog(QStringLiteral("[UDF] Failed to load Metadata File"));
    return false;
}

// Handles one entry and recurses for the children of a folder. An entry that cannot be read or
// parsed ends only its own branch; its siblings are still visited.
void TUDFReader::WalkDirectory(quint32 block, quint16 partRef, const QString &path, int depth)
{
    if (depth > kMaxDepth) {
        DebugLogFmt("[UDF] Directory too deep: %s", qUtf8Printable(path));
        return;
    }
    if (FFileCount > kMaxFiles)
        return;
    QByteArray icb;
    if (!ReadBlocks(partRef, block, kBlock, icb))
        return;
    FileEntryInfo info;
    if (!ParseFileEntry(icb, partRef, info)) {
        DebugLogFmt("[UDF] Bad ICB for \"%s\"", qUtf8Printable(path));
        return;
    }

    if (info.FileType == 4) {
        // A folder entry reached a second time (a cycle, or two names for one
        // folder) is not walked again.
        qint64 where = 0;
        // The image offset serves as the key, so a folder is recognised even when it is reached
        // through different partition references.
        if (!BlockToOffset(partRef, block, where) || FWalked.contains(where))
            return;
        FWalked.insert(where);

        QByteArray data;
        if (info.EmbeddedPos >= 0) {
            // A small folder can be stored inside its own entry block, which has already been
            // read.
            data = icb.mid(info.EmbeddedPos, info.EmbeddedLen);
        } else {
            if (info.InfoLength < 1 || info.InfoLength > kMaxRead || info.InfoLength > FImageSize) {
                DebugLogFmt("[UDF] Implausible directory size %lld for \"%s\"", info.InfoLength,
                            qUtf8Printable(path));
                return;
            }
            for (const TUDFExtent &e : std::as_const(info.Extents)) {
                // The last extent may be longer than the content: for a folder of 3000 bytes with
                // a 4096-byte extent, only 3000 are read.
                const qint64 want = qMin(e.Size, info.InfoLength - data.size());
                if (want <= 0)
                    break;
                const qint64 at = data.size();
                data.resize(at + want);
                if (!ReadAt(e.Offset, data.data() + at, want))
                    return;
            }
        }
        qint64 pos = 0;
        // An entry has 38 fixed bytes and begins with tag 257, stored as the bytes 1, 1. Anything
        // else ends the folder.
        while (pos + 38 <= data.size() && uchar(data[pos]) == 1 && uchar(data[pos + 1]) == 1) {
            const quint32 characteristics = u8At(data, pos + 18);
            const qint64 idLen = u8At(data, pos + 19);
            const quint32 childBlock = le32At(data, pos + 24);
            const quint16 childPart = quint16(le16At(data, pos + 28));
            const qint64 iuLen = le16At(data, pos + 36);
            // Entries are padded to a multiple of four: with a 9-byte name and no extra data, 47
            // becomes 48.
            const qint64 size = (38 + iuLen + idLen + 3) & ~qint64(3);
            // Tests the length without padding, so a last entry whose padding is cut off is still
            // used; the check further down then ends the loop.
            if (pos + 38 + iuLen + idLen > data.size())
                break;
            // Skips deleted entries (4) and the link to the parent folder (8).
            if ((characteristics & (4 | 8)) == 0) {
                const QString name = DecodeDString(data.constData() + pos + 38 + iuLen, int(idLen));
                if (!name.isEmpty())
                    WalkDirectory(childBlock, childPart, path.isEmpty() ? name : path + u'/' + name,
                                  depth + 1);
            }
            if (pos + size > data.size())
                break;
            pos += size;
        }
        return;
    }

    // An empty path belongs to the root, which is not listed as a file.
    if (path.isEmpty())
        return;
    TUDFFile f;
    f.Path = path;
    f.Size = info.InfoLength;
    if (info.EmbeddedPos >= 0) {
        // Embedded content becomes an ordinary range: the position of the entry block in the image
        // plus the offset inside it.
        qint64 where = 0;
        if (BlockToOffset(partRef, block, where))
            f.Extents.append({where + info.EmbeddedPos, info.InfoLength});
    } else {
        f.Extents = info.Extents;
    }
    Files.append(f);
    ++FFileCount;
}

// The first byte selects the encoding and is counted in length: 8 means one byte per character, 16
// two bytes with the high one first. The bytes 10 00 41 00 42 in hex give "AB"; an odd byte at the
// end is ignored.
QString TUDFReader::DecodeDString(const char *bytes, int length)
{
    if (length <= 0)
        return QString();
    const int id = uchar(bytes[0]);
    if (id == 8)
        return QString::fromLatin1(bytes + 1, length - 1);
    if (id == 16) {
        QString s;
        for (int i = 1; i + 1 < length; i += 2)
            s.append(QChar(char16_t(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]))));
        return s;
    }
    DebugLogFmt("[UDF] Unknown dstring compression ID %d", id);
    return QString();
}

// Returns the first match in walk order. Backslashes count as slashes and case is ignored for a to
// z only, so other letters must match exactly. If nothing matches, F is reset.
bool TUDFReader::FindFile(const QString &Path, TUDFFile &F) const
{
    QString wanted = Path;
    wanted.replace(u'\\', u'/');
    for (const TUDFFile &f : Files) {
        // Equal length is required first, which also lets the loop below index both strings with
        // the same i.
        if (f.Path.size() != wanted.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < wanted.size() && same; ++i) {
            char16_t a = f.Path[i].unicode(), b = wanted[i].unicode();
            if (a >= 'a' && a <= 'z')
                a -= 32;
            if (b >= 'a' && b <= 'z')
                b -= 32;
            same = a == b;
        }
        if (same) {
            F = f;
            return true;
        }
    }
    F = TUDFFile();
    return false;
}
