#pragma once
// Text files that importers read line by line (playlists, exported lists) read as a stream
// within bounds: only a regular file is opened, no more than a given number of bytes is
// read, and a line longer than a given length is passed over without being held. What
// was passed over is said in words, for the run's summary.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

class TBoundedLineReader
{
public:
    // codePage: the code page of a file without a byte-order mark; the system's when unset.
    TBoundedLineReader(qint64 maxBytes, qint64 maxLineBytes,
                       std::optional<int> codePage = std::nullopt);

    // Opens a regular file (a FIFO or a device is refused without waiting on it); on
    // failure why() says in words what the path was.
    bool open(const QString &path);
    bool missing() const { return m_missing; }
    const QString &why() const { return m_why; }

    // The next line without its end (CR LF, CR or LF); false at the end of what is read.
    bool readLine(QString &line);

    // Lines passed over for their length, and whether the file went on past the byte bound.
    qint64 longLinesPassedOver() const { return m_longLines; }
    bool cutAtBound() const { return m_cut; }
    // One sentence per kind of part passed over; empty when everything was read.
    QStringList passedOver() const;

private:
    bool fill();
    void takeLine(QString &line);

    qint64 m_maxBytes;
    qint64 m_maxLineBytes;
    std::optional<int> m_codePage;
    QFile m_file;
    QString m_path;
    QString m_why;
    bool m_missing = false;
    std::optional<QStringConverter::Encoding> m_encoding; // from the byte-order mark
    int m_unit = 1;                                       // bytes of one code unit
    bool m_bigEndian = false;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_consumed = 0;
    bool m_started = false;
    bool m_eof = false;
    bool m_cut = false;
    bool m_afterCR = false;
    QByteArray m_line;
    bool m_lineTooLong = false;
    qint64 m_longLines = 0;
};

// Up to `maxLines` lines of a file read through TBoundedLineReader.
struct TBoundedLines {
    enum Status { Ok, Missing, Refused };
    Status status = Missing;
    QString why;            // why the file was refused
    QStringList lines;      // the lines read
    QStringList skipped;    // what was passed over within the file, one sentence each
    bool moreLines = false; // lines were left after `maxLines`: for the caller to say
};
TBoundedLines ReadBoundedLines(const QString &path, qint64 maxBytes, qint64 maxLineBytes,
                               qsizetype maxLines, std::optional<int> codePage = std::nullopt);
