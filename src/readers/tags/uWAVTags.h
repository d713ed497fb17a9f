#pragma once
// Reads the metadata chunks of RIFF WAVE and RF64 files: LIST/INFO items, the
// broadcast-wave "bext", "cart" and "EVNT" chunks, and the format facts.

#include "readers/tags/StreamInfo.h"
#include "readers/tags/TagCommon.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "readers/tags/WaveFmt.h"

#include <array>
#include <memory>
#include <vector>

class TWAVTag;

// Scoped: the APEv2 reader uses the same enumerator names.
enum class TWAVTagFrameFormat { ffUnknown, ffText, ffBinary };
enum TFixWAVEResult { fwrFalse, fwrTrue, fwrUnsupported };

// Stream: the payload, pad byte of an odd size included.
class TWAVTagFrame
    : public tagio::TagFrame<TWAVTag, TWAVTagFrameFormat, TWAVTagFrameFormat::ffUnknown>
{
public:
    using TagFrame::TagFrame;

    QString GetAsText() const;
    bool GetAsList(QStringList &list) const;
};

// The EBU broadcast-wave chunk: 602 fixed bytes and the coding history after them.
class TBEXT
{
public:
    static constexpr int ChunkSize = 602;
    TBEXT() { Clear(); }
    void Clear();

    QByteArray BEXTChunk;
    QByteArray CodingHistoryBytes;
    bool Loaded = false;

    QString Description() const;
    QString Originator() const;
    QString OriginatorReference() const;
    QString OriginationDate() const;
    QString OriginationTime() const;
    QString Reserved() const;
    quint64 TimeReference() const;
    quint16 Version() const;
    QString UMID() const;
    QString CodingHistory() const;
    quint16 LoudnessValue() const;
    quint16 LoudnessRange() const;
    quint16 MaxTruePeakLevel() const;
    quint16 MaxMomentaryLoudness() const;
    quint16 MaxShortTermLoudness() const;

    void SetDescription(const QString &text);
    void SetOriginator(const QString &text);
    void SetOriginatorReference(const QString &text);
    void SetOriginationDate(const QString &text);
    void SetOriginationTime(const QString &text);
    void SetTimeReference(quint64 value);
    void SetVersion(quint16 value);
    void SetUMID(const QString &text);
    void SetCodingHistory(const QString &text);
    void SetLoudnessValue(quint16 value);
    void SetLoudnessRange(quint16 value);
    void SetMaxTruePeakLevel(quint16 value);
    void SetMaxMomentaryLoudness(quint16 value);
    void SetMaxShortTermLoudness(quint16 value);
};

struct TCART_TIMER {
    QString Usage;
    quint32 Value = 0;
};

// The radio-traffic "cart" chunk: 2048 fixed bytes and free tag text after them.
class TCART
{
public:
    static constexpr int ChunkSize = 2048;
    TCART() { Clear(); }
    void Clear();

    QByteArray CARTChunk;
    QByteArray TagTextBytes;
    bool Loaded = false;

    QString Version() const;
    QString Title() const;
    QString Artist() const;
    QString CutID() const;
    QString ClientID() const;
    QString Category() const;
    QString Classification() const;
    QString OutCue() const;
    QString StartDate() const;
    QString StartTime() const;
    QString EndDate() const;
    QString EndTime() const;
    QString ProducerAppID() const;
    QString ProducerAppVersion() const;
    QString UserDef() const;
    QString Reserved() const;
    QString URL() const;
    QString TagText() const;
    quint32 LevelReference() const;

    void SetVersion(const QString &text);
    void SetTitle(const QString &text);
    void SetArtist(const QString &text);
    void SetCutID(const QString &text);
    void SetClientID(const QString &text);
    void SetCategory(const QString &text);
    void SetClassification(const QString &text);
    void SetOutCue(const QString &text);
    void SetStartDate(const QString &text);
    void SetStartTime(const QString &text);
    void SetEndDate(const QString &text);
    void SetEndTime(const QString &text);
    void SetProducerAppID(const QString &text);
    void SetProducerAppVersion(const QString &text);
    void SetUserDef(const QString &text);
    void SetReserved(const QString &text);
    void SetURL(const QString &text);
    void SetTagText(const QString &text);
    void SetLevelReference(quint32 value);

    bool GetPostTimer(int index, TCART_TIMER &timer) const;
    void ClearPostTimer(int index);
};

struct TSPEVENT {
    quint16 EventID = 0;
    quint16 ParamType = 0;
    quint32 StreamNumber = 0;
    quint64 AudioStreamOffset = 0;
    quint32 wParam = 0;
    quint32 lParam = 0;
    QByteArray TOKENDATA;
    QByteArray BOOKMARK;
};

class TEVNT
{
public:
    void Clear()
    {
        SPEVENTS.clear();
        Loaded = false;
    }
    bool Loaded = false;
    std::vector<TSPEVENT> SPEVENTS;
};

class TWAVTag : public tagio::FrameList<TWAVTag, TWAVTagFrame>
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TWAVTag();
    ~TWAVTag();

    // 0 read; 4 cannot open; 9 neither RIFF nor RF64; 0xFFFF an INFO item runs past
    // the end of the stream.
    int LoadFromFile(const QString &fileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &file, const QString &fileName);
    int LoadFromStream(QIODevice &tagStream);

    bool DeleteFrameByName(const QString &name);
    void Clear();

    qint64 FileSize() const { return FFileSize; }
    QString Codec() const;

    QString FileName;
    bool Loaded = false;
    quint32 Size = 0;
    TBEXT BEXT;
    TCART CART;
    TWaveFmt Attributes;
    double PlayTime = 0;
    quint64 SampleCount = 0;
    qint32 BitRate = 0;
    quint64 SampleDataStartPosition = 0;
    quint64 SampleDataSize = 0;
    bool AutomaticallyFix = false;
    TFixWAVEResult FixedOnSave = fwrFalse;
    TEVNT EVNT;
    bool PreserveFileDateTime = false;

private:
    void readFormatFacts(QIODevice &stream);

    qint64 FFileSize = 0;
};
