#pragma once
// Scales interleaved signed PCM in place by a left and a right gain, as both
// playback engines apply their volume before the sound reaches the output.

#include <QtGlobal>

namespace platform {

// Products round half to even.
// Nothing when both gains are at least 1.0 or the samples have fewer than 8 bits.
// Sample k takes the right gain when k mod channels is 1, else the left gain;
// products are rounded, 16- and 24-bit ones limited to their range, 32-bit ones
// not limited (they cannot grow below a gain of 1.0); 8-bit samples stay as they are.
void applyPcmGain(char *data, qsizetype bytes, int bitsPerSample, int channels, double leftGain,
                  double rightGain);

} // namespace platform
