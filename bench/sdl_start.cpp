// From the play call to the first sample of the sound leaving SDL, through the program's own
// SdlPlayer and SDL's disk audio driver, which hands each device buffer to a file, paced like a
// device (one buffer per buffer's duration) unless SDL_DISKAUDIODELAY says otherwise.
//
// The moment a sample leaves SDL is when SDL's audio thread takes the first buffer of the sound
// from the queue to hand it to the driver: the queued size then drops below the whole sound.
// The file itself is no witness: the disk driver writes through stdio, which holds back 4 KiB
// (four device buffers) before anything reaches the file.
//
// Usage: porone_bench_sdl [--plays N] [--delay-ms D]   (D: SDL_DISKAUDIODELAY; default: paced)
#include <SDL.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qt/sdl_player.h"
#include "support/temp_folder.h"

namespace {

constexpr int rate = 44100;    // frames a second, 16-bit mono
constexpr int sound_ms = 200;  // long enough for several device buffers
constexpr std::int16_t level = 12000;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A square wave of 441 Hz.
std::string square_wave() {
  const std::uint32_t frames = rate * sound_ms / 1000;
  std::string wav = "RIFF";
  put(wav, 36 + frames * 2, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4);
  put(wav, 1, 2);         // PCM
  put(wav, 1, 2);         // mono
  put(wav, rate, 4);      // frames a second
  put(wav, rate * 2, 4);  // bytes a second
  put(wav, 2, 2);         // bytes a frame
  put(wav, 16, 2);        // bits a sample
  wav += "data";
  put(wav, frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::int16_t>((i / 50) % 2 ? level : -level);
    put(wav, static_cast<std::uint16_t>(sample), 2);
  }
  return wav;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  int plays = 30;
  const char* delay = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plays" && i + 1 < argc) {
      plays = std::atoi(argv[++i]);
    } else if (arg == "--delay-ms" && i + 1 < argc) {
      delay = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--plays N] [--delay-ms D]\n", argv[0]);
      return 2;
    }
  }
  testing_support::TempFolder folder;
  testing_support::write_bytes("sound.wav", square_wave());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
  if (delay) setenv("SDL_DISKAUDIODELAY", delay, 1);
  QCoreApplication app(argc, argv);
  window::qt::SdlPlayer player;
  const std::u16string path = (folder.path() / "sound.wav").u16string();

  // SDL numbers devices from 2 (1 stands for the legacy device) and gives a closed device's
  // number to the next one opened; the player has one device open at a time.
  constexpr SDL_AudioDeviceID device = 2;
  const auto whole = static_cast<Uint32>(rate * sound_ms / 1000 * 2);
  std::vector<double> call_ms, first_ms;
  for (int i = 0; i < plays; ++i) {
    const std::int64_t before = now_ns();
    player.play(path);
    const std::int64_t after = now_ns();
    if (SDL_GetQueuedAudioSize(device) == 0) {
      std::fprintf(stderr, "play %d: no sound queued on device %u\n", i, device);
      return 1;
    }
    while (SDL_GetQueuedAudioSize(device) >= whole && now_ns() - after < 1'000'000'000) {
    }
    const std::int64_t taken = now_ns();
    QElapsedTimer waited;
    waited.start();
    while (player.playing() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    call_ms.push_back(static_cast<double>(after - before) / 1e6);
    first_ms.push_back(static_cast<double>(taken - before) / 1e6);
  }
  std::printf("SDL %d.%d.%d, disk driver, delay %s, %d plays of a %d ms sound\n", SDL_MAJOR_VERSION,
              SDL_MINOR_VERSION, SDL_PATCHLEVEL, delay ? delay : "paced as a device", plays,
              sound_ms);
  const struct {
    const char* what;
    const std::vector<double>& values;
  } rows[] = {{"play() call returns", call_ms}, {"play() to first buffer taken by SDL", first_ms}};
  for (const auto& r : rows) {
    std::printf("  %-38s median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", r.what,
                percentile(r.values, 50), percentile(r.values, 90), percentile(r.values, 100));
  }
  return 0;
}
