// Test sound files: 32-bit float WAVs written here rather than by a tool,
// which can be slow on a busy machine and leave a file cut short.
#pragma once

#include <QString>
#include <vector>

namespace testsound {

// `interleaved` frames of `channels` at `rate`, written beside `path` and
// renamed into place, so the file is complete or absent; false on failure.
bool writeFloatWav(const QString& path, const std::vector<float>& interleaved, int channels,
                   int rate);

} // namespace testsound
