/*
 * Decodes dBASE tables and their FoxPro memo files and turns the rows of a Music Catalog Master
 * data folder into album releases. A TDBFReader parses the table header and opens the memo file
 * once, then hands out one TDBFRecord at a time, which finds fields by name and borrows the
 * reader's field list and memo stream. Import first loads artists, performers and credits into
 * hashes, then walks the releases table and rescans the copies and tracks tables for the same
 * RECORDID. Low-level code raises on a broken table; openDBF turns that into a null reader, which
 * the passes treat as an empty table.
 */
#include "import/databases/uImport_MCM.h"

#include "core/uDebug.h"
#include "core/uFileUtils.h"

#include "core/uObjs.h"
#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QLocale>
#include <QtEndian>

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void raise(const QString &message)
{
    // The text travels as UTF-8 inside the exception. openDBF decodes it with fromUtf8, so
    // non-ASCII letters in a path survive the round trip.
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void raiseReadError(const QFile &file)
{
    raise(u"Stream read error: "_s + file.fileName());
}

// A short read counts as a failure, so a caller never works on a partly filled buffer. Success
// leaves the file position just behind the bytes read, and ReadMemoBlock depends on that to go on
// with the memo data.
bool readExactly(QFile &file, qint64 pos, char *to, qint64 count)
{
    return file.seek(pos) && file.read(to, count) == count;
}

TDBFFieldType fieldTypeOf(char letter)
{
    switch (letter) {
    case 'C':
        return dftChar;
    case 'N':
        return dftNumeric;
    case 'L':
        return dftLogical;
    case 'D':
        return dftDate;
    case 'M':
        return dftMemo;
    case 'F':
        return dftFloat;
    case 'W':
        return dftBlob;
    case 'G':
        return dftGeneral;
    case 'I':
        return dftInteger;
    case 'B':
        return dftDouble;
    // A field of an unknown type still goes into the field list, because its size is needed to
    // place the fields behind it.
    default:
        return dftUnknown;
    }
}

void openShared(QFile &file)
{
    // QFile never locks, so other programs keep reading and writing the file meanwhile.
    // Only a regular file is opened: a FIFO of a table's name would make the open wait.
    QString why;
    if (!OpenRegularFile(file, file.fileName(), &why))
        raise(u"Cannot open file \"%1\": %2"_s.arg(QDir::toNativeSeparators(file.fileName()), why));
}

} // namespace

int DBFTextToInt(const QString &Text)
{
    qsizetype i = 0;
    while (i < Text.size() && Text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text.at(i) == u'-' || Text.at(i) == u'+'))
        negative = Text.at(i++) == u'-';
    int base = 10;
    // The prefix is looked for after the sign, so "-$1F" gives -31. A lone "0" has no second
    // character to test and stays decimal.
    if (i < Text.size() && Text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < Text.size() && Text.at(i) == u'0' &&
               (Text.at(i + 1) == u'x' || Text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    qint64 value = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text.at(i).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        // Stopping at the first other character drops a fraction without rounding: a numeric field
        // holding "12.50" gives 12.
        if (digit < 0)
            break;
        // Capping at 2147483648, one above the largest int, keeps a long run of digits from
        // overflowing the 64-bit value and still lets "-2147483648" come out exact. Without a
        // minus sign the final bound brings the cap down to 2147483647.
        value = qMin(value * base + digit, qint64(std::numeric_limits<int>::max()) + 1);
    }
    if (negative)
        value = -value;
    return int(qBound(qint64(std::numeric_limits<int>::min()), value,
                      qint64(std::numeric_limits<int>::max())));
}

int ParseMinSec(const QString &Text)
{
    const qsizetype colon = Text.indexOf(u':');
    if (colon < 0)
        return 0;
    // The product is formed in 64 bits, since a minutes part near the int limit times 60 would
    // overflow an int. "61:05" gives 61 * 60 + 5 = 3665.
    const qint64 seconds =
        qint64(DBFTextToInt(Text.left(colon))) * 60 + DBFTextToInt(Text.mid(colon + 1));
    return int(qBound(qint64(std::numeric_limits<int>::min()), seconds,
                      qint64(std::numeric_limits<int>::max())));
}

int ClampProgress(qint64 Position, int Count)
{
    // A negative Count is raised to 0 first, because qBound needs its lower bound not to exceed
    // the upper one.
    return int(qBound(qint64(0), Position, qint64(qMax(Count, 0))));
}

void AddPictureFromBytes(TAlbumRelease &Release, const QByteArray &Bytes, TCoverPictureType Type)
{
    if (Bytes.isEmpty())
        return;
    try {
        auto picture = std::make_unique<TCoverPicture>(Type);
        // Bytes that load but give no width or height are dropped as well. On failure the release
        // simply stays without this picture, and the unique_ptr frees the object.
        if (picture->loadFromBytes(Bytes) && picture->width() > 0 && picture->height() > 0)
            Release.addPicture(std::move(picture));
    } catch (...) {
        DebugLogCaught(QStringLiteral("[MCM] reading a picture"));
    }
}

void AddPictureFromFile(TAlbumRelease &Release, const QString &FileName, TCoverPictureType Type)
{
    if (FileName.isEmpty())
        return;
    const TBoundedFileRead read = ReadRegularFile(FileName, MaxPictureFileBytes);
    // A missing file is passed over silently, while one that exists but cannot be read within
    // MaxPictureFileBytes is reported. Neither case stops the release from being imported.
    if (read.ok())
        AddPictureFromBytes(Release, read.bytes, Type);
    else if (read.status != TBoundedFileRead::Missing)
        ReportSkippedImportItem(FileName, read.why);
}

// Works from a picture already in the release, so it has to run after the large one was added. It
// does nothing without a source graphic or when a picture of the target type is present.
void DeriveThumbnail(TAlbumRelease &Release, TCoverPictureType FromType, TCoverPictureType ToType)
{
    try {
        const TCoverPicture *large = Release.GetPicByType(FromType);
        if (!large || !large->hasGraphic() || Release.GetPicByType(ToType))
            return;
        QByteArray format = large->format();
        // Qt can read some formats that it cannot write, so a source format without a writer falls
        // back to PNG.
        if (!QImageWriter::supportedImageFormats().contains(format))
            format = "png";
        auto thumb = std::make_unique<TCoverPicture>(ToType);
        // The picture is forced to 120 by 120: a 600 by 300 source is squeezed in width, not
        // cropped or padded.
        thumb->assign(
            large->image().scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            format);
        Release.addPicture(std::move(thumb));
    } catch (...) {
        DebugLogCaught(QStringLiteral("[MCM] making a thumbnail"));
    }
}

// ---- TDBFRecord ----

TDBFRecord::TDBFRecord(QByteArray AData, const QList<TDBFFieldDef> *AFields, QFile *AFPTStream,
                       int AFPTBlockSize)
    : FData(std::move(AData)), FFields(AFields), FFPTStream(AFPTStream),
      FFPTBlockSize(AFPTBlockSize)
{
}

// The index is looked up by name on each call, ignoring case. With duplicate names the first field
// wins; -1 makes the getters return their empty value, so a table lacking a column still imports.
int TDBFRecord::FindField(const QString &FieldName) const
{
    for (int i = 0; i < FFields->size(); ++i)
        if (FFields->at(i).Name.compare(FieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Guards the raw accesses to the record bytes. Field sizes come from the file's header and may add
// up to more than the record size, so a field can lie partly or wholly behind the data.
bool TDBFRecord::holds(const TDBFFieldDef &f, qint64 bytes) const
{
    return qint64(f.Offset) + bytes <= FData.size();
}

QString TDBFRecord::fieldString(const TDBFFieldDef &f) const
{
    if (!holds(f, f.Size))
        return QString();
    return TrimLow(platform::decodeAnsi(QByteArrayView(FData.constData() + f.Offset, f.Size)));
}

// Needs four bytes from the field's offset whatever size the field declares, and gives 0 when the
// record ends sooner.
qint32 TDBFRecord::binaryInt(const TDBFFieldDef &f) const
{
    if (!holds(f, 4))
        return 0;
    return qFromLittleEndian<qint32>(FData.constData() + f.Offset);
}

QString TDBFRecord::GetString(const QString &FieldName) const
{
    const int i = FindField(FieldName);
    return i < 0 ? QString() : fieldString(FFields->at(i));
}

int TDBFRecord::GetInteger(const QString &FieldName) const
{
    const int i = FindField(FieldName);
    if (i < 0)
        return 0;
    const TDBFFieldDef &f = FFields->at(i);
    // An integer field stores four little-endian bytes, which would be nonsense as text. The other
    // types are parsed from their characters.
    if (f.FieldType == dftInteger)
        return binaryInt(f);
    return DBFTextToInt(fieldString(f));
}

bool TDBFRecord::GetBoolean(const QString &FieldName) const
{
    const int i = FindField(FieldName);
    if (i < 0 || !holds(FFields->at(i), 1))
        return false;
    // Looks at the raw byte, not at decoded text, so a blank or "?" for an unset flag counts as
    // false.
    const char c = FData.at(FFields->at(i).Offset);
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

QDate TDBFRecord::GetDate(const QString &FieldName) const
{
    const QString s = GetString(FieldName);
    // The stored form is YYYYMMDD without separators: "19991231" is split into 1999, 12 and 31. A
    // blank or shortened value fails the length test and gives a null date.
    if (s.size() != 8)
        return QDate();
    bool okY, okM, okD;
    const int y = s.left(4).toInt(&okY);
    const int m = s.mid(4, 2).toInt(&okM);
    const int d = s.mid(6, 2).toInt(&okD);
    if (!okY || !okM || !okD)
        return QDate();
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate();
}

QString TDBFRecord::GetMemoText(const QString &FieldName) const
{
    const int i = FindField(FieldName);
    if (i < 0 || FFields->at(i).FieldType != dftMemo)
        return QString();
    const TDBFFieldDef &f = FFields->at(i);
    // The field holds only the number of a block in the memo file. A four-byte field has it in
    // binary, a wider one as digits. Block 0 or less means that the row has no memo.
    const qint64 block = f.Size == 4 ? binaryInt(f) : DBFTextToInt(fieldString(f));
    if (block <= 0)
        return QString();
    return TrimLow(platform::decodeAnsi(ReadMemoBlock(block)));
}

QByteArray TDBFRecord::GetBlobBytes(const QString &FieldName) const
{
    const int i = FindField(FieldName);
    if (i < 0)
        return QByteArray();
    const TDBFFieldDef &f = FFields->at(i);
    if ((f.FieldType != dftBlob && f.FieldType != dftGeneral) || !holds(f, 4))
        return QByteArray();
    const qint64 block = binaryInt(f);
    // The same block lookup as for memo text, but the bytes are returned undecoded because they
    // are binary content such as a cover.
    return block <= 0 ? QByteArray() : ReadMemoBlock(block);
}

QByteArray TDBFRecord::ReadMemoBlock(qint64 Block) const
{
    if (!FFPTStream || Block <= 0 || FFPTBlockSize <= 0)
        return QByteArray();
    const qint64 fileSize = FFPTStream->size();
    // Block numbers count from the start of the memo file in units of the block size: block 10
    // with 64-byte blocks starts at byte 640. The product is 64-bit, as both factors come from
    // files.
    const qint64 start = Block * FFPTBlockSize;
    if (fileSize < start + 8)
        return QByteArray();
    char header[8];
    if (!readExactly(*FFPTStream, start, header, 8))
        return QByteArray();
    // A block opens with eight bytes, of which the last four are the data length, big-endian
    // unlike the numbers in the table itself. The first four are not looked at.
    qint64 length = qFromBigEndian<quint32>(header + 4);
    if (length == 0)
        return QByteArray();
    // The stored length never sizes more than the file still holds.
    length = qMin(length, fileSize - start - 8);
    QByteArray data(length, Qt::Uninitialized);
    const qint64 got = FFPTStream->read(data.data(), length);
    // A read that fails or ends early shortens the result, so no uninitialized bytes of the buffer
    // reach the caller.
    data.truncate(qMax<qint64>(got, 0));
    return data;
}

// ---- TDBFReader ----

TDBFReader::TDBFReader(const QString &FilePath) : FStream(FilePath)
{
    // The order matters: the field list must be complete before a record is built, and a table
    // with a broken header raises before its memo file is touched.
    openShared(FStream);
    ReadHeader();
    OpenMemoFile(FilePath);
}

TDBFReader::~TDBFReader() = default;

void TDBFReader::ReadHeader()
{
    uchar header[32];
    if (!readExactly(FStream, 0, reinterpret_cast<char *>(header), 32))
        raiseReadError(FStream);
    FDeclaredRecordCount = qFromLittleEndian<quint32>(header + 4);
    FHeaderSize = qFromLittleEndian<quint16>(header + 8);
    FRecordSize = qFromLittleEndian<quint16>(header + 10);

    qint64 pos = 32;
    int running = 0;
    // Field descriptors of 32 bytes follow the fixed header until a 0x0D byte or the declared
    // header size ends them. The byte test is needed because the header may continue with other
    // data behind the terminator.
    while (pos < FHeaderSize - 1) {
        char d[32];
        if (!readExactly(FStream, pos, d, 32))
            raiseReadError(FStream);
        pos += 32;
        if (uchar(d[0]) == 0x0D)
            break;
        TDBFFieldDef f;
        qsizetype nameLen = 0;
        // The name fills at most 11 bytes and has no terminating zero when it uses them all, hence
        // the explicit limit.
        while (nameLen < 11 && d[nameLen] != 0)
            ++nameLen;
        f.Name = TrimLow(platform::decodeAnsi(QByteArrayView(d, nameLen)));
        f.FieldType = fieldTypeOf(d[11]);
        f.Size = uchar(d[16]);
        f.DecimalCount = uchar(d[17]);
        // Byte 0 of a record is the deletion flag, so fields of sizes 10 and 4 get offsets 1 and
        // 11. The offset is summed up from the sizes, so leaving out a descriptor would shift the
        // fields after it.
        f.Offset = running + 1;
        running += f.Size;
        FFields << f;
    }

    // The header's count never drives a loop past what the file holds: a record of no
    // bytes holds nothing, and records that would end beyond the file are not there.
    const qint64 body = FStream.size() - FHeaderSize;
    // Integer division drops a cut-off last record: 2520 bytes of body with 50-byte records hold
    // 50, even if the header promises 100.
    const qint64 held = FRecordSize > 0 && body > 0 ? body / FRecordSize : 0;
    FRecordCount = int(qMin<qint64>(FDeclaredRecordCount, held));
}

void TDBFReader::OpenMemoFile(const QString &FilePath)
{
    const QFileInfo info(FilePath);
    // completeBaseName cuts only the last extension, so "A.B.DBF" looks for "A.B.FPT". Both
    // spellings of the extension are tried for file systems that tell case apart.
    const QString stem = info.dir().filePath(info.completeBaseName());
    QString memoPath = stem + u".FPT"_s;
    if (!QFileInfo::exists(memoPath))
        memoPath = stem + u".fpt"_s;
    if (!QFileInfo::exists(memoPath))
        return;
    auto memo = std::make_unique<QFile>(memoPath);
    QString why;
    if (!OpenRegularFile(*memo, memoPath, &why)) {
        // The table is still read; its memo texts are left empty.
        ReportSkippedImportItem(memoPath, why);
        return;
    }
    if (memo->size() <= 7)
        return;
    uchar header[8];
    if (!readExactly(*memo, 0, reinterpret_cast<char *>(header), 8))
        return;
    // The block size is big-endian in the memo header. A stored 0 is replaced by 64, since
    // ReadMemoBlock refuses a size of 0.
    FFPTBlockSize = qFromBigEndian<quint16>(header + 6);
    if (FFPTBlockSize == 0)
        FFPTBlockSize = 64;
    // Handed over only once the header was read. Until then the stream stays null, and memo and
    // blob fields come back empty.
    FFPTStream = std::move(memo);
}

TDBFRecord *TDBFReader::ReadRecord(int Index)
{
    // Checked against the declared count, not the held one, so an index the header promises but
    // the file lacks passes here and raises a read error below.
    if (Index < 0 || Index >= FDeclaredRecordCount)
        raise(
            u"DBF record index %1 out of range (0..%2)"_s.arg(Index).arg(FDeclaredRecordCount - 1));
    // The previous record is released before anything is read. Pointers from an earlier call are
    // dead from here on, even when this call raises.
    FCurrentRecord.reset();
    FCurrentIndex = -1;
    const qint64 pos = FHeaderSize + qint64(Index) * FRecordSize;
    if (pos + FRecordSize > FStream.size())
        raiseReadError(FStream);
    QByteArray data(FRecordSize, Qt::Uninitialized);
    if (!readExactly(FStream, pos, data.data(), FRecordSize))
        raiseReadError(FStream);
    FCurrentRecord =
        std::make_unique<TDBFRecord>(std::move(data), &FFields, FFPTStream.get(), FFPTBlockSize);
    FCurrentIndex = Index;
    return FCurrentRecord.get();
}

// ---- TZRVImporter_MusicCatalogMaster ----

TZRVImporterClass TZRVImporter_MusicCatalogMaster::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_MusicCatalogMaster>(
        c, ImporterFixedText(u"Import from Music Catalog Master data folder (*.dbf files)"_s),
        ImporterFixedText(u"Select the DATA folder of your Music Catalog Master installation "
                          "containing DBF files (URECDS.DBF, UTRCKS.DBF, etc.)"_s),
        QString());
}

namespace {

// The table of that name in the data folder, whatever the case of its name.
QString findDBFFile(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // Hidden and system entries are included, so a table with such an attribute is not taken for
    // missing. Sorting by name makes the choice repeatable when names differ only in case.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const char *pattern : {"*.DBF", "*.dbf"}) {
        const QStringList entries =
            dir.entryList(QStringList{QLatin1String(pattern)}, all, QDir::SortFlags(QDir::Name));
        for (const QString &entry : entries)
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
    }
    return QString();
}

// A table of the data folder; null when it is missing or cannot be read. A table that is
// there but cannot be read is passed over and reported, unless `why` takes the reason.
std::unique_ptr<TDBFReader> openDBF(const QString &folder, const QString &name,
                                    QString *why = nullptr)
{
    const QString path = findDBFFile(folder, name);
    if (path.isEmpty())
        return nullptr;
    try {
        return std::make_unique<TDBFReader>(path);
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        if (why)
            *why = reason;
        else
            ReportSkippedImportItem(path, reason);
        return nullptr;
    } catch (...) {
        DebugLogCaught(QStringLiteral("[MCM] reading ") + path);
        if (why)
            *why = QStringLiteral("the table cannot be read");
        else
            ReportSkippedImportItem(path, QStringLiteral("the table cannot be read"));
        return nullptr;
    }
}

using CreditLookup = QHash<QString, QList<TAlbumCredit>>;

// Each live record in table order; a stop request ends the pass when `stoppable`.
template <typename Fn> void forEachLive(TDBFReader *table, Fn fn)
{
    if (!table)
        return;
    for (int i = 0; i < table->RecordCount(); ++i) {
        TDBFRecord *rec = table->ReadRecord(i);
        if (!rec->Data().isEmpty() && rec->Data().at(0) == '*')
            continue;
        if (!fn(*rec))
            return;
    }
}

CreditLookup creditLookup(TDBFReader *table, const char *keyField,
                          const QHash<QString, QString> &performers)
{
    CreditLookup lookup;
    forEachLive(table, [&](TDBFRecord &rec) {
        const QString key = rec.GetString(QLatin1String(keyField));
        const QString performer = rec.GetString(u"PERFORMERI"_s);
        // Rows without a key or performer are left out. A performer ID missing from the lookup is
        // kept as the name itself, so the credit is not lost. Several rows with one key add up in
        // table order.
        if (!key.isEmpty() && !performer.isEmpty())
            lookup[key] << TAlbumCredit(performers.value(performer, performer),
                                        rec.GetString(u"CREDIT"_s));
        return true;
    });
    return lookup;
}

// Reads the number by the rules of the default locale. Text that does not parse gives 0, which
// Import treats as no price.
double localeNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? value : 0.0;
}

} // namespace

void TZRVImporter_MusicCatalogMaster::Import()
{
    if (!QFileInfo(InputPath).isDir())
        return DoOnError(u"Data folder not found: "_s + InputPath);
    // Tested apart from opening, so a wrong folder and a damaged table give different messages.
    // The releases table is the only one the import cannot do without.
    if (findDBFFile(InputPath, u"URECDS.DBF"_s).isEmpty())
        return DoOnError(u"URECDS.DBF not found in the selected folder. Please select the Music "
                         "Catalog Master DATA folder."_s);
    int releaseCounter = 0, trackTotal = 0, imported = 0;
    QString why;
    const std::unique_ptr<TDBFReader> releases = openDBF(InputPath, u"URECDS.DBF"_s, &why);
    if (!releases)
        return DoOnError(u"Cannot open URECDS.DBF. "_s + why);
    const std::unique_ptr<TDBFReader> artists = openDBF(InputPath, u"UARTISTS.DBF"_s);
    const std::unique_ptr<TDBFReader> tracks = openDBF(InputPath, u"UTRCKS.DBF"_s);
    const std::unique_ptr<TDBFReader> performers = openDBF(InputPath, u"UROLPLYR.DBF"_s);
    const std::unique_ptr<TDBFReader> trackRoles = openDBF(InputPath, u"UTRCKROLE.DBF"_s);
    const std::unique_ptr<TDBFReader> releaseRoles = openDBF(InputPath, u"URECROLE.DBF"_s);
    const std::unique_ptr<TDBFReader> copies = openDBF(InputPath, u"URECCOPY.DBF"_s);

    // The lookups are filled before the job is chosen, since both jobs need artist names. When an
    // ID occurs twice, the later live row replaces the earlier one.
    QHash<QString, QString> artistNames, performerNames;
    forEachLive(artists.get(), [&](TDBFRecord &rec) {
        artistNames.insert(rec.GetString(u"ARTISTID"_s), rec.GetString(u"ARTISTNAME"_s));
        return true;
    });
    forEachLive(performers.get(), [&](TDBFRecord &rec) {
        performerNames.insert(rec.GetString(u"PERFORMERI"_s), rec.GetString(u"PERFORMER"_s));
        return true;
    });
    const CreditLookup trackCredits = creditLookup(trackRoles.get(), "TRACKID", performerNames);
    const CreditLookup releaseCredits =
        creditLookup(releaseRoles.get(), "RECORDID", performerNames);

    if (JobType == ijtGetReleasesList) {
        const int total = releases->RecordCount();
        for (int r = 0; r < total && !Terminated(); ++r) {
            TDBFRecord *rec = releases->ReadRecord(r);
            if (!rec->Data().isEmpty() && rec->Data().at(0) == '*')
                continue;
            const QString recordId = rec->GetString(u"RECORDID"_s);
            const QString artist = artistNames.value(rec->GetString(u"ARTISTID"_s));
            const QString title = rec->GetString(u"TITLE"_s);
            const QString year = rec->GetString(u"RELEASEYR"_s);
            int trackCount = 0;
            // Counting rescans the whole tracks table for each release. This leaves rec intact,
            // because every reader owns its own current record.
            forEachLive(tracks.get(), [&](TDBFRecord &t) {
                trackCount += t.GetString(u"RECORDID"_s) == recordId;
                return true;
            });
            // RECORDID is handed out as the release's ID, and the import job later compares
            // IDsArray with the same text.
            DoOnReleaseFound(QVariant(recordId), artist, title, year, trackCount);
            ++releaseCounter;
            DoOnProgress(ClampProgress(r + 1, total), total, true, QString());
        }
        return DoOnImportDone(releaseCounter, trackTotal);
    }
    if (JobType != ijtImport)
        return;

    // With a selection the total is the number of chosen IDs; otherwise it is all held records,
    // deleted ones included, so progress may end below it.
    const int total = IDsArray.isEmpty() ? releases->RecordCount() : int(IDsArray.size());
    for (int r = 0; r < releases->RecordCount(); ++r) {
        if (Terminated())
            break;
        TDBFRecord *rec = releases->ReadRecord(r);
        if (!rec->Data().isEmpty() && rec->Data().at(0) == '*')
            continue;
        const QString recordId = rec->GetString(u"RECORDID"_s);
        if (!IDsArray.isEmpty() && !IDsArray.contains(QVariant(recordId)))
            continue;
        const QString artistId = rec->GetString(u"ARTISTID"_s);
        QString title = rec->GetString(u"TITLE"_s);
        const QString yearText = rec->GetString(u"RELEASEYR"_s);
        const QString format = rec->GetString(u"FORMAT"_s);
        const QString label = rec->GetString(u"LABEL"_s);
        const QString genre = rec->GetString(u"GENRE"_s);
        const QString secGenre = rec->GetString(u"SECGENRE"_s);
        const QString upc = rec->GetString(u"UPCCODE"_s);
        const bool live = rec->GetBoolean(u"LIVE"_s);
        const bool compilation = rec->GetBoolean(u"COMPILATIO"_s);
        const bool stereo = rec->GetBoolean(u"STEREO"_s);
        const bool mono = rec->GetBoolean(u"MONO"_s);
        const bool favourite = rec->GetBoolean(u"FAVOURITE"_s);
        const QString notes = rec->GetMemoText(u"NOTES"_s);
        const QByteArray cover = rec->GetBlobBytes(u"COVERPIC"_s);
        const QString artist = artistNames.value(artistId);
        if (title.isEmpty())
            title = u"Unknown Album"_s;

        bool haveCopy = false;
        QString condition, location, copyId;
        QDate purchased;
        double price = 0, value = 0;
        forEachLive(copies.get(), [&](TDBFRecord &c) {
            // Only the first live copy of the release is used: returning true goes on searching,
            // returning false ends the pass.
            if (c.GetString(u"RECORDID"_s) != recordId)
                return true;
            haveCopy = true;
            condition = c.GetString(u"CONDITION"_s);
            location = c.GetString(u"LOCATION"_s);
            copyId = c.GetString(u"COPYID"_s);
            purchased = c.GetDate(u"PURDATE"_s);
            price = localeNumber(c.GetString(u"PURPRICE"_s));
            value = localeNumber(c.GetString(u"CURVALUE"_s));
            return false;
        });

        TAlbumRelease release;
        release.setItems2(u"Artist"_s, artist);
        release.setItems2(u"ReleaseName"_s, title);
        bool yearOk = false;
        const int year = yearText.toInt(&yearOk);
        if (yearOk && year > 0)
            release.setItems2(u"ReleaseYear"_s, year);
        release.setItems2(u"MediaType"_s, format);
        release.setItems2(u"Label"_s, label);
        release.setItems2(u"Genre"_s, genre);
        release.setItems2(u"IsLive"_s, live);
        release.setItems2(u"IsCompilation"_s, compilation);
        release.setItems2(u"Barcode"_s, upc);
        release.setItems2(u"DataProvider"_s, u"Music Catalog Master"_s);
        release.setItems2(u"Quantity"_s, 1);
        QString comments = notes;
        // A second genre has no field of its own here, so it goes on a new line under the notes,
        // unless it repeats the first one.
        if (!secGenre.isEmpty() && secGenre != genre) {
            if (!comments.isEmpty())
                comments += u"\r\n"_s;
            comments += u"Genre 2: "_s + secGenre;
        }
        release.setItems2(u"Comments"_s, comments);
        if (stereo)
            release.setItems2(u"Channels"_s, u"Stereo"_s);
        else if (mono)
            release.setItems2(u"Channels"_s, u"Mono"_s);
        // The catalogue takes a rating as stars: a favourite has all five.
        if (favourite)
            release.setItems2(u"Rating_Calc"_s, 5.0);
        if (haveCopy) {
            release.setItems2(u"Condition"_s, condition);
            release.setItems2(u"Location"_s, location);
            if (purchased.isValid())
                release.setItems2(u"DatePurchased"_s, purchased);
            if (price > 0)
                release.setItems2(u"Price"_s, price);
            if (value > 0)
                release.setItems2(u"PriceValue"_s, value);
            if (!copyId.isEmpty())
                release.setItems2(u"SeqNo"_s, copyId);
        }

        AddPictureFromBytes(release, cover, cptFrontLarge);
        // Has to follow the cover, which it scales down.
        DeriveThumbnail(release, cptFrontLarge, cptFrontThumb);

        // The musician can still be empty when the performer's row exists but has no name, so it
        // is tested again here.
        for (const TAlbumCredit &credit : releaseCredits.value(recordId))
            if (!credit.Musician.isEmpty())
                release.Credits << credit;

        forEachLive(tracks.get(), [&](TDBFRecord &t) {
            if (Terminated())
                return false;
            if (t.GetString(u"RECORDID"_s) != recordId)
                return true;
            TAlbumTrack track;
            track.TrackNo = t.GetInteger(u"TRKNUMBER"_s);
            track.TrackName = t.GetString(u"TRKTITLE"_s);
            track.DurationSec = ParseMinSec(t.GetString(u"TRKTIME"_s));
            // Tracks and credits store IDs, and the hashes turn them into names. An unknown ID
            // leaves the track's artist, composer, conductor or orchestra empty.
            track.TrackArtist = artistNames.value(t.GetString(u"ARTISTID"_s));
            track.TrackGenre = t.GetString(u"TRKGENRE"_s);
            track.Comments = t.GetMemoText(u"TRKNOTES"_s);
            track.Lyrics = t.GetMemoText(u"LYRICS"_s);
            track.Composer = performerNames.value(t.GetString(u"TRKCOMPOSE"_s));
            track.Conductor = performerNames.value(t.GetString(u"TRKCONDUCT"_s));
            track.Orchestra = performerNames.value(t.GetString(u"TRKORCHEST"_s));
            track.IsLive = t.GetBoolean(u"TRKLIVE"_s);
            // An empty or zero disc number becomes disc 1.
            track.DiscNo = qMax(1, t.GetInteger(u"DISCSIDENU"_s));
            const int bpm = t.GetInteger(u"BPM"_s);
            if (bpm > 0)
                track.BPM = bpm;
            track.Credits = trackCredits.value(t.GetString(u"TRACKID"_s));
            release.Tracks << track;
            return true;
        });

        release.setItems2(u"Artist"_s, artistNames.value(artistId));
        // A release that could not be stored is counted and reported by the base.
        SyncAddAlbumReleaseToDB(&release, false);
        ++imported;
        // Two live rows can share one chosen RECORDID: imported then reaches 2 with a total of 1,
        // and the clamp reports 1.
        DoOnProgress(ClampProgress(imported, total), total, true, artist + u" - "_s + title);
    }
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
