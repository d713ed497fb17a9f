/*
 * Builds small disc images and stream pieces in memory, byte by byte, so that reader tests need no
 * real media. The image builders write fields at fixed offsets into a zeroed, growing SectorImage
 * and return it or its bytes, while the packet and box builders join byte arrays. Fields that
 * point at other data are written once that data has been placed: the UDF tree before the
 * descriptors that lead to it, the SACD audio cut into sectors before its track lists. The free
 * byte-order helpers serve both styles. Fields left alone stay zero.
 */
#include "support/DiscFixtures.h"

#include "support/TestSupport.h"

namespace discfix {

QString FixtureDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    testsupport::writeFile(path, bytes);
    return path;
}

// Zero filling matters: the builders write only the fields they need and leave reserved areas as
// they are.
SectorImage::SectorImage(int sectors) : bytes(qint64(sectors) * 2048, '\0') {}

// Grows and never shrinks, so a size given earlier holds and the added bytes read as zero.
void SectorImage::ensure(qint64 size)
{
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
}

// Overwrites in place and shifts nothing. The image must grow before data() is taken, because
// growing may move the buffer. Writing 16 bytes at 2040 in a 2,048-byte image makes it 2,056 bytes
// long, which is not a whole sector.
void SectorImage::put(qint64 at, const QByteArray &data)
{
    ensure(at + data.size());
    memcpy(bytes.data() + at, data.constData(), data.size());
}

void SectorImage::le16(qint64 at, quint32 v)
{
    // The namespace is needed here: the member of the same name hides the free function.
    put(at, discfix::le16(v));
}
void SectorImage::le32(qint64 at, quint32 v)
{
    put(at, discfix::le32(v));
}
void SectorImage::le64(qint64 at, quint64 v)
{
    // The low half goes first, which makes the eight bytes little-endian throughout.
    put(at, discfix::le32(quint32(v)) + discfix::le32(quint32(v >> 32)));
}
void SectorImage::be16(qint64 at, quint32 v)
{
    put(at, discfix::be16(v));
}
void SectorImage::be32(qint64 at, quint32 v)
{
    put(at, discfix::be32(v));
}
void SectorImage::u8(qint64 at, quint32 v)
{
    put(at, QByteArray(1, char(v)));
}

QByteArray le16(quint32 v)
{
    // Each conversion to char keeps the low eight bits, so 0x1234 gives 34 12 and bits above the
    // sixteenth are dropped.
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}
QByteArray le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
QByteArray be16(quint32 v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
QByteArray be64(quint64 v)
{
    return be32(quint32(v >> 32)) + be32(quint32(v));
}

// ---- ISO 9660 -------------------------------------------------------------

QByteArray isoRecord(quint32 extent, quint32 size, bool directory, const QByteArray &name)
{
    // The fixed part is 33 bytes and a record has an even length: a one-byte name gives 34, a
    // 12-byte name 45 and so 46. The length is stored in one byte, which limits the name to 221
    // bytes.
    int len = 33 + int(name.size());
    if (len % 2)
        ++len;
    QByteArray r(len, '\0');
    r[0] = char(len);
    // ISO 9660 keeps these numbers in both byte orders side by side, little-endian first, so both
    // copies must change together.
    memcpy(r.data() + 2, le32(extent).constData(), 4);
    memcpy(r.data() + 6, be32(extent).constData(), 4);
    memcpy(r.data() + 10, le32(size).constData(), 4);
    memcpy(r.data() + 14, be32(size).constData(), 4);
    r[25] = char(directory ? 2 : 0);
    r[32] = char(name.size());
    memcpy(r.data() + 33, name.constData(), name.size());
    return r;
}

// Writes only the descriptors; the records of the root folder are left to the caller, who puts
// them at rootExtent in the returned image.
SectorImage isoImage(const QByteArray &label, quint32 rootExtent, quint32 rootSize, int sectors)
{
    SectorImage img(sectors);
    const qint64 pvd = 16 * 2048;
    img.u8(pvd, 1);
    img.put(pvd + 1, "CD001");
    img.u8(pvd + 6, 1);
    // Pads with spaces and also cuts, so the label fills exactly 32 bytes and can't run into the
    // next field.
    img.put(pvd + 40, label.leftJustified(32, ' ', true));
    // A name of one zero byte is how ISO 9660 marks a folder's record for itself.
    img.put(pvd + 156, isoRecord(rootExtent, rootSize, true, QByteArray(1, '\0')));
    // An image of 17 sectors or fewer ends without a terminator, since writing one would make it
    // longer than was asked for.
    if (sectors > 17) {
        img.u8(17 * 2048, 255);
        img.put(17 * 2048 + 1, "CD001");
    }
    return img;
}

// ---- UDF ------------------------------------------------------------------

namespace {

// The partition starts beyond the recognition sectors 16 to 18, the descriptors at 32 to 34 and
// the anchor at 256, so file blocks can't overwrite them.
constexpr qint64 kUdfPartStart = 300;
// Size of the metadata region, reserved before the tree is written. File entries, folder contents
// and the file set descriptor must all fit, as file data follows right behind it.
constexpr quint32 kMetaBlocks = 64;

// State carried through the writing of one volume: the image and two counters that hand out blocks
// in rising order and never take one back. Block numbers count from the start of their own space,
// not of the image.
struct UdfCtx {
    SectorImage img;
    bool meta = false;
    quint32 nextPhys = 0;
    quint32 nextMeta = 0;
    quint32 metaStart = 0; // physical block of the metadata region
    int metaRef = 0;       // partition reference of the entries' space

    quint32 allocPhys(quint32 n)
    {
        // A request for zero blocks still uses one, so an empty file gets a block number that
        // nothing else shares.
        const quint32 b = nextPhys;
        nextPhys += qMax<quint32>(n, 1);
        return b;
    }
    quint32 allocMeta(quint32 n)
    {
        // Without a metadata partition both kinds of block come from one counter, so entries and
        // file data share the space without colliding.
        if (!meta)
            return allocPhys(n);
        const quint32 b = nextMeta;
        nextMeta += qMax<quint32>(n, 1);
        Q_ASSERT(nextMeta <= kMetaBlocks);
        return b;
    }
    qint64 physOffset(quint32 block) const { return (kUdfPartStart + block) * 2048; }
    qint64 metaOffset(quint32 block) const
    {
        // Metadata block 1 with the region at physical block 2 is physical block 3, which lies in
        // sector 303.
        return meta ? physOffset(metaStart + block) : physOffset(block);
    }
};

quint32 blocksFor(qint64 bytes)
{
    // Rounds up: 0 bytes need 0 blocks, 2,048 need 1 and 2,049 need 2.
    return quint32((bytes + 2047) / 2048);
}

// Makes a one-block file entry. The last argument is either a list of extents or, with allocation
// type 3, the file's contents; it starts at byte 176 and so must fit in 1,872 bytes.
QByteArray fileEntry(int fileType, int allocType, quint64 infoLength, const QByteArray &ads)
{
    QByteArray fe(2048, '\0');
    memcpy(fe.data(), le16(261).constData(), 2);
    fe[27] = char(fileType);
    fe[34] = char(allocType);
    for (int i = 0; i < 8; ++i)
        fe[56 + i] = char(infoLength >> (8 * i));
    memcpy(fe.data() + 172, le32(quint32(ads.size())).constData(), 4);
    memcpy(fe.data() + 176, ads.constData(), ads.size());
    return fe;
}

QByteArray shortAd(quint32 length, quint32 block, int kind = 0)
{
    // The top two bits hold the extent's kind and the lower 30 its length: 2,048 bytes of kind 1
    // become 0x40000800. A length must therefore stay below 1 GiB.
    return le32(length | quint32(kind) << 30) + le32(block);
}

QByteArray longAd(quint32 length, quint32 block, int partRef, int kind = 0)
{
    // Sixteen bytes, against eight for the short form, because it also names the partition the
    // block is in.
    return le32(length | quint32(kind) << 30) + le32(block) + le16(partRef) + QByteArray(6, '\0');
}

QByteArray fid(int characteristics, quint32 block, int partRef, const QByteArray &name)
{
    // The leading 8 says that the name has one byte per character. An empty name gets no such
    // byte, as the entry for the parent folder has no identifier at all.
    QByteArray ident = name.isEmpty() ? QByteArray() : QByteArray(1, char(8)) + name;
    QByteArray f(38, '\0');
    // The two ones together are the little-endian tag number 257.
    f[0] = 1;
    f[1] = 1;
    f[18] = char(characteristics);
    f[19] = char(ident.size());
    memcpy(f.data() + 20, le32(2048).constData(), 4);
    memcpy(f.data() + 24, le32(block).constData(), 4);
    memcpy(f.data() + 28, le16(partRef).constData(), 2);
    f += ident;
    // Entries follow each other on four-byte bounds: a two-letter name gives 38 + 3 = 41 bytes,
    // padded to 44.
    while (f.size() % 4)
        f.append('\0');
    return f;
}

// Writes a node with everything below it and returns the block of its file entry, counted in the
// entries' space. For a file, embedded wins over splitTouching, and that over unrecordedGap.
quint32 writeUdfNode(UdfCtx &c, const UdfNode &node, quint32 parentBlock, bool isRoot)
{
    // The entry's block is taken before the children are written, since they name it as their
    // parent. Its contents come last, when the size and place of the folder's data are known.
    const quint32 feBlock = c.allocMeta(1);
    if (node.directory) {
        // The root has no parent, so its parent entry points back to itself.
        QByteArray dir = fid(8, isRoot ? feBlock : parentBlock, c.metaRef, QByteArray());
        for (const UdfNode &child : node.children) {
            const quint32 childBlock = writeUdfNode(c, child, feBlock, false);
            dir += fid(child.directory ? 2 : 0, childBlock, c.metaRef, child.name.toLatin1());
        }
        const quint32 dirBlock = c.allocMeta(blocksFor(dir.size()));
        c.img.put(c.metaOffset(dirBlock), dir);
        c.img.put(c.metaOffset(feBlock),
                  fileEntry(4, 0, dir.size(), shortAd(quint32(dir.size()), dirBlock)));
        return feBlock;
    }
    const QByteArray &data = node.data;
    // A short descriptor can only mean the partition its entry is in. With a metadata partition
    // the entries are there but file data is in partition 0, so the long form is needed. Folder
    // data stays beside its entry and keeps the short form.
    auto ad = [&](quint32 len, quint32 block, int kind = 0) {
        return c.meta ? longAd(len, block, 0, kind) : shortAd(len, block, kind);
    };
    // Must agree with the form chosen above: 1 tells the reader to expect long descriptors, 0
    // short ones.
    const int allocType = c.meta ? 1 : 0;
    QByteArray ads;
    if (node.embedded) {
        QByteArray fe = fileEntry(5, 3, data.size(), data);
        c.img.put(c.metaOffset(feBlock), fe);
        return feBlock;
    }
    if (node.splitTouching) {
        // For 5,000 bytes in three blocks the first extent gets one block, 2,048 bytes, and the
        // second the other 2,952. Data of one block or less leaves the second extent with length
        // zero.
        const quint32 firstBlocks = qMax<quint32>(1, blocksFor(data.size()) / 2);
        const quint32 first = qMin<quint32>(firstBlocks * 2048, quint32(data.size()));
        const quint32 start = c.allocPhys(blocksFor(data.size()));
        c.img.put(c.physOffset(start), data);
        ads = ad(first, start) + ad(quint32(data.size()) - first, start + firstBlocks);
    } else if (node.unrecordedGap) {
        // The cut falls on a block bound, because each half starts in a block of its own: 5,000
        // bytes become 2,048 and 2,952.
        const quint32 half = qMax<quint32>(1, blocksFor(data.size()) / 2) * 2048;
        const QByteArray a = data.left(half), b = data.mid(half);
        const quint32 ba = c.allocPhys(blocksFor(a.size()));
        c.allocPhys(1); // the gap
        const quint32 bb = c.allocPhys(blocksFor(b.size()));
        c.img.put(c.physOffset(ba), a);
        c.img.put(c.physOffset(bb), b);
        ads = ad(quint32(a.size()), ba) + ad(2048, 0, 1) + ad(quint32(b.size()), bb);
    } else {
        // An empty file still takes a block here but gets no descriptor, so its entry has a length
        // of zero and no extents.
        const quint32 start = c.allocPhys(blocksFor(data.size()));
        c.img.put(c.physOffset(start), data);
        if (!data.isEmpty())
            ads = ad(quint32(data.size()), start);
    }
    c.img.put(c.metaOffset(feBlock), fileEntry(5, allocType, data.size(), ads));
    return feBlock;
}

} // namespace

// Lays out the volume from the inside outwards: the file tree first, then the file set that names
// its root, then the volume descriptors and last the anchors.
QByteArray udfImage(const QList<UdfNode> &root, const UdfOptions &options)
{
    UdfCtx c;
    c.img = SectorImage(kUdfPartStart);
    c.meta = options.metadataPartition;
    const QByteArray nsr = options.metadataPartition ? "NSR03" : "NSR02";
    // Holds a pointer into nsr, which must therefore outlive the loop.
    const char *vrs[3] = {"BEA01", nsr.constData(), "TEA01"};
    for (int i = 0; i < 3; ++i) {
        c.img.putSector(16 + i, QByteArray(1, '\0') + vrs[i] + QByteArray(1, char(1)));
    }

    quint32 metaFileLB = 0, mirrorLB = 0;
    // These blocks must be taken before any metadata block, because offsets in the region depend
    // on metaStart. The main file gets block 0, its mirror 1 and the region 2 to 65, so file data
    // begins at 66.
    if (c.meta) {
        metaFileLB = c.allocPhys(1);
        mirrorLB = c.allocPhys(1);
        c.metaStart = c.allocPhys(kMetaBlocks);
        c.metaRef = 1;
    }
    // Taken ahead of the tree but filled after it, when the root's block is known.
    const quint32 fsdBlock = c.allocMeta(1);
    UdfNode top;
    top.directory = true;
    top.children = root;
    const quint32 rootBlock = writeUdfNode(c, top, 0, true);

    QByteArray fsd(2048, '\0');
    memcpy(fsd.data(), le16(256).constData(), 2);
    memcpy(fsd.data() + 400, longAd(2048, rootBlock, c.metaRef).constData(), 16);
    c.img.put(c.metaOffset(fsdBlock), fsd);

    if (c.meta) {
        // Both metadata files describe the same region, so the mirror still leads to the tree when
        // the main entry is damaged.
        const QByteArray ads = shortAd(kMetaBlocks * 2048, c.metaStart);
        QByteArray metaFe = fileEntry(250, 0, kMetaBlocks * 2048, ads);
        // The filler makes the tag read 0x5A5A in place of 261, so the block can't pass for a file
        // entry.
        if (options.damageMetadataFile)
            metaFe = QByteArray(2048, char(0x5A));
        c.img.put(c.physOffset(metaFileLB), metaFe);
        c.img.put(c.physOffset(mirrorLB), fileEntry(251, 0, kMetaBlocks * 2048, ads));
    }

    // Volume descriptor sequence at sector 32: partition, logical volume, terminator.
    const quint32 partBlocks = c.nextPhys + 1;
    // The partition's length comes from the block counter, so this descriptor can't be built until
    // the tree has been written.
    QByteArray pd(2048, '\0');
    memcpy(pd.data(), le16(5).constData(), 2);
    memcpy(pd.data() + 22, le16(0).constData(), 2);
    memcpy(pd.data() + 188, le32(kUdfPartStart).constData(), 4);
    memcpy(pd.data() + 192, le32(partBlocks).constData(), 4);
    c.img.putSector(32, pd);

    QByteArray lvd(2048, '\0');
    memcpy(lvd.data(), le16(6).constData(), 2);
    memcpy(lvd.data() + 212, le32(2048).constData(), 4);
    memcpy(lvd.data() + 248, longAd(2048, fsdBlock, c.metaRef).constData(), 16);
    QByteArray maps;
    // The order of the maps gives the partition references their meaning: this one is reference 0,
    // used for file data, and the metadata map is reference 1, the value put in metaRef.
    QByteArray type1(6, '\0');
    type1[0] = 1;
    type1[1] = 6;
    type1[2] = 1;
    maps += type1;
    if (c.meta) {
        QByteArray type2(64, '\0');
        type2[0] = 2;
        type2[1] = 64;
        memcpy(type2.data() + 5, "*UDF Metadata Partition", 23);
        // The metadata map stands on partition number 0, and the two file locations are blocks
        // within that partition.
        memcpy(type2.data() + 38, le16(0).constData(), 2);
        memcpy(type2.data() + 40, le32(metaFileLB).constData(), 4);
        memcpy(type2.data() + 44, le32(mirrorLB).constData(), 4);
        maps += type2;
    }
    // The table's length in bytes and its number of maps must match what was joined above: 6 and
    // 1, or 70 and 2.
    memcpy(lvd.data() + 264, le32(quint32(maps.size())).constData(), 4);
    memcpy(lvd.data() + 268, le32(c.meta ? 2 : 1).constData(), 4);
    memcpy(lvd.data() + 440, maps.constData(), maps.size());
    c.img.putSector(33, lvd);
    QByteArray term(2048, '\0');
    memcpy(term.data(), le16(8).constData(), 2);
    c.img.putSector(34, term);

    // The anchor is where a reader starts: it gives the length and first sector of the three
    // descriptors written at 32.
    QByteArray avdp(2048, '\0');
    memcpy(avdp.data(), le16(2).constData(), 2);
    memcpy(avdp.data() + 16, le32(3 * 2048).constData(), 4);
    memcpy(avdp.data() + 20, le32(32).constData(), 4);
    if (options.anchorAt256)
        c.img.putSector(256, avdp);
    // The sector right after the partition. Growing the image up to it first gives the same size
    // whether or not an anchor is put there.
    const qint64 lastSector = kUdfPartStart + partBlocks;
    c.img.ensure((lastSector + 1) * 2048);
    if (options.anchorAtEnd)
        c.img.putSector(lastSector, avdp);
    return c.img.bytes;
}

// ---- SACD -----------------------------------------------------------------

QByteArray dsdFrames(int frames, int channels, int seed)
{
    // 4,704 bytes are one channel's share of a frame: 2,822,400 bits a second, over 8 bits and 75
    // frames.
    QByteArray out(qint64(frames) * channels * 4704, '\0');
    for (qint64 i = 0; i < out.size(); ++i)
        out[i] = char((i * 7 + seed + (i / 4704)) & 0xFF);
    return out;
}

namespace {

// The audio sectors of one track: one packet per sector, a frame start where a
// frame begins.
QList<QByteArray> sacdAudioSectors(const QByteArray &frames, int frameSize)
{
    // Each frame starts in a new sector, and bytes at the end that don't fill a frame are left
    // out.
    QList<QByteArray> sectors;
    for (qint64 f = 0; f + frameSize <= frames.size(); f += frameSize) {
        for (qint64 at = 0; at < frameSize;) {
            const bool start = at == 0;
            // The first sector of a frame has three more header bytes, left zero. A stereo frame
            // of 9,408 bytes thus takes 2,042 bytes, then three times 2,045, then 1,231: five
            // sectors.
            const int header = 1 + 2 + (start ? 3 : 0);
            const qint64 len = qMin<qint64>(2048 - header, frameSize - at);
            QByteArray s(2048, '\0');
            s[0] = char(1 << 5 | (start ? 1 : 0) << 2);
            // The top bit marks a frame's start and the low three bits begin an 11-bit length. For
            // 2,042, or 0x7FA, a starting packet gets 0x97 and then 0xFA.
            s[1] = char((start ? 0x80 : 0) | 2 << 3 | ((len >> 8) & 7));
            s[2] = char(len & 0xFF);
            memcpy(s.data() + header, frames.constData() + f + at, len);
            sectors.append(s);
            at += len;
        }
    }
    return sectors;
}

} // namespace

QByteArray sacdImage(const QList<SacdTrack> &tracks, const SacdOptions &o)
{
    SectorImage img(520);
    const qint64 mtoc = 510 * 2048;
    img.put(mtoc, "SACDMTOC");
    img.be16(mtoc + 16, quint32(o.discCount));
    img.be16(mtoc + 18, 1);
    img.put(mtoc + 24, QByteArray("CAT-0001"));
    const quint32 areaLSN = 540;
    // Must equal the sectors the counter s goes through below: the header, two track lists and the
    // text make 4, and the optional blocks of 2 and 32 sectors make it 38.
    const int areaSectors = o.allSubSectorKinds ? 1 + 2 + 2 + 32 + 1 : 4;
    img.be32(mtoc + 64, areaLSN);
    img.be16(mtoc + 84, quint32(areaSectors));
    img.be16(mtoc + 120, quint32(o.year));
    img.u8(mtoc + 122, quint32(o.month));
    img.u8(mtoc + 123, quint32(o.day));
    img.u8(mtoc + 138, quint32(o.charset));
    const qint64 text = 511 * 2048;
    img.put(text, "SACDText");
    // Positions within the text sector. The title and its closing zero have 192 bytes before the
    // artist begins, so it can be 191 bytes long.
    img.be16(text + 16, 64);
    img.be16(text + 18, 256);
    img.put(text + 64, o.albumTitle + '\0');
    img.put(text + 256, o.albumArtist + '\0');

    const int frameSize = o.channels * 4704;
    // The audio is cut into sectors first, because the track list needs each track's sector count.
    QList<QList<QByteArray>> audio;
    for (const SacdTrack &t : tracks)
        audio.append(sacdAudioSectors(t.frames, frameSize));

    const qint64 area = qint64(areaLSN) * 2048;
    img.ensure(area + qint64(areaSectors) * 2048);
    img.put(area, "TWOCHTOC");
    img.be16(area + 10, quint32(areaSectors));
    img.u8(area + 20, 4);
    // The dst option changes this byte alone; the frames are packed the same way in both cases.
    img.u8(area + 21, o.dst ? 0 : 2);
    img.u8(area + 32, quint32(o.channels));
    img.u8(area + 69, quint32(tracks.size()));

    int s = 1;
    const qint64 trl1 = area + qint64(s++) * 2048;
    const qint64 trl2 = area + qint64(s++) * 2048;
    img.put(trl1, "SACDTRL1");
    img.put(trl2, "SACDTRL2");
    if (o.allSubSectorKinds) {
        img.put(area + qint64(s) * 2048, "SACD_IGL");
        s += 2;
        img.put(area + qint64(s) * 2048, "SACD_ACC");
        s += 32;
    }
    const qint64 ttxt = area + qint64(s++) * 2048;
    img.put(ttxt, "SACDTTxt");

    // Audio starts ten sectors after the area: 540 + 4 + 10 = 554 in the short layout.
    quint32 lsn = areaLSN + quint32(areaSectors) + 10;
    // Counted from the start of the text block: the signature, two bytes of position for each
    // track, then eight spare bytes. Two tracks put the first text at 20.
    qint64 textPos = 8 + 2 * tracks.size() + 8;
    for (int i = 0; i < tracks.size(); ++i) {
        const SacdTrack &t = tracks[i];
        // Start sectors fill the list from byte 8 and lengths from byte 1,028, which leaves room
        // for 255 tracks before they meet.
        img.be32(trl1 + 8 + 4 * i, lsn);
        img.be32(trl1 + 1028 + 4 * i, quint32(audio[i].size()));
        const int frames = int(t.frames.size() / frameSize);
        // Time is kept as minutes, seconds and frames: 4,700 frames are 62 seconds and 50 frames,
        // stored as 1, 2 and 50.
        img.u8(trl2 + 1028 + 4 * i, quint32(frames / 75 / 60));
        img.u8(trl2 + 1029 + 4 * i, quint32(frames / 75 % 60));
        img.u8(trl2 + 1030 + 4 * i, quint32(frames % 75));
        for (int k = 0; k < audio[i].size(); ++k)
            img.putSector(lsn + k, audio[i][k]);
        lsn += quint32(audio[i].size());

        QByteArray block;
        // Raw text replaces the whole block, its item count too, so a test can hand the reader any
        // bytes it likes.
        if (i == 0 && !o.rawTrackText.isEmpty()) {
            block = o.rawTrackText;
        } else {
            QList<QPair<int, QByteArray>> items;
            if (!t.title.isEmpty())
                items.append({1, t.title.toUtf8()});
            if (!t.performer.isEmpty())
                items.append({2, t.performer.toUtf8()});
            if (!t.composer.isEmpty())
                items.append({4, t.composer.toUtf8()});
            // The count covers only the items present, since empty fields were skipped. A lone
            // title "A" gives 01 00 00 00, then 01 20 41 00.
            block = QByteArray(1, char(items.size())) + QByteArray(3, '\0');
            for (const auto &item : items)
                block += QByteArray(1, char(item.first)) + QByteArray(1, ' ') + item.second +
                         QByteArray(1, '\0');
        }
        img.be16(ttxt + 8 + 2 * i, quint32(textPos));
        img.put(ttxt + textPos, block);
        textPos += block.size() + 4;
    }
    img.ensure(qint64(lsn + 4) * 2048);
    return img.bytes;
}

// ---- DVD-Audio ------------------------------------------------------------

QByteArray dvdaIfo(const QList<DvdaTrackSpec> &tracks, int indexCount)
{
    SectorImage ifo(2);
    ifo.put(0, "DVDAUDIO-ATS");
    ifo.be32(204, 1);
    const qint64 table = 2048;
    ifo.be16(table, 1);
    ifo.u8(table + 8, 0x80);
    // Offsets in the table count from the table, and those in the title's record from the record,
    // which here begins at byte 2,064.
    const qint64 recOfs = 16;
    ifo.be32(table + 8 + 4, quint32(recOfs));
    const qint64 rec = table + recOfs;
    quint32 total = 0;
    for (const DvdaTrackSpec &t : tracks)
        total += t.durationTicks;
    ifo.u8(rec + 2, quint32(tracks.size()));
    // A negative count means one index for each track; another value lets the two numbers differ.
    ifo.u8(rec + 3, quint32(indexCount < 0 ? tracks.size() : indexCount));
    ifo.be32(rec + 4, total);
    // The sector table follows the 20-byte track records, so with two tracks it starts 56 bytes
    // into the record. Its own entries are 12 bytes each.
    const qint64 sectorTable = 16 + 20 * tracks.size();
    ifo.be16(rec + 12, quint32(sectorTable));
    for (int i = 0; i < tracks.size(); ++i) {
        ifo.be32(rec + 16 + 20 * i + 6, tracks[i].firstPTS);
        ifo.be32(rec + 16 + 20 * i + 10, tracks[i].durationTicks);
        const qint64 e = rec + sectorTable + 12 * i;
        ifo.u8(e, 1);
        ifo.be32(e + 4, tracks[i].firstSector);
        ifo.be32(e + 8, tracks[i].lastSector);
    }
    ifo.ensure(4096);
    return ifo.bytes;
}

QByteArray dvdaPacks(const QByteArray &stream, quint8 subStreamId)
{
    static const char packHeader[14] = {0, 0, 1, char(0xBA), 0x44,       0,          4,
                                        0, 4, 1, 1,          char(0x89), char(0xC3), char(0xF8)};
    // What a sector has left after the 14-byte pack header, 9 bytes of PES header and 10 of
    // payload header: 2,015 bytes.
    constexpr int kData = 2048 - 14 - 9 - 10;
    QByteArray out;
    for (qint64 at = 0; at < stream.size(); at += kData) {
        const QByteArray data = stream.mid(at, kData);
        QByteArray payload(10, '\0');
        payload[0] = char(subStreamId);
        payload[4] = 0;
        payload[5] = 5; // data starts 10 bytes into the payload
        payload += data;
        // The packet length counts what comes after it, 2,028 for a full sector. The literals need
        // their sizes given, because they contain zero bytes that would end them early.
        QByteArray pes = QByteArray("\x00\x00\x01\xBD", 4) + be16(quint32(3 + payload.size())) +
                         QByteArray("\x81\x00\x00", 3) + payload;
        QByteArray sector = QByteArray(packHeader, 14) + pes;
        // Only the last pack can be short; zeros fill it up, and the PES length shows where its
        // data ends.
        sector.append(QByteArray(2048 - sector.size(), '\0'));
        out += sector;
    }
    return out;
}

// ---- BDAV transport stream --------------------------------------------------

QByteArray tsPacket(int pid, bool unitStart, const QByteArray &payload, int counter)
{
    Q_ASSERT(payload.size() <= 184);
    // BDAV puts four bytes before each 188-byte transport packet, which makes 192.
    QByteArray p(4, '\0');
    p += char(0x47);
    p += char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p += char(pid & 0xFF);
    if (payload.size() == 184) {
        p += char(0x10 | (counter & 0xF));
    } else {
        p += char(0x30 | (counter & 0xF));
        // A short payload is pushed to the packet's end by an adaptation field. With 100 bytes its
        // length is 83: 1 + 83 + 100 = 184. With 183 the length is 0 and the length byte alone
        // fills the gap.
        const int afLen = 183 - int(payload.size());
        p += char(afLen);
        if (afLen > 0) {
            p += char(0);
            p += QByteArray(afLen - 1, char(0xFF));
        }
    }
    p += payload;
    Q_ASSERT(p.size() == 192);
    return p;
}

QByteArray tsPat(int pmtPid)
{
    QByteArray s;
    s += char(0);           // table id
    // The 13 bytes after this field are 5 of header, 4 for the one programme and 4 of CRC.
    s += be16(0xB000 | 13); // section length
    s += be16(1) + char(0xC1) + char(0) + char(0);
    s += be16(1) + be16(0xE000 | quint32(pmtPid));
    s += QByteArray(4, '\0'); // CRC, not checked by the reader
    // The zero in front is the pointer field: the section begins right after it.
    return tsPacket(0, true, QByteArray(1, '\0') + s);
}

// The table must fit one packet: 17 fixed bytes and 5 for each stream allow up to 33 streams.
QByteArray tsPmt(int pmtPid, const QList<TsStream> &streams)
{
    QByteArray entries;
    for (const TsStream &st : streams)
        entries += char(st.type) + be16(0xE000 | quint32(st.pid)) + be16(0xF000);
    QByteArray s;
    s += char(2);
    // Counts 9 bytes of header, the entries and 4 of CRC, so two streams give 23.
    s += be16(0xB000 | quint32(9 + entries.size() + 4));
    s += be16(1) + char(0xC1) + char(0) + char(0);
    s += be16(0xE000 | 0x1001) + be16(0xF000);
    s += entries;
    s += QByteArray(4, '\0');
    return tsPacket(pmtPid, true, QByteArray(1, '\0') + s);
}

// A negative pts or extension leaves that part out of the header.
QByteArray tsPes(int pid, int streamId, int extension, qint64 pts, const QByteArray &data)
{
    QByteArray opt;
    quint8 flags = 0;
    if (pts >= 0) {
        flags |= 0x80;
        // The 33-bit time is split into 3, 15 and 15 bits, each group closed by a marker bit of 1.
        // A pts of 90,000 becomes 21 00 05 BF 21.
        opt += char(0x21 | ((pts >> 29) & 0x0E));
        opt += char((pts >> 22) & 0xFF);
        opt += char(((pts >> 14) & 0xFE) | 1);
        opt += char((pts >> 7) & 0xFF);
        opt += char(((pts << 1) & 0xFE) | 1);
    }
    if (extension >= 0) {
        flags |= 0x01;
        opt += char(0x01); // PES_extension_flag_2
        opt += char(0x81); // marker and field length 1
        opt += char(extension);
    }
    QByteArray pes("\x00\x00\x01", 3);
    pes += char(streamId);
    const qint64 len = 3 + opt.size() + data.size();
    // A length that doesn't fit 16 bits is written as 0, which in MPEG means that the length is
    // not stated.
    pes += be16(len <= 0xFFFF ? quint32(len) : 0);
    pes += char(0x81);
    pes += char(flags);
    pes += char(opt.size());
    pes += opt + data;
    QByteArray out;
    int counter = 0;
    // Only the first slice is marked as a unit start. The counter begins at 0 in each call and is
    // cut to four bits by tsPacket.
    for (qint64 at = 0; at < pes.size(); at += 184)
        out += tsPacket(pid, at == 0, pes.mid(at, 184), counter++);
    return out;
}

// ---- MP4 ------------------------------------------------------------------

QByteArray mp4Box(const QByteArray &type, const QByteArray &body)
{
    // The size includes its own four bytes and the type's, so a 4-byte body gives 12. The type
    // must be four bytes long; boxes are nested by passing finished ones as the body.
    return be32(quint32(8 + body.size())) + type + body;
}

} // namespace discfix
