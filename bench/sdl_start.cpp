// From the play call to the first sample of the sound leaving SDL, through the program's own
// SdlPlayer and SDL's disk audio driver, which hands each device buffer to a file, paced like a
// device (one buffer per buffer's duration) unless SDL_DISKAUDIODELAY says otherwise.
//
// The moment a sample leaves SDL is when SDL's audio thread takes the first buffer of the sound
// from the queue to hand it to the driver: the queued size then drops below the whole sound.
// The file itself is no witness: the disk driver writes through stdio, which holds back 4 KiB
// (four device buffers) before anything reaches the file.
//
// The first sound of a process is measured apart, each in a fresh process: once with the player
// prepared a second before (as arming the plan does) and once without, when the first sound has
// to load SDL and start its audio itself.
//
// Last, the resident memory of the process while it plays a long file: a WAV whose header gives
// its data chunk the whole of a sparse file of --large-mib MiB (1 GiB unless told), played for a
// few seconds at the device's pace, beside the same process playing the short sound.
//
// Usage: porone_bench_sdl [--plays N] [--firsts N] [--delay-ms D] [--large-mib M]
//        (D: SDL_DISKAUDIODELAY; default: paced)
#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "qt/sdl_player.h"
#include "support/temp_folder.h"

namespace {

constexpr int rate = 44100;    // frames a second, 16-bit mono
constexpr int sound_ms = 200;  // long enough for several device buffers
constexpr std::int16_t level = 12000;
constexpr std::uint32_t whole = rate * sound_ms / 1000 * 2;  // bytes of the sound
// SDL numbers devices from 2 (1 stands for the legacy device) and gives a closed device's
// number to the next one opened; the player has one device open at a time.
constexpr std::uint32_t device = 2;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The header of a 16-bit PCM WAV at `rate` whose data chunk holds `data_bytes`.
std::string pcm16_header(std::uint32_t channels, std::uint32_t data_bytes) {
  std::string wav = "RIFF";
  put(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4);
  put(wav, 1, 2);                    // PCM
  put(wav, channels, 2);             // channels
  put(wav, rate, 4);                 // frames a second
  put(wav, rate * channels * 2, 4);  // bytes a second
  put(wav, channels * 2, 2);         // bytes a frame
  put(wav, 16, 2);                   // bits a sample
  wav += "data";
  put(wav, data_bytes, 4);
  return wav;
}

// A square wave of 441 Hz.
std::string square_wave() {
  const std::uint32_t frames = rate * sound_ms / 1000;
  std::string wav = pcm16_header(1, frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::int16_t>((i / 50) % 2 ? level : -level);
    put(wav, static_cast<std::uint16_t>(sample), 2);
  }
  return wav;
}

// A 16-bit stereo WAV at `rate` whose data chunk fills a sparse file of `mib` MiB: a ramp, then
// silence.
void write_large_wav(const std::filesystem::path& path, std::uint32_t mib) {
  std::string wav = pcm16_header(2, (mib << 20) - 44);
  for (std::uint32_t i = 0; i < rate * 2; ++i) put(wav, (i * 7) % 20000, 2);
  testing_support::write_bytes(path, wav);
  std::filesystem::resize_file(path, std::uintmax_t{mib} << 20);
}

// VmRSS of this process, KiB.
long resident_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// The most resident memory seen while the player plays `path`, sampled every 20 ms for at most
// `seconds`.
long peak_while_playing(window::qt::SdlPlayer& player, const std::u16string& path, double seconds) {
  player.play(path);
  long peak = resident_kib();
  const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  while (player.playing() && now_ns() < end) {
    peak = std::max(peak, resident_kib());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return peak;
}

// SDL's queued size of the player's device, asked of the SDL the player loaded; 0 while the
// player has not loaded it yet.
std::uint32_t queued() {
  using QueuedSize = std::uint32_t (*)(std::uint32_t);
  static QueuedSize queued_size = nullptr;
  if (queued_size == nullptr) {
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return 0;
    void* symbol = ::dlsym(library, "SDL_GetQueuedAudioSize");
    if (symbol == nullptr) return 0;
    std::memcpy(&queued_size, &symbol, sizeof queued_size);
  }
  return queued_size(device);
}

struct Play {
  double call_ms = NAN;   // inside play()
  double first_ms = NAN;  // from play() until SDL took the sound's first buffer
};

// One play: waits for the sound to reach the device and leave its queue, then for the player to
// close the device.
Play play_once(window::qt::SdlPlayer& player, const std::u16string& path) {
  const std::int64_t before = now_ns();
  player.play(path);
  const std::int64_t after = now_ns();
  Play result;
  result.call_ms = static_cast<double>(after - before) / 1e6;
  // The worker opens the device and queues the sound, then SDL's thread takes from the queue.
  for (bool seen = false; now_ns() - before < 5'000'000'000;) {
    const std::uint32_t size = queued();
    if (size > 0) seen = true;
    if (seen && size < whole) {
      result.first_ms = static_cast<double>(now_ns() - before) / 1e6;
      break;
    }
  }
  for (int i = 0; i < 5000 && player.playing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result;
}

// The first sound of a fresh process, prepared a second before or not; sent back through a pipe.
Play first_in_new_process(const std::u16string& path, bool prepared) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    Play result;
    {
      window::qt::SdlPlayer player;
      if (prepared) {
        player.prepare();
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      result = play_once(player, path);
    }
    const auto written = ::write(pipe_fds[1], &result, sizeof result);
    ::_exit(written == sizeof result ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  Play result;
  if (child < 0 || ::read(pipe_fds[0], &result, sizeof result) != sizeof result) result = {};
  ::close(pipe_fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return result;
}

int run(int argc, char** argv) {
  int plays = 30, firsts = 10;
  std::uint32_t large_mib = 1024;
  const char* delay = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plays" && i + 1 < argc) {
      plays = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--firsts" && i + 1 < argc) {
      firsts = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--delay-ms" && i + 1 < argc) {
      delay = argv[++i];
    } else if (arg == "--large-mib" && i + 1 < argc) {
      large_mib = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[++i]), 1, 4095));
    } else {
      std::fprintf(stderr, "usage: %s [--plays N] [--firsts N] [--delay-ms D] [--large-mib M]\n",
                   argv[0]);
      return 2;
    }
  }
  testing_support::TempFolder folder;
  testing_support::write_bytes("sound.wav", square_wave());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
  if (delay) setenv("SDL_DISKAUDIODELAY", delay, 1);
  const std::u16string path = (folder.path() / "sound.wav").u16string();

  // Before anything in this process loads SDL, so that each child starts without it.
  std::vector<Play> cold, prepared;
  for (int i = 0; i < firsts; ++i) {
    cold.push_back(first_in_new_process(path, false));
    prepared.push_back(first_in_new_process(path, true));
  }
  std::vector<Play> later;
  long before_kib = 0, short_kib = 0, large_kib = 0;
  {
    window::qt::SdlPlayer player;
    play_once(player, path);  // the first one, measured above
    for (int i = 0; i < plays; ++i) later.push_back(play_once(player, path));
    // The paced device takes a second of sound in a second: a few seconds of the long file are
    // enough to see whether it is held whole or in pieces.
    const auto large = folder.path() / "large.wav";
    write_large_wav(large, large_mib);
    before_kib = resident_kib();
    short_kib = peak_while_playing(player, path, 5);
    large_kib = peak_while_playing(player, large.u16string(), 4);
  }

  std::printf(
      "disk driver, delay %s, a %d ms sound; first sounds in %d fresh processes each, "
      "%d later sounds\n",
      delay ? delay : "paced as a device", sound_ms, firsts, plays);
  const struct {
    const char* what;
    const std::vector<Play>& values;
  } rows[] = {{"first sound, SDL started by it", cold},
              {"first sound, prepared 1 s before", prepared},
              {"later sounds", later}};
  for (const auto& r : rows) {
    std::vector<double> call, first;
    for (const Play& p : r.values) {
      call.push_back(p.call_ms);
      if (!std::isnan(p.first_ms)) first.push_back(p.first_ms);
    }
    std::printf(
        "  %-34s play() returns: median %6.3f ms  max %6.3f ms | to first buffer taken: "
        "median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (%zu of %zu reached it)\n",
        r.what, bench::percentile(call, 50), bench::percentile(call, 100),
        bench::percentile(first, 50), bench::percentile(first, 90), bench::percentile(first, 100),
        first.size(), r.values.size());
  }
  std::printf(
      "  resident memory: %ld KiB before, at most %ld KiB playing the short sound, at most %ld KiB "
      "over 4 s of a %u MiB file (%+ld KiB beside the short sound)\n",
      before_kib, short_kib, large_kib, large_mib, large_kib - short_kib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sdl_start: %s\n", error.what());
    return 1;
  }
}
