#pragma once
// The RIFF format chunk as the ID3v2 reader (for WAVE hosts) and the WAVE chunk
// reader both keep it; one definition, so that both readers can be used together.

#include <QtGlobal>

#include <array>

// The RIFF format chunk, from its size field on (44 bytes, little-endian).
struct TWaveFmt {
    quint32 fmtSize = 0;
    quint16 FormatTag = 0;
    quint16 Channels = 0;
    quint32 SamplesPerSec = 0;
    quint32 AvgBytesPerSec = 0;
    quint16 BlockAlign = 0;
    quint16 BitsPerSample = 0;
    quint16 cbSize = 0; // this and the rest only for the extensible format $FFFE
    quint16 ValidBitsPerSample = 0;
    quint32 ChannelMask = 0;
    std::array<quint8, 16> SubFormat{};
};
