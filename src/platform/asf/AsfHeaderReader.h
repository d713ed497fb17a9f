#pragma once
// Reads the header objects of an ASF file (WMA, WMV) and offers the file-level
// attributes the way the Windows Media metadata editor hands them out.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

class QIODevice;

namespace platform::asf {

// A GUID from the 16 bytes at `p`, as Windows keeps it in memory: the first
// three fields little-endian.
QUuid guidFromBytes(const char *p);

// The attribute data types, numbered as the Windows Media Format SDK numbers them.
enum AttributeType : quint8 {
    TypeDWord = 0,
    TypeString = 1,
    TypeBinary = 2,
    TypeBool = 3,
    TypeQWord = 4,
    TypeWord = 5,
    TypeGuid = 6,
};

// One file-level attribute. `value` holds the bytes as the SDK returns them:
// numbers little-endian (BOOL always 4 bytes), text UTF-16LE with its terminating
// zero, a GUID in its in-memory byte order, and "WM/Picture" as the SDK's
// WM_PICTURE record of a 64-bit build (see AsfHeaderReader::pictureRecord).
struct Attribute {
    QString name;
    quint8 type = TypeBinary;
    QByteArray value;
};

// One entry of the codec list object.
struct Codec {
    quint16 type = 0; // 1 video, 2 audio, 0xFFFF unknown
    QString name;
    QString description;
    QByteArray information;
};

// The format of the first audio stream, from its stream properties object.
struct AudioFormat {
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
};

// Reads the ASF header object and lists the file-level (stream 0) attributes in
// this order:
//  1. facts the SDK derives from the header: "Duration" (QWORD, 100 ns units, play
//     duration less preroll; left out for broadcast files), "Bitrate" (DWORD, the
//     file's maximum bit rate, else the sum of the stream bit rates), "Seekable",
//     "Broadcast", "Is_Protected", "HasAudio", "HasImage", "HasScript",
//     "HasVideo", "HasAttachedImages", "HasArbitraryDataStream",
//     "HasFileTransferStream" (BOOL), "FileSize" (QWORD), "WM/ContainerFormat"
//     (DWORD, 1 for ASF);
//  2. the content description: "Title", "Author", "Copyright", "Description",
//     "Rating", each only when it is not empty;
//  3. the extended content descriptors in file order;
//  4. the entries of the metadata object, then of the metadata library object,
//     that belong to stream 0, in file order.
// Attributes whose value is empty are left out, as the metadata editor's callers
// expect. Every length is checked against the header's bytes; nothing is read
// beyond the header object.
class AsfHeaderReader
{
public:
    // False with errorString() when the file cannot be opened or is not a
    // readable ASF file; the lists are then empty.
    bool load(const QString &fileName);
    bool load(QIODevice &device);

    void clear();
    QString errorString() const { return m_error; }

    const QList<Attribute> &attributes() const { return m_attributes; }
    const QList<Codec> &codecs() const { return m_codecs; }
    // Zeros when the file has no audio stream.
    const AudioFormat &audioFormat() const { return m_audio; }

    // The SDK's WM_PICTURE record as a 64-bit build lays it out without padding:
    // MIME pointer (8), picture type (1), description pointer (8), data length (4),
    // data pointer (8), then MIME type and description as zero-terminated UTF-16LE
    // and the picture bytes. The pointer slots are zero here. Empty when the stored
    // picture value is malformed.
    static QByteArray pictureRecord(QByteArrayView storedValue);

private:
    bool parseHeader(const QByteArray &header);

    QList<Attribute> m_attributes;
    QList<Codec> m_codecs;
    AudioFormat m_audio;
    QString m_error;
};

} // namespace platform::asf
