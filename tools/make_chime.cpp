// Writes the demo chime: three bell strokes falling G5, E5, C5, as a WAV file of 16-bit PCM,
// mono, 44100 Hz, about 1.8 s long. Usage: make_chime <output.wav>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "support/wav_file.h"

namespace {

constexpr std::uint32_t kSampleRate = 44100;  // samples per second
constexpr std::uint16_t kChannels = 1;
constexpr double kLengthSeconds = 1.8;
constexpr double kAttackSeconds = 0.004;  // short enough to strike, long enough not to click
constexpr double kFadeOutSeconds = 0.30;  // brings the ringing tail gently to silence at the end
constexpr double kPeak = 0.85;            // of full scale, leaving headroom below clipping

// One partial of a bell: a multiple of the stroke's pitch, its loudness relative to the
// fundamental, and the time in seconds in which it decays to 1/e.
struct Partial {
  double ratio;
  double amplitude;
  double decay_seconds;
};

// Mostly harmonic partials with one slightly sharp upper one, which is what makes a tone
// sound struck rather than blown; the upper partials die away first, as on a real bell.
constexpr Partial kPartials[] = {
    {1.0, 1.00, 0.80},
    {2.0, 0.45, 0.45},
    {3.01, 0.20, 0.25},
    {4.23, 0.10, 0.12},
};

struct Stroke {
  double start_seconds;
  double frequency_hz;
  double loudness;
};

constexpr Stroke kStrokes[] = {
    {0.00, 783.99, 1.00},  // G5
    {0.38, 659.26, 0.95},  // E5
    {0.76, 523.25, 1.00},  // C5, left to ring out
};

std::vector<double> render() {
  const auto count = static_cast<std::size_t>(kLengthSeconds * kSampleRate);
  std::vector<double> samples(count, 0.0);
  for (const Stroke& stroke : kStrokes) {
    const auto first = static_cast<std::size_t>(stroke.start_seconds * kSampleRate);
    for (std::size_t i = first; i < count; ++i) {
      const double t = static_cast<double>(i - first) / kSampleRate;
      const double attack = std::min(1.0, t / kAttackSeconds);
      double value = 0.0;
      for (const Partial& partial : kPartials) {
        value += partial.amplitude * std::exp(-t / partial.decay_seconds) *
                 std::sin(2.0 * std::numbers::pi * stroke.frequency_hz * partial.ratio * t);
      }
      samples[i] += stroke.loudness * attack * value;
    }
  }
  const auto fade = static_cast<std::size_t>(kFadeOutSeconds * kSampleRate);
  for (std::size_t k = 0; k < fade; ++k) {
    samples[count - 1 - k] *= static_cast<double>(k) / static_cast<double>(fade);
  }
  double loudest = 0.0;
  for (double s : samples) loudest = std::max(loudest, std::abs(s));
  if (loudest > 0.0) {
    for (double& s : samples) s *= kPeak / loudest;
  }
  return samples;
}

std::string encode_wav(const std::vector<double>& samples) {
  std::vector<std::int16_t> pcm;
  pcm.reserve(samples.size());
  for (double s : samples) {
    pcm.push_back(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0)));
  }
  return testing_support::wav_file(kSampleRate, kChannels, testing_support::pcm16(pcm));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_chime <output.wav>\n");
    return 2;
  }
  const std::string bytes = encode_wav(render());
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_chime: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
