#pragma once
// Stream properties of Musepack files, stream versions 4 to 8, from their header.

#include "readers/tags/StreamInfo.h"

#include <QIODevice>
#include <QString>

class TMPEGplus
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TMPEGplus() = default;

    // The header is read at id3v2Size; restTagsTotalSize counts the tags at the end.
    bool LoadFromFile(const QString &fileName, quint32 id3v2Size, quint32 restTagsTotalSize);
    bool LoadFromStream(QIODevice &stream, quint32 id3v2Size, quint32 restTagsTotalSize);

    bool Valid() const { return FValid; }
    QString ChannelMode() const;
    qint64 FileSize() const { return FFileSize; }
    quint32 FrameCount() const { return FFrameCount; }
    quint16 BitRate() const;
    quint8 StreamVersion() const { return FStreamVersion; }
    QString StreamStreamVersionString() const;
    quint32 SampleRate() const { return FSampleRate; }
    QString Profile() const;
    double Duration() const;
    bool Corrupted() const;
    QString Encoder() const { return FEncoder; }
    double Ratio() const;
    qint64 SampleCount() const { return FSampleCount; }
    quint8 ChannelCount() const { return FChannelCount; }

private:
    void Reset() { *this = TMPEGplus(); }

    bool FValid = false;
    quint8 FChannelModeID = 0;
    qint64 FFileSize = 0;
    quint32 FFrameCount = 0;
    quint32 FSampleRate = 0;
    quint16 FBitRate = 0;
    quint8 FStreamVersion = 0;
    quint8 FProfileID = 0;
    quint32 FTagsSize = 0;
    QString FEncoder;
    qint64 FSampleCount = 0;
    quint8 FChannelCount = 0;
    bool FSV8 = false;
};
