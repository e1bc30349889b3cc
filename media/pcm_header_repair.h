// After the disk failed in the middle of a recording, FFmpeg can no longer
// complete a WAV or AIFF file's header: the sizes stay the placeholders of
// its start, which some readers take for an empty file. This fills them in
// from what actually reached the disk, in place, without growing the file.
#pragma once

#include <QString>

// [worker] Sets the size fields of the PCM WAV or AIFF file at path to the
// whole frames it holds and cuts off a partial last frame. False when the
// file is not one of those or cannot be changed; the file then stays as it
// was. A WAV file too large for 32-bit sizes keeps its placeholders, which
// readers take as "up to the end of the file".
bool repairPcmHeader(const QString& path);
