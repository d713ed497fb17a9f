#pragma once
// Where decoded PCM goes: the sound device (Qt Multimedia), a null output paced in
// real time, or a WAV file, chosen by name.

#include "platform/audio/AudioOutputInterface.h"

#include <QString>

#include <memory>

namespace platform {

// The output named by ZRV_AUDIO_OUTPUT: "qt" (the default sound device), "null" or
// "wav:PATH". An unknown value gives an output that fails to open, so a typing
// error shows as "not playing" instead of a silent switch.
std::unique_ptr<AudioOutput> createAudioOutput();
std::unique_ptr<AudioOutput> createAudioOutput(const QString &choice);

// Test seam: the null and WAV outputs play their buffers at once instead of in real
// time. Applies to outputs created afterwards.
void setAudioOutputPaced(bool paced);

} // namespace platform
