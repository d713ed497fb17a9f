/*
 * Builds the binary files that the importers read and runs those importers against real catalogue
 * files. The byte builders start from zero-filled arrays and write numbers and texts at fixed
 * offsets, so their results depend on the arguments alone. The catalogue functions create a
 * database, connect a data module to it and either run an importer or hand the module to the
 * caller. Query results come back as plain strings for comparison.
 */
#include "support/ImportFixtures.h"

#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtEndian>

namespace importfix {

namespace {

// Overwrites bytes in place, so `b` must already reach two bytes past `at`.
void putLe16(QByteArray &b, qsizetype at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}
void putLe32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Gives exactly `length` bytes, because a dBASE record has no separators and a reader finds its
// fields by position alone.
QByteArray fitted(QByteArray value, int length)
{
    value.truncate(length);
    return value + QByteArray(length - value.size(), ' ');
}

} // namespace

QByteArray le32Field(qint32 value)
{
    QByteArray b(4, 0);
    qToLittleEndian(value, b.data());
    return b;
}

QByteArray dbfTable(const QList<DbfField> &fields, const QList<DbfRecord> &records)
{
    // The count starts at 1 for the deletion flag in front of every record.
    int recordSize = 1;
    for (const DbfField &f : fields)
        recordSize += f.length;
    // A 32-byte file head, 32 bytes per field and the 0D terminator: two fields give 97, which is
    // where the first record starts.
    const int headerSize = 32 + 32 * int(fields.size()) + 1;
    QByteArray out(32, 0);
    out[0] = 0x30;
    putLe32(out, 4, quint32(records.size()));
    putLe16(out, 8, quint16(headerSize));
    putLe16(out, 10, quint16(recordSize));
    for (const DbfField &f : fields) {
        QByteArray d(32, 0);
        // As many bytes are replaced as are inserted, so the descriptor keeps its 32 bytes and a
        // short name stays zero-padded.
        d.replace(0, qMin<qsizetype>(f.name.size(), 11), f.name.left(11));
        d[11] = f.type;
        // The length has a single byte here, so a field must not be longer than 255.
        d[16] = char(f.length);
        out += d;
    }
    out += '\x0D';
    for (const DbfRecord &r : records) {
        out += r.deleted ? '*' : ' ';
        for (int i = 0; i < fields.size(); ++i)
            out += fitted(r.values.value(i), fields.at(i).length);
    }
    out += '\x1A';
    return out;
}

QByteArray fptMemo(int blockSize, const QList<QByteArray> &blocks)
{
    // With a stored size of 0 the blocks are still laid out on 64-byte boundaries.
    const int size = blockSize == 0 ? 64 : blockSize;
    QByteArray out(size, 0);
    // The header takes block 0, so the first unused number after n one-block texts is n + 1. A
    // text longer than `size` - 8 bytes fills several blocks and moves the numbers of those behind
    // it.
    qToBigEndian(quint32(blocks.size() + 1), out.data());
    qToBigEndian(quint16(blockSize), out.data() + 6);
    for (const QByteArray &data : blocks) {
        QByteArray block(8, 0);
        qToBigEndian(quint32(1), block.data());
        qToBigEndian(quint32(data.size()), block.data() + 4);
        block += data;
        // Rounds up to whole blocks: 60 bytes of text and the 8-byte head make 68, which is padded
        // to 128 when `size` is 64.
        const qsizetype padded = (block.size() + size - 1) / size * size;
        out += block + QByteArray(padded - block.size(), 0);
    }
    return out;
}

namespace {

// Replaces as many bytes as `text` has, so the page keeps its size. The length is not checked: a
// text must end before the next field's offset.
void putText(QByteArray &page, int offset, const QByteArray &text)
{
    page.replace(offset, text.size(), text);
}

QByteArray absPage(quint32 table)
{
    QByteArray page(4096, 0);
    page.replace(0, 4, "ABSP");
    putLe16(page, 8, 10);
    putLe32(page, 22, table);
    return page;
}

} // namespace

QByteArray absFile(const QList<AbsAlbum> &albums, const QList<AbsTrack> &tracks)
{
    QByteArray out("ABS0LUTEDATABASE");
    // The first page starts at byte 380 and the next ones follow every 4096 bytes, the second at
    // 4476.
    out += QByteArray(380 - out.size(), 0);
    for (const AbsAlbum &a : albums) {
        // The number passed here tells the page kinds apart: 1 for albums, 75 for tracks.
        QByteArray page = absPage(1);
        putLe32(page, 62, quint32(a.trackCount));
        putText(page, 66, a.title);
        putText(page, 167, a.artist);
        putText(page, 369, a.duration);
        putText(page, 383, a.genre);
        putText(page, 484, a.purchaseDate);
        putText(page, 495, a.purchasePlace);
        putText(page, 697, a.price);
        putText(page, 710, a.year);
        putText(page, 715, a.ean);
        putText(page, 736, a.packaging);
        putText(page, 1161, a.coverFile);
        out += page;
    }
    for (const AbsTrack &t : tracks) {
        QByteArray page = absPage(75);
        putText(page, 65, t.title);
        putText(page, 267, t.artist);
        putText(page, 469, t.duration);
        putText(page, 484, t.year);
        putText(page, 704, t.genre);
        out += page;
    }
    return out;
}

QByteArray hbMediumRecord(quint32 id, const QByteArray &name)
{
    QByteArray out(9, 0);
    out[0] = char(0xF8);
    putLe32(out, 1, id);
    putLe32(out, 5, id);
    // The length is given explicitly because the literal begins with a zero byte, which would
    // otherwise end it at once.
    out += QByteArray("\x00\x80", 2) + name + QByteArray(1, 0) + QByteArray(7, 0x11);
    return out;
}

QByteArray hbRow(const QList<QByteArray> &columns)
{
    QByteArray header("\x00\x80", 2);
    QByteArray data;
    for (const QByteArray &c : columns) {
        // The offset is taken after appending, so it marks the column's end, counted from the
        // first data byte. Columns of 3 and 2 bytes give 3 and 5, and an empty column repeats the
        // offset before it. All columns together must stay below 65536 bytes.
        data += c;
        QByteArray w(2, 0);
        putLe16(w, 0, quint16(data.size()));
        header += w;
    }
    return header + data;
}

QByteArray hbArtistRow(quint32 id, const QByteArray &name)
{
    QByteArray out("\x0B\x00\x00\x00\xE0\xFF", 6);
    QByteArray idBytes(4, 0);
    putLe32(idBytes, 0, id);
    out += idBytes + QByteArray(8, 0x11);
    return out + hbRow({name});
}

QStringList sqlRows(const QString &dbPath, const QString &sql)
{
    // A failure is returned as a single row holding the reason. NULL and empty text both appear as
    // an empty value.
    QStringList result;
    // The address of a local variable keeps the connection name distinct from that of any other
    // call still running.
    const QString name = QStringLiteral("importfix%1").arg(quintptr(&result));
    {
        // The inner block destroys the query and the database handle before removeDatabase, which
        // would otherwise find the connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery q(db);
        if (!q.exec(sql))
            return {QStringLiteral("bad query: ") + sql + QStringLiteral(" ") +
                    q.lastError().text()};
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            result << values.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QList<QJsonObject> runImporter(const QString &className, const QString &dbPath,
                               const QString &source, bool listJob, const QVariantList &ids)
{
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    TDataModuleMain dm;
    // An existing file is kept, so a second run on the same path works on what the first one left.
    if (!QFileInfo::exists(dbPath))
        dm.CreateNewDB(dbPath, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(dbPath);
    const auto &classes = ImporterClasses();
    const int index = IndexOfImporterClass(classes, className);
    QList<QJsonObject> events;
    RunImporterClass(classes.value(index), &dm, source, listJob ? ijtGetReleasesList : ijtImport,
                     ids, [&](const QJsonObject &e) { events << e; });
    return events;
}

std::unique_ptr<TDataModuleMain> connectedCatalogue(const QString &path)
{
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    auto dm = std::make_unique<TDataModuleMain>();
    // Connected before the catalogue is created, so that warnings from creating and connecting are
    // logged too. The "%s" keeps percent signs in the text from being read as formats.
    QObject::connect(dm.get(), &TDataModuleMain::warning,
                     [](const QString &text) { qWarning("%s", qPrintable(text)); });
    dm->CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    dm->ConnectToDB(path);
    return dm;
}

} // namespace importfix
