// The bytes of a WAV file of 16-bit PCM, as the tests, the benchmarks and the tools write their
// sounds: a RIFF header with one format chunk, then the data chunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// RIFF numbers are little-endian whatever the machine: `bytes` bytes of `value`, lowest first.
inline std::string little_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The 44 bytes before the sound, saying that a data chunk of `data_bytes` bytes follows, whatever
// does follow.
inline std::string wav_header(std::uint32_t rate, std::uint16_t channels,
                              std::uint32_t data_bytes) {
  std::string out = "RIFF";
  out += little_endian(36 + std::uint64_t{data_bytes}, 4);  // what follows this field
  out += "WAVEfmt ";
  out += little_endian(16, 4);  // the size of a PCM format chunk
  out += little_endian(1, 2);   // integer PCM
  out += little_endian(channels, 2);
  out += little_endian(rate, 4);
  out += little_endian(std::uint64_t{rate} * channels * 2, 4);  // bytes a second
  out += little_endian(channels * 2u, 2);                       // bytes a frame
  out += little_endian(16, 2);                                  // bits a sample
  out += "data";
  out += little_endian(data_bytes, 4);
  return out;
}

// Samples as the data chunk holds them, the channels of a frame side by side.
inline std::string pcm16(const std::vector<std::int16_t>& samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (std::int16_t s : samples) out += little_endian(static_cast<std::uint16_t>(s), 2);
  return out;
}

// A whole file: the header, then `data`.
inline std::string wav_file(std::uint32_t rate, std::uint16_t channels, std::string_view data) {
  return wav_header(rate, channels, static_cast<std::uint32_t>(data.size())) + std::string(data);
}

}  // namespace testing_support
