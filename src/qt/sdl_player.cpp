#include "qt/sdl_player.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace window::qt {

namespace {

// Time allowed after the queue should have run dry, for the device's own buffer and for a device
// that started late; a check that still finds sound queued waits again.
constexpr std::int64_t drain_margin_ms = 150;

// About 12 ms of sound per device buffer, a power of two: 512 frames at 44.1 and 48 kHz. SDL's
// default of 2048 frames would hold back the start by 46 ms at 44.1 kHz.
Uint16 buffer_frames(int frequency) {
  const std::int64_t target = static_cast<std::int64_t>(frequency) * 12 / 1000;
  Uint16 frames = 64;
  while (frames < 4096 && frames * 2 <= target) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

std::uint64_t bytes_per_second(const SDL_AudioSpec& sound_format) {
  if (sound_format.freq <= 0) return 0;
  return static_cast<std::uint64_t>(sound_format.freq) * sound_format.channels *
         (SDL_AUDIO_BITSIZE(sound_format.format) / 8u);
}

// Opens the file only when it is a regular file: opening a FIFO or a device for reading could
// block the window's thread for good. O_NONBLOCK has no effect on reading a regular file.
SDL_RWops* open_regular_file(const QByteArray& name) {
  if (name.isEmpty() || name.contains('\0')) return nullptr;
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
  if (stream == nullptr) std::fclose(file);
  return stream;
}

struct Wav {
  SDL_AudioSpec sound_format{};
  Uint8* data = nullptr;  // owned by SDL, released with SDL_FreeWAV
  Uint32 length = 0;      // bytes

  Wav() = default;
  Wav(const Wav&) = delete;
  Wav& operator=(const Wav&) = delete;
  ~Wav() { SDL_FreeWAV(data); }
};

// True when the file is a WAV that holds at least one frame of sound.
bool load_wav(const std::u16string& path, Wav& wav) {
  const QByteArray name = QFile::encodeName(QString::fromStdU16String(path));
  SDL_RWops* stream = open_regular_file(name);
  if (stream == nullptr) return false;
  if (SDL_LoadWAV_RW(stream, 1, &wav.sound_format, &wav.data, &wav.length) == nullptr) {
    wav.data = nullptr;
    return false;
  }
  return wav.length > 0 && bytes_per_second(wav.sound_format) > 0;
}

// Opens a device for the sound's own format, so that SDL converts it to what the hardware takes,
// queues the whole sound and starts it. Returns 0 when no device could be opened.
SDL_AudioDeviceID start_sound(SDL_AudioSpec sound_format, const Uint8* data, Uint32 length) {
  sound_format.samples = buffer_frames(sound_format.freq);
  sound_format.callback = nullptr;
  sound_format.userdata = nullptr;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &sound_format, nullptr, 0);
  if (device == 0) {
    qWarning("Cannot open an audio device: %s", SDL_GetError());
    return 0;
  }
  if (SDL_QueueAudio(device, data, length) != 0) {
    qWarning("Cannot queue the sound: %s", SDL_GetError());
    SDL_CloseAudioDevice(device);
    return 0;
  }
  SDL_PauseAudioDevice(device, 0);
  return device;
}

}  // namespace

std::vector<std::int16_t> default_signal() {
  // Two tones of 150 ms, high then low, each faded in and out over 5 ms with a raised cosine so
  // that neither its start nor its end clicks. Amplitude 0.4 of full scale.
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

SdlPlayer::SdlPlayer() {
  drain_timer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, which on a long sound would look like a stall.
  drain_timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&drain_timer_, &QTimer::timeout, [this] { check_drain(); });
}

SdlPlayer::~SdlPlayer() {
  close_device();
  if (audio_ready_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlPlayer::play(const std::u16string& path) {
  Wav wav;
  const bool loaded = load_wav(path, wav);
  close_device();
  if (!init_audio()) return;
  if (loaded) {
    device_ = start_sound(wav.sound_format, wav.data, wav.length);
    bytes_per_second_ = bytes_per_second(wav.sound_format);
  } else {
    qWarning("Cannot play the sound file \"%s\"; sounding the default signal",
             qUtf8Printable(QString::fromStdU16String(path)));
  }
  if (device_ == 0) {
    // Also reached when the device refuses the file's format: the default one may still open.
    static const std::vector<std::int16_t> signal = default_signal();
    SDL_AudioSpec sound_format{};
    sound_format.freq = default_signal_rate;
    sound_format.format = AUDIO_S16SYS;
    sound_format.channels = 1;
    device_ = start_sound(sound_format, reinterpret_cast<const Uint8*>(signal.data()),
                          static_cast<Uint32>(signal.size() * sizeof(std::int16_t)));
    bytes_per_second_ = bytes_per_second(sound_format);
  }
  if (device_ == 0) return;
  last_queued_ = SDL_GetQueuedAudioSize(device_);
  arm_drain_check(last_queued_);
}

bool SdlPlayer::playing() const { return device_ != 0; }

bool SdlPlayer::init_audio() {
  if (audio_ready_) return true;
  // Left to itself SDL turns SIGINT and SIGTERM into quit events that nobody reads, and a plain
  // kill would no longer end the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    qWarning("Cannot start SDL audio: %s", SDL_GetError());
    return false;
  }
  audio_ready_ = true;
  return true;
}

void SdlPlayer::arm_drain_check(std::uint32_t queued_bytes) {
  const std::int64_t ms =
      static_cast<std::int64_t>(queued_bytes * 1000ull / bytes_per_second_) + drain_margin_ms;
  drain_timer_.start(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
}

void SdlPlayer::check_drain() {
  if (device_ == 0) return;
  const Uint32 queued = SDL_GetQueuedAudioSize(device_);
  // A device that was lost, or one that stopped taking sound, is closed rather than watched.
  const bool stalled = queued >= last_queued_;
  if (queued == 0 || stalled || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
    close_device();
    return;
  }
  last_queued_ = queued;
  arm_drain_check(queued);
}

void SdlPlayer::close_device() {
  drain_timer_.stop();
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

}  // namespace window::qt
