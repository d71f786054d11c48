// The signal that sounds in place of a sound file that cannot be played, the same on every
// backend: two short tones, high then low.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace window {

// Frames a second of the default signal.
inline constexpr int default_signal_rate = 44100;

// The signal as 16-bit mono samples at default_signal_rate frames a second, 0.3 s long.
std::vector<std::int16_t> default_signal();

// The same signal as the bytes of a WAV file (RIFF, 16-bit PCM, mono), for a player that takes
// a whole file in memory.
std::string default_signal_wav();

}  // namespace window
