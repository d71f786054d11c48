#include "window/default_signal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace window {
namespace {

// RIFF numbers are little-endian whatever the machine.
void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::vector<std::int16_t> default_signal() {
  // Two tones of 150 ms, 880 Hz then 660 Hz, each faded in and out over 5 ms with a raised
  // cosine so that neither its start nor its end clicks; 0.4 of full scale.
  constexpr double pitches_hz[] = {880.0, 660.0};
  constexpr int tone_frames = default_signal_rate * 150 / 1000;
  constexpr int fade_frames = default_signal_rate * 5 / 1000;
  constexpr double amplitude = 0.4 * 32767.0;
  std::vector<std::int16_t> samples;
  samples.reserve(std::size(pitches_hz) * tone_frames);
  for (const double pitch : pitches_hz) {
    for (int i = 0; i < tone_frames; ++i) {
      const int from_edge = std::min(i, tone_frames - 1 - i);
      const double envelope =
          from_edge >= fade_frames
              ? 1.0
              : 0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / fade_frames);
      const double phase = 2.0 * std::numbers::pi * pitch * i / default_signal_rate;
      samples.push_back(
          static_cast<std::int16_t>(std::lround(amplitude * envelope * std::sin(phase))));
    }
  }
  return samples;
}

std::string default_signal_wav() {
  const std::vector<std::int16_t> samples = default_signal();
  constexpr std::uint16_t channels = 1;
  constexpr std::uint16_t bytes_per_sample = 2;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put_u32(out, 36 + data_bytes);  // what follows this field: the WAVE tag, both chunks
  out += "WAVEfmt ";
  put_u32(out, 16);  // a plain PCM format chunk
  put_u16(out, 1);   // WAVE_FORMAT_PCM
  put_u16(out, channels);
  put_u32(out, default_signal_rate);
  put_u32(out, default_signal_rate * channels * bytes_per_sample);  // bytes a second
  put_u16(out, channels * bytes_per_sample);                        // bytes a frame
  put_u16(out, bytes_per_sample * 8);
  out += "data";
  put_u32(out, data_bytes);
  for (const std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace window
