/*
 * Copies a grid's visible columns and records into a plain table, then writes that table to a file
 * in one of five formats. The writers read only the table, so the grid is no longer needed once
 * collecting is done. CSV, text, HTML and XML are each built whole in memory as UTF-8 and saved in
 * one go, while Excel output is handed to a function from a module loaded at run time. Both halves
 * report percentages, which the combined call folds into one run from 0 to 100. Failures come back
 * as false, with a text for the caller that wants one.
 */
#include "platform/ui/grid/GridExport.h"
#include "platform/ui/grid/GridRowSource.h"

#include "platform/modules/ProgramModule.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridExportXlsxModule.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <functional>
#include <vector>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Reports progress in whole steps only, so a large export does not flood its receiver.
class Stepper
{
public:
    // Only a reference to the callback is kept, so it must outlive the stepper.
    Stepper(const GridExportProgress &progress, qsizetype total)
        : m_progress(progress), m_total(total)
    {
    }
    // Takes the number of records finished so far, so the last record gives 100. With 400 records,
    // the first call reports 0, the next two report nothing, and the fourth reports 1.
    void advance(qsizetype done)
    {
        // Calling an empty std::function would throw, and a total of zero would divide by zero
        // below.
        if (!m_progress || m_total <= 0)
            return;
        // The product is formed in qsizetype and narrowed only after the division, so large record
        // counts do not overflow int.
        const int percent = int(done * 100 / m_total);
        if (percent != m_last) {
            m_last = percent;
            m_progress(percent);
        }
    }

private:
    const GridExportProgress &m_progress;
    qsizetype m_total;
    // No real percentage is -1, so the first 0 is still reported.
    int m_last = -1;
};

// Quotes a field only when it holds a comma, a quote or a line break. The value 5" pipe, steel
// becomes "5"" pipe, steel".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled as
    // well.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The captions' line and one line per record, each ended by CR LF, in UTF-8.
QByteArray lineBytes(const GridExportTable &table, Stepper &step,
                     const std::function<QString(const QStringList &)> &line)
{
    // The captions pass through the same formatter as the records but do not count as progress; an
    // empty table still yields this line.
    QString out = line(table.captions) + QStringLiteral("\r\n");
    for (qsizetype i = 0; i < table.texts.size(); ++i) {
        out += line(table.texts[i]) + QStringLiteral("\r\n");
        step.advance(i + 1);
    }
    return out.toUtf8();
}

QByteArray csvBytes(const GridExportTable &table, Stepper &step)
{
    return lineBytes(table, step, [](const QStringList &fields) {
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString &f : fields)
            quoted << csvField(f);
        return quoted.join(QLatin1Char(','));
    });
}

QByteArray textBytes(const GridExportTable &table, Stepper &step)
{
    // Columns padded to their widest value, one space apart; line breaks inside a
    // value become spaces so every record stays on one line.
    QList<qsizetype> widths;
    // The captions fix the number of columns; fields of a row beyond them are left out.
    for (const QString &c : table.captions)
        widths << c.size();
    // Swaps one character for one, so a value keeps its length and widths measured with or without
    // it agree. A CR LF pair becomes two spaces.
    auto flat = [](QString s) {
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return s;
    };
    for (const QStringList &row : table.texts)
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], flat(row[c]).size());
    return lineBytes(table, step, [&](const QStringList &fields) {
        QString text;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            // A row shorter than the captions yields empty strings here, so its columns stay
            // aligned.
            const QString value = flat(fields.value(c));
            // The extra character is the gap between columns. With widths 4 and 6, the first value
            // is padded to 5 and the second starts at offset 5; the last column gets no padding.
            text += c + 1 < widths.size() ? value.leftJustified(widths[c] + 1) : value;
        }
        // Empty columns at the end of a row would otherwise leave their padding behind.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    });
}

QByteArray htmlBytes(const GridExportTable &table, Stepper &step)
{
    QString out =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<style>table{border-collapse:collapse}th,td{border:1px solid #999;"
                       "padding:2px 6px;text-align:left;vertical-align:top}"
                       "th{background:#e8e8e8}</style></head><body>\n<table>\n<tr>");
    for (const QString &c : table.captions)
        out += QStringLiteral("<th>") + c.toHtmlEscaped() + QStringLiteral("</th>");
    out += QStringLiteral("</tr>\n");
    for (qsizetype i = 0; i < table.texts.size(); ++i) {
        out += QStringLiteral("<tr>");
        for (const QString &t : table.texts[i]) {
            QString cell = t.toHtmlEscaped();
            // Must follow the escaping, which would turn the tag into visible text: a<b, a line
            // break and c become a&lt;b<br>c.
            cell.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            out += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
        }
        out += QStringLiteral("</tr>\n");
        step.advance(i + 1);
    }
    out += QStringLiteral("</table>\n</body></html>\n");
    return out.toUtf8();
}

QByteArray xmlBytes(const GridExportTable &table, Stepper &step)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Records"));
    for (qsizetype i = 0; i < table.texts.size(); ++i) {
        xml.writeStartElement(QStringLiteral("Record"));
        // Walks the captions rather than the row's texts, so each record has the same fields and a
        // missing text gives an empty one.
        for (qsizetype c = 0; c < table.captions.size(); ++c) {
            xml.writeStartElement(QStringLiteral("Field"));
            // The caption goes into an attribute because it may hold spaces or other characters
            // that an element name cannot.
            xml.writeAttribute(QStringLiteral("name"), table.captions[c]);
            // Characters XML 1.0 cannot carry are left out.
            QString text = table.texts[i].value(c);
            text.removeIf([](QChar ch) {
                const char16_t u = ch.unicode();
                return (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF;
            });
            xml.writeCharacters(text);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        step.advance(i + 1);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Flattens the table into one array of cells and one buffer of strings, lets the module write them
// to a temporary file, and moves that file to the target.
bool writeXlsx(const GridExportTable &table, const QString &fileName, Stepper &step, QString *error)
{
    const platform::ProgramModule &module =
        platform::LoadProgramModule(QStringLiteral("libzrv_xlsx.so"), {kGridXlsxWriteSymbol});
    const auto write = module.function<GridXlsxWriteFn>(0);
    // Without the module's function only this format fails; the others do not use it.
    if (!write)
        return fail(error, QStringLiteral("Excel export is unavailable: %1").arg(module.error));
    // libxlsxwriter writes the file itself: it goes to a temporary name beside the
    // target and is renamed over it only when complete.
    const QFileInfo info(fileName);
    // Being in the target's own folder keeps the later rename within one file system. The folder
    // and whatever is left in it go away when this object does, on each return path.
    QTemporaryDir dir(info.absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
    if (!dir.isValid())
        return fail(error, QStringLiteral("Cannot write in %1").arg(info.absolutePath()));
    const QString temp = dir.filePath(QStringLiteral("export.xlsx"));

    // The sheet: the captions in bold on the first row, then one row per record.
    // Numbers stay numbers; empty texts leave their cells empty.
    std::vector<GridXlsxCell> cells;
    // Holds the texts one after another, each ended by a zero byte. Cells refer to them by offset
    // because the buffer may move as it grows.
    QByteArray strings;
    const auto addText = [&](int row, int column, const QString &text, bool bold) {
        // The offset is the buffer's size before the text is added. For the captions ID and Name
        // the offsets are 0 and 3.
        cells.push_back({row, column, kGridXlsxText, bold ? 1 : 0, 0.0, strings.size()});
        strings += text.toUtf8();
        strings += '\0';
    };
    for (qsizetype c = 0; c < table.captions.size(); ++c)
        addText(0, int(c), table.captions[c], true);
    // An Excel sheet has 1,048,576 rows and the captions take the first, which leaves 1,048,575
    // for records.
    for (qsizetype r = 0; r < table.texts.size() && r < 1048575; ++r) {
        const QStringList &texts = table.texts[r];
        const QVariantList &values = table.values.value(r);
        for (qsizetype c = 0; c < texts.size(); ++c) {
            const QVariant v = values.value(c);
            bool number = false;
            // The type of the raw value decides, not the look of its text: a code such as 00123
            // held as a string stays text and keeps its zeros. A number shown as empty gets no
            // cell, and types not listed are written as shown.
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Double:
                number = !texts[c].isEmpty();
                break;
            default:
                break;
            }
            if (number)
                cells.push_back({int(r + 1), int(c), kGridXlsxNumber, 0, v.toDouble(), 0});
            else if (!texts[c].isEmpty())
                addText(int(r + 1), int(c), texts[c], false);
        }
        step.advance(r + 1);
    }

    // The sheet only points into the two buffers, so it is made after the last cell is added, and
    // both must stay unchanged until the call returns.
    const GridXlsxSheet sheet{nullptr, cells.data(), qint64(cells.size()), strings.constData()};
    char reason[256] = {};
    switch (write(kGridXlsxModuleVersion, QFile::encodeName(temp).constData(), &sheet, reason,
                  int(sizeof reason))) {
    case kGridXlsxWritten:
        break;
    case kGridXlsxCannotWrite:
        return fail(error,
                    QStringLiteral("Cannot write %1: %2").arg(fileName, QString::fromUtf8(reason)));
    case kGridXlsxRefused:
        return fail(error, QStringLiteral("Excel export is unavailable: the module is of "
                                          "another version"));
    default:
        return fail(error, QStringLiteral("Cannot create %1").arg(fileName));
    }
    // QFile::rename does not overwrite an existing file, so the old one has to go first. This is
    // reached only after the module has reported success.
    QFile::remove(fileName);
    if (!QFile::rename(temp, fileName))
        return fail(error, QStringLiteral("Cannot write %1").arg(fileName));
    return true;
}

} // namespace

GridExportTable CollectGridTable(const GridController &grid, const GridExportProgress &progress)
{
    GridExportTable table;
    // Pictures have no text: their column would stay empty in every format.
    QList<int> items;
    const GridRowSource *source = grid.source();
    for (const int item : grid.visibleItems()) {
        // Items with a negative field index have no source field to ask about, so only their
        // editor kind can exclude them.
        const int field = grid.itemField(item);
        if (grid.item(item).editorKind == GridEditorKind::Image ||
            (source && field >= 0 && source->isBlobField(field)))
            continue;
        items << item;
    }
    for (int item : items)
        table.captions << grid.item(item).caption;
    Stepper step(progress, grid.recordCount());
    qsizetype done = 0;
    grid.forEachRecord([&](int record) {
        QStringList texts;
        QVariantList values;
        texts.reserve(items.size());
        values.reserve(items.size());
        // Captions, texts and values all follow this one list, so the same column index fits all
        // three.
        for (int item : items) {
            texts << grid.displayText(record, item);
            values << grid.value(record, item);
        }
        table.texts << texts;
        table.values << values;
        step.advance(++done);
    });
    return table;
}

bool ExportGridTable(const GridExportTable &table, GridExportFormat format, const QString &fileName,
                     QString *error, const GridExportProgress &progress)
{
    Stepper step(progress, table.texts.size());
    // Leaves early because the module writes the file itself; the formats below only return bytes.
    if (format == GridExportFormat::Excel)
        return writeXlsx(table, fileName, step, error);
    using Writer = QByteArray (*)(const GridExportTable &, Stepper &);
    static constexpr std::pair<GridExportFormat, Writer> kWriters[] = {
        {GridExportFormat::Csv, csvBytes},
        {GridExportFormat::Text, textBytes},
        {GridExportFormat::Html, htmlBytes},
        {GridExportFormat::Xml, xmlBytes}};
    QByteArray bytes;
    for (const auto &[kind, writer] : kWriters)
        if (kind == format)
            bytes = writer(table, step);
    // QSaveFile writes beside the target and replaces it in commit(). If opening or writing fails,
    // commit() is not reached and the existing file stays as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    return true;
}

bool ExportGrid(const GridController &grid, GridExportFormat format, const QString &fileName,
                QString *error, const GridExportProgress &progress)
{
    // Collecting is the first half of the work, writing the second.
    const GridExportTable table =
        CollectGridTable(grid, progress ? GridExportProgress([&](int p) { progress(p / 2); })
                                        : GridExportProgress());
    // Collecting ends at 50 and writing runs from 50 to 100. Without a callback an empty function
    // is passed on, since a lambda wrapped round it would look callable and throw when used.
    return ExportGridTable(table, format, fileName, error,
                           progress ? GridExportProgress([&](int p) { progress(50 + p / 2); })
                                    : GridExportProgress());
}
