/*
 * Turns a file's bytes into decoded lines while holding little more than one chunk and one line.
 * readLine scans m_buffer for line ends, asks fill for more when less than one code unit is left,
 * gathers a line's raw bytes in m_line and has takeLine decode them once the line is complete.
 * open must succeed first, and passedOver reports only on what has been read so far.
 * ReadBoundedLines runs this sequence for a caller that wants a list.
 */
#include "import/uBoundedLines.h"

#include "core/uFileUtils.h"
#include "platform/codepage/CodePage.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

constexpr qsizetype kChunkBytes = 64 * 1024;

} // namespace

TBoundedLineReader::TBoundedLineReader(qint64 maxBytes, qint64 maxLineBytes,
                                       std::optional<int> codePage)
    : m_maxBytes(maxBytes), m_maxLineBytes(maxLineBytes), m_codePage(codePage)
{
}

bool TBoundedLineReader::open(const QString &path)
{
    m_path = path;
    const QFileInfo info(path);
    // A dangling link fails exists() but is still a link, so it goes on to OpenRegularFile and is
    // not reported as missing.
    if (!info.exists() && !info.isSymLink()) {
        m_missing = true;
        m_why = QStringLiteral("the file does not exist");
        return false;
    }
    return OpenRegularFile(m_file, path, &m_why);
}

// Reads the next chunk, never past the byte bound; false when nothing more is to be read.
bool TBoundedLineReader::fill()
{
    if (m_eof || !m_file.isOpen())
        return false;
    const qint64 room = m_maxBytes - m_consumed;
    if (room <= 0) {
        // Whether the file goes on is told by one more byte; nothing of it is kept.
        char probe = 0;
        m_cut = m_file.read(&probe, 1) == 1;
        m_eof = true;
        return false;
    }
    m_buffer = m_file.read(std::min<qint64>(room, kChunkBytes));
    m_at = 0;
    if (m_buffer.isEmpty()) {
        m_eof = true;
        return false;
    }
    m_consumed += m_buffer.size();
    // A byte-order mark stands only at the start of a file, so just the first chunk is tested.
    // This must come before the scan, because m_unit sets the scan's step.
    if (!m_started) {
        m_started = true;
        if (const auto bom = QStringConverter::encodingForData(m_buffer)) {
            m_encoding = bom;
            switch (*bom) {
            case QStringConverter::Utf16LE:
                m_unit = 2;
                break;
            case QStringConverter::Utf16BE:
                m_unit = 2;
                m_bigEndian = true;
                break;
            case QStringConverter::Utf32LE:
                m_unit = 4;
                break;
            case QStringConverter::Utf32BE:
                m_unit = 4;
                m_bigEndian = true;
                break;
            // A UTF-8 mark keeps one-byte units but still sets m_encoding, so takeLine does not
            // fall back to a code page.
            default:
                break;
            }
        }
    }
    return true;
}

// Decodes m_line as a whole, so a multi-byte character split over two chunks is already joined,
// then empties it for the next line.
void TBoundedLineReader::takeLine(QString &line)
{
    QByteArrayView bytes(m_line);
    if (m_encoding) {
        QStringDecoder decoder(*m_encoding);
        line = decoder(bytes);
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
    } else {
        line = m_codePage ? platform::decodeCodePage(*m_codePage, bytes)
                          : platform::decodeSystemCodePage(bytes);
    }
    m_line.clear();
}

bool TBoundedLineReader::readLine(QString &line)
{
    for (;;) {
        if (m_at + m_unit > m_buffer.size()) {
            // A unit split over two chunks is carried over into the next one.
            const QByteArray rest = m_buffer.mid(m_at);
            if (!fill()) {
                if (m_cut) {
                    // The line the bound cut through is part of what was passed over.
                    if (m_lineTooLong)
                        ++m_longLines;
                    m_line.clear();
                    m_lineTooLong = false;
                    return false;
                }
                if (m_lineTooLong) {
                    ++m_longLines;
                    m_lineTooLong = false;
                    return false;
                }
                m_line += rest;
                // When the file is exactly m_maxBytes long, the old buffer is still in place here;
                // moving m_at to its end keeps the next call from adding rest again.
                m_at = m_buffer.size();
                if (m_line.isEmpty())
                    return false;
                takeLine(line);
                return true;
            }
            m_buffer.prepend(rest);
        }
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype i = m_at;
        for (; i + m_unit <= size; i += m_unit) {
            quint32 value = 0;
            for (int k = 0; k < m_unit; ++k) {
                // Line ends are compared as whole units, since in UTF-16 a byte 0x0A can be half
                // of another character, such as U+010A. Big-endian 00 0A gets shifts 8 and 0,
                // little-endian 0A 00 gets 0 and 8; both give 10.
                const int shift = 8 * (m_bigEndian ? m_unit - 1 - k : k);
                value |= quint32(quint8(data[i + k])) << shift;
            }
            if (value == '\n' && m_afterCR) {
                // The LF of a CR LF pair ends nothing of its own.
                m_afterCR = false;
                m_at = i + m_unit;
                continue;
            }
            m_afterCR = false;
            if (value != '\n' && value != '\r')
                continue;
            // Kept in a member because the LF may only turn up in the next chunk or the next call.
            m_afterCR = value == '\r';
            const qsizetype start = m_at;
            m_at = i + m_unit;
            // The start of this line was dropped with an earlier chunk, so its end only adds to
            // the count and the scan goes on with the next line.
            if (m_lineTooLong) {
                ++m_longLines;
                m_lineTooLong = false;
                m_line.clear();
                break;
            }
            // The bound counts raw bytes without the line end: with a bound of 10, 6 bytes held
            // and 5 more make 11, and the line is dropped.
            if (m_line.size() + (i - start) > m_maxLineBytes) {
                ++m_longLines;
                m_line.clear();
                break;
            }
            m_line.append(data + start, i - start);
            takeLine(line);
            return true;
        }
        if (i >= m_at && m_at < size && i + m_unit > size) {
            // No line end in the rest of the chunk: keep the whole units, within the bound.
            const qsizetype whole = ((size - m_at) / m_unit) * m_unit;
            if (!m_lineTooLong) {
                if (m_line.size() + whole > m_maxLineBytes) {
                    m_lineTooLong = true;
                    m_line.clear();
                } else {
                    m_line.append(data + m_at, whole);
                }
            }
            // Bytes of a split unit stay unread: 7 bytes left in UTF-16 give whole = 6, and one
            // byte is carried over.
            m_at += whole;
        }
    }
}

QStringList TBoundedLineReader::passedOver() const
{
    QStringList notes;
    if (m_longLines > 0)
        notes << (m_longLines == 1 ? QStringLiteral("1 line longer than %1 was passed over")
                                         .arg(FormatFileSize(quint64(m_maxLineBytes)))
                                   : QStringLiteral("%1 lines longer than %2 were passed over")
                                         .arg(m_longLines)
                                         .arg(FormatFileSize(quint64(m_maxLineBytes))));
    if (m_cut) {
        const qint64 size = m_file.size();
        notes << (size > m_maxBytes
                      ? QStringLiteral("only the first %1 of %2 were read; the rest was passed "
                                       "over")
                            .arg(FormatFileSize(quint64(m_maxBytes)), FormatFileSize(quint64(size)))
                      : QStringLiteral("only the first %1 were read; the rest was passed over")
                            .arg(FormatFileSize(quint64(m_maxBytes))));
    }
    return notes;
}

TBoundedLines ReadBoundedLines(const QString &path, qint64 maxBytes, qint64 maxLineBytes,
                               qsizetype maxLines, std::optional<int> codePage)
{
    TBoundedLines result;
    TBoundedLineReader reader(maxBytes, maxLineBytes, codePage);
    if (!reader.open(path)) {
        result.status = reader.missing() ? TBoundedLines::Missing : TBoundedLines::Refused;
        result.why = reader.why();
        return result;
    }
    result.status = TBoundedLines::Ok;
    QString line;
    bool more = false;
    while (reader.readLine(line)) {
        // Tested after a line was read, so moreLines means that a further line exists: with
        // maxLines 5, a five-line file ends the loop in readLine and leaves it false.
        if (result.lines.size() >= maxLines) {
            more = true;
            break;
        }
        result.lines << line;
    }
    result.skipped = reader.passedOver();
    result.moreLines = more;
    return result;
}
