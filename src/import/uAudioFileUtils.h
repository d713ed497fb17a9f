#pragma once
// Play-time probes for the formats whose tags give no play time: TTA headers and the last
// Ogg page of an Opus stream.

#include <QString>

// Whole seconds; 0 when unknown or unreadable.
int GetTTAPlayTime(const QString &path);
int GetOggOpusPlayTime(const QString &path);
