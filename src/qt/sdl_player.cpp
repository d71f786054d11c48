#include "qt/sdl_player.h"

// Only the declarations of SDL and libsndfile: the libraries themselves are opened with dlopen
// when a sound is first needed.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "window/default_signal.h"

namespace window::qt {

namespace {

using namespace std::chrono_literals;

// The entry points of SDL and of libsndfile the player uses, each resolved by its own name.
// clang-format off
#define PORONE_SDL_FUNCTIONS(X) \
  X(SetHint)                    \
  X(InitSubSystem)              \
  X(QuitSubSystem)              \
  X(TLSCleanup)                 \
  X(GetError)                   \
  X(OpenAudioDevice)            \
  X(CloseAudioDevice)           \
  X(QueueAudio)                 \
  X(GetQueuedAudioSize)         \
  X(PauseAudioDevice)           \
  X(LockAudioDevice)            \
  X(UnlockAudioDevice)          \
  X(GetAudioDeviceStatus)
#define PORONE_SNDFILE_FUNCTIONS(X) \
  X(open_fd)                        \
  X(close)                          \
  X(strerror)                       \
  X(readf_short)                    \
  X(readf_int)                      \
  X(readf_float)
// clang-format on

// NOLINTBEGIN(bugprone-macro-parentheses): the argument names a member, not a value
struct Sdl {
#define PORONE_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  PORONE_SDL_FUNCTIONS(PORONE_SDL_POINTER)
#undef PORONE_SDL_POINTER
};

struct Sndfile {
#define PORONE_SNDFILE_POINTER(name) decltype(&sf_##name) name = nullptr;
  PORONE_SNDFILE_FUNCTIONS(PORONE_SNDFILE_POINTER)
#undef PORONE_SNDFILE_POINTER
};
// NOLINTEND(bugprone-macro-parentheses)

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof symbol == sizeof function);
  std::memcpy(&function, &symbol, sizeof function);
  return true;
}

// A library loaded once on first use and its functions resolved into `Table` by `resolve_all`;
// nothing when it cannot be loaded or lacks one of them. The library is never unloaded: SDL
// leaves threads and hints of its own behind.
template <class Table, class ResolveAll>
std::optional<Table> load_library(const char* file, const char* what, ResolveAll resolve_all) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    qWarning("Cannot load %s: %s", what, ::dlerror());
    return std::nullopt;
  }
  Table functions;
  if (!resolve_all(library, functions)) {
    qWarning("The %s library lacks a function the player needs", what);
    return std::nullopt;
  }
  return functions;
}

// SDL; null when it cannot be loaded.
const Sdl* sdl() {
  static const std::optional<Sdl> loaded =
      load_library<Sdl>("libSDL2-2.0.so.0", "SDL", [](void* library, Sdl& functions) {
        bool complete = true;
#define PORONE_SDL_RESOLVE(name) \
  complete = complete && resolve(library, "SDL_" #name, functions.name);
        PORONE_SDL_FUNCTIONS(PORONE_SDL_RESOLVE)
#undef PORONE_SDL_RESOLVE
        return complete;
      });
  return loaded ? &*loaded : nullptr;
}

// libsndfile, loaded like SDL, and for the same reason: linked, it and the codec libraries it
// pulls in would cost every start of the program about 3 ms and 0.8 MiB resident (measured
// against the unlinked program) for a sound it may never play. Null when it cannot be loaded;
// every sound is then the default signal.
const Sndfile* sndfile() {
  static const std::optional<Sndfile> loaded =
      load_library<Sndfile>("libsndfile.so.1", "libsndfile", [](void* library, Sndfile& functions) {
        bool complete = true;
#define PORONE_SNDFILE_RESOLVE(name) \
  complete = complete && resolve(library, "sf_" #name, functions.name);
        PORONE_SNDFILE_FUNCTIONS(PORONE_SNDFILE_RESOLVE)
#undef PORONE_SNDFILE_RESOLVE
        return complete;
      });
  return loaded ? &*loaded : nullptr;
}

// Sample rates the player opens a device for, in frames a second. A device at a rate far below
// these wakes once in many seconds, and closing it waits for that wake; far above, a header is
// lying.
constexpr int lowest_rate = 1000;
constexpr int highest_rate = 768000;

// Sound queued ahead of the device, in bytes: about a second, within these bounds. The worker
// tops it up when it has drained to about half, by the pace at which the device has taken it so
// far: every poll_interval until that pace is known, and at least every longest_poll, so that a
// device that runs even ten times faster than real time (SDL's disk driver in the tests) never
// runs dry in the middle of a sound, and a device at the sound's own pace wakes the worker a few
// times a second rather than fifty.
constexpr Uint32 least_ahead = 64 << 10;
constexpr Uint32 most_ahead = 2 << 20;
constexpr auto poll_interval = 20ms;
constexpr auto longest_poll = 250ms;
// How long a cued sound waits on its device for its play().
constexpr auto cue_hold = 2s;
// A device that takes no sound for this long has stopped taking sound and is closed.
constexpr auto stall_limit = 3s;
// Sound read from the file at a time, in bytes: what libsndfile decodes and the worker queues at
// once, whatever the length of the file.
constexpr std::size_t chunk_bytes = 64 << 10;

// About 12 ms of sound per device buffer, a power of two: 512 frames at 44.1 and 48 kHz. SDL's
// default of 2048 frames would hold back the start by 46 ms at 44.1 kHz.
Uint16 buffer_frames(int frequency) {
  const std::int64_t target = static_cast<std::int64_t>(frequency) * 12 / 1000;
  Uint16 frames = 64;
  while (frames < 4096 && frames * 2 <= target) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

std::uint32_t frame_bytes(const SDL_AudioSpec& format) {
  return static_cast<std::uint32_t>(format.channels) * (SDL_AUDIO_BITSIZE(format.format) / 8u);
}

// Opens the file only when it is a regular file: reading a FIFO or a device would wait or never
// end. O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does nothing to the
// reading of a regular file.
int open_regular_file(const std::string& name, std::string& error) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    error = name.empty() ? "no file is named" : "the name holds a NUL character";
    return -1;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return -1;
  }
  return fd;
}

// The sample type a file's sound is read in and handed to SDL: the file's own precision, so
// that the device gets every sample as the file holds it and SDL alone converts to what the
// hardware takes. Integers of up to 16 bits and the codecs that decode to them go as 16-bit,
// wider integers as 32-bit (a 24-bit sample in its upper three bytes), floating point and the
// lossy codecs as 32-bit float.
SDL_AudioFormat sample_format(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_DWVW_N:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
      return AUDIO_S32SYS;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return AUDIO_F32SYS;
    default:
      return AUDIO_S16SYS;
  }
}

// The most channels SDL opens a device with.
constexpr int most_channels = 8;

// A sound ready for a device: its format as SDL describes it and its samples, read from the
// file by libsndfile a piece at a time as it plays, or held in memory.
class Sound {
 public:
  Sound() = default;
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;
  ~Sound() {
    if (file_ != nullptr) sf_->close(file_);
    if (fd_ >= 0) ::close(fd_);
  }

  SDL_AudioSpec format{};

  // Copies up to `size` bytes of the sound, whole frames, into `out`; 0 at its end, or once the
  // file can no longer be read or decoded, which ends the sound there.
  std::size_t read(Uint8* out, std::size_t size) {
    if (file_ != nullptr) return read_file(out, size);
    const std::size_t n = std::min(size, memory_left_);
    std::memcpy(out, memory_, n);
    memory_ += n;
    memory_left_ -= n;
    return n;
  }
  bool done() const { return file_ == nullptr ? memory_left_ == 0 : file_done_; }

  // Opens the file's sound; false when libsndfile does not read it or it is none a device
  // should be opened for. Takes `fd`, which stays open until the sound ends.
  bool open(const Sndfile& functions, int fd, std::string& error) {
    sf_ = &functions;
    fd_ = fd;
    SF_INFO info{};
    file_ = sf_->open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file_ == nullptr) {
      error = sf_->strerror(nullptr);
      return false;
    }
    if (info.channels < 1 || info.channels > most_channels || info.samplerate < lowest_rate ||
        info.samplerate > highest_rate) {
      error = "channels: " + std::to_string(info.channels) +
              ", frames a second: " + std::to_string(info.samplerate) +
              ", more or less than a device is opened for";
      return false;
    }
    format.freq = info.samplerate;
    format.channels = static_cast<Uint8>(info.channels);
    format.format = sample_format(info.format & SF_FORMAT_SUBMASK);
    return true;
  }

  void hold(std::vector<Uint8> samples) {
    samples_ = std::move(samples);
    memory_ = samples_.data();
    memory_left_ = samples_.size();
  }

 private:
  std::size_t read_file(Uint8* out, std::size_t size) {
    if (file_done_) return 0;
    const std::size_t frame = frame_bytes(format);
    const auto frames = static_cast<sf_count_t>(size / frame);
    sf_count_t got = 0;
    // The buffer is Uint8 storage, into which libsndfile writes samples of the device's type.
    switch (format.format) {
      case AUDIO_S32SYS:
        got = sf_->readf_int(file_, reinterpret_cast<int*>(out), frames);
        break;
      case AUDIO_F32SYS:
        got = sf_->readf_float(file_, reinterpret_cast<float*>(out), frames);
        break;
      default:
        got = sf_->readf_short(file_, reinterpret_cast<short*>(out), frames);
        break;
    }
    if (got < frames) file_done_ = true;
    return got > 0 ? static_cast<std::size_t>(got) * frame : 0;
  }

  std::vector<Uint8> samples_;
  const Uint8* memory_ = nullptr;
  std::size_t memory_left_ = 0;
  const Sndfile* sf_ = nullptr;
  int fd_ = -1;
  SNDFILE* file_ = nullptr;
  bool file_done_ = false;
};

// The sound of a file, or none when the file cannot be played: not a regular file, not one
// libsndfile reads, or one that holds no sound a device should be opened for. Its first piece
// is already in `chunk`, `first` bytes of it, which are not 0.
std::unique_ptr<Sound> load_sound(const Sndfile* functions, const std::string& name,
                                  std::vector<Uint8>& chunk, std::size_t& first,
                                  std::string& error) {
  if (functions == nullptr) {
    error = "libsndfile is missing";
    return nullptr;
  }
  const int fd = open_regular_file(name, error);
  if (fd < 0) return nullptr;
  auto sound = std::make_unique<Sound>();
  if (!sound->open(*functions, fd, error)) return nullptr;
  first = sound->read(chunk.data(), chunk.size());
  if (first == 0) {
    error = "it holds no sound";
    return nullptr;
  }
  return sound;
}

std::unique_ptr<Sound> default_sound() {
  static const std::vector<std::int16_t> signal = default_signal();
  auto sound = std::make_unique<Sound>();
  sound->format.freq = default_signal_rate;
  sound->format.format = AUDIO_S16SYS;
  sound->format.channels = 1;
  const auto* bytes = reinterpret_cast<const Uint8*>(signal.data());
  sound->hold(std::vector<Uint8>(bytes, bytes + signal.size() * sizeof(std::int16_t)));
  return sound;
}

// Opens a paused device for the sound's own format, so that SDL converts it to what the
// hardware takes. Returns 0 when no device could be opened.
SDL_AudioDeviceID open_device(const Sdl& functions, SDL_AudioSpec format) {
  format.samples = buffer_frames(format.freq);
  format.callback = nullptr;
  format.userdata = nullptr;
  const SDL_AudioDeviceID device = functions.OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
  if (device == 0) qWarning("Cannot open an audio device: %s", functions.GetError());
  return device;
}

}  // namespace

struct SdlPlayer::State {
  struct Request {
    std::string name;     // as the system spells it
    std::string display;  // UTF-8, for messages
  };

  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Request> request;  // handed over and not yet taken by the worker
  struct Cue {
    Request sound;
    std::chrono::steady_clock::time_point until;  // when it is let go unheard
  };
  std::optional<Cue> cue;  // likewise
  bool prepare = false;
  bool stop = false;
  bool busy = false;
  bool finished = false;   // the worker has returned
  bool abandoned = false;  // the player is gone without waiting for the worker
  // Counts the calls of play(); a sound started for an older one gives way.
  std::uint64_t generation = 0;

  bool superseded(std::uint64_t own) {
    std::lock_guard lock(mutex);
    return stop || generation != own;
  }
  // Waits up to `time`; true when a newer play(), or the end, came meanwhile.
  bool wait_superseded(std::uint64_t own, std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, time, [&] { return stop || generation != own; });
  }
};

namespace {

// Feeds the sound to the device until it has been played out, a newer play() takes its place,
// or the device stops taking sound. The first `first` bytes of the sound are already in `chunk`:
// they are queued and the device started at once after its open, because SDL's audio thread
// runs from the open on and takes a buffer of silence, one buffer's time, whenever it finds the
// device still paused. A device `held` (locked by this thread, so that SDL's audio thread waits)
// is let go once the sound is queued and the device started.
void play_out(const Sdl& functions, SdlPlayer::State& state, std::uint64_t generation,
              SDL_AudioDeviceID device, Sound& sound, std::vector<Uint8>& chunk, std::size_t first,
              bool held = false) {
  const bool queued_first =
      functions.QueueAudio(device, chunk.data(), static_cast<Uint32>(first)) == 0;
  if (queued_first) functions.PauseAudioDevice(device, 0);
  if (held) functions.UnlockAudioDevice(device);
  if (!queued_first) {
    qWarning("Cannot queue the sound: %s", functions.GetError());
    return;
  }
  const std::uint64_t bytes_per_second =
      static_cast<std::uint64_t>(sound.format.freq) * frame_bytes(sound.format);
  const auto ahead =
      static_cast<Uint32>(std::clamp<std::uint64_t>(bytes_per_second, least_ahead, most_ahead));
  Uint32 queued_after_feed = 0;
  auto last_progress = std::chrono::steady_clock::now();
  auto last_look = last_progress;
  // The most bytes a millisecond the device has taken between two looks.
  double pace = 0;
  for (;;) {
    Uint32 queued = functions.GetQueuedAudioSize(device);
    const auto now = std::chrono::steady_clock::now();
    if (queued < queued_after_feed) {
      last_progress = now;
      const double waited = std::chrono::duration<double, std::milli>(now - last_look).count();
      if (waited > 0) pace = std::max(pace, (queued_after_feed - queued) / waited);
    }
    last_look = now;
    while (queued < ahead && !sound.done()) {
      const std::size_t got = sound.read(chunk.data(), chunk.size());
      if (got == 0) break;
      if (functions.QueueAudio(device, chunk.data(), static_cast<Uint32>(got)) != 0) {
        qWarning("Cannot queue the sound: %s", functions.GetError());
        return;
      }
      queued += static_cast<Uint32>(got);
    }
    queued_after_feed = queued;
    if (queued == 0 && sound.done()) {
      // What is left in the device's own buffer, and a margin for a device that started late.
      const auto tail = std::chrono::milliseconds(
          buffer_frames(sound.format.freq) * 1000 / sound.format.freq + 50);
      state.wait_superseded(generation, tail);
      return;
    }
    if (functions.GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) return;
    if (now - last_progress > stall_limit) {
      qWarning("The audio device stopped taking sound");
      return;
    }
    // While there is more to read: half the time the device would take to drain the queue to
    // half of what is kept ahead. Once the whole sound is queued: the time it takes to drain it.
    auto wait = poll_interval;
    const Uint32 low = sound.done() ? 0 : ahead / 2;
    if (pace > 0 && queued > low) {
      const double drain_ms = (queued - low) / pace / (sound.done() ? 1 : 2);
      wait = std::clamp<std::chrono::milliseconds>(
          std::chrono::milliseconds(static_cast<std::int64_t>(drain_ms)), poll_interval,
          longest_poll);
    }
    if (state.wait_superseded(generation, wait)) return;
  }
}

void play_one(const Sdl& functions, SdlPlayer::State& state, std::uint64_t generation,
              const SdlPlayer::State::Request& request) {
  std::vector<Uint8> chunk(chunk_bytes);
  std::size_t first = 0;
  std::string error;
  std::unique_ptr<Sound> sound = load_sound(sndfile(), request.name, chunk, first, error);
  if (sound == nullptr) {
    qWarning("Cannot play the sound file \"%s\" (%s); sounding the default signal",
             request.display.c_str(), error.c_str());
  }
  if (state.superseded(generation)) return;
  SDL_AudioDeviceID device = 0;
  if (sound) device = open_device(functions, sound->format);
  if (device == 0) {
    // Also reached when the device refuses the file's format: the default one may still open.
    if (state.superseded(generation)) return;
    sound = default_sound();
    first = sound->read(chunk.data(), chunk.size());
    device = open_device(functions, sound->format);
  }
  if (device == 0) return;
  // An open that waited for a stuck sound server may end after a newer sound was asked for:
  // this one is then not heard at all.
  if (!state.superseded(generation)) {
    play_out(functions, state, generation, device, *sound, chunk, first);
  }
  // With a hung sound server this waits for it; only the worker waits.
  functions.CloseAudioDevice(device);
}

// Opens the cued file's sound on a device, holds SDL's audio thread and waits for the play() of
// the same file, which it then plays at once. Lets the device go unheard when the cue's time is
// up, another sound is asked for or the player ends. `generation` becomes that of the play() it
// played.
void cue_one(const Sdl& functions, SdlPlayer::State& state, const SdlPlayer::State::Cue& cue,
             std::uint64_t& generation) {
  std::vector<Uint8> chunk(chunk_bytes);
  std::size_t first = 0;
  std::string error;
  // A file that cannot be played is left to its play(), which tells why and sounds the default
  // signal.
  std::unique_ptr<Sound> sound = load_sound(sndfile(), cue.sound.name, chunk, first, error);
  if (sound == nullptr) return;
  const SDL_AudioDeviceID device = open_device(functions, sound->format);
  if (device == 0) return;
  // The audio thread waits for this lock before it asks for each buffer: it does not run ahead
  // with buffers of silence that the sound would have to wait behind.
  functions.LockAudioDevice(device);
  bool wanted = false;
  {
    std::unique_lock lock(state.mutex);
    for (;;) {
      if (state.cue && state.cue->sound.name == cue.sound.name) state.cue.reset();  // again
      if (state.stop || state.request || state.cue) break;
      if (state.wake.wait_until(lock, cue.until) == std::cv_status::timeout) break;
    }
    if (!state.stop && state.request && state.request->name == cue.sound.name) {
      state.request.reset();
      generation = state.generation;
      wanted = true;
    }
  }
  if (wanted) {
    play_out(functions, state, generation, device, *sound, chunk, first, true);
  } else {
    functions.UnlockAudioDevice(device);
  }
  functions.CloseAudioDevice(device);
}

bool start_audio(const Sdl& functions) {
  // Left to itself SDL turns SIGINT and SIGTERM into quit events that nobody reads, and a plain
  // kill would no longer end the program.
  functions.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (functions.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    qWarning("Cannot start SDL audio: %s", functions.GetError());
    return false;
  }
  return true;
}

void run_worker(const std::shared_ptr<SdlPlayer::State>& state) {
  const Sdl* functions = nullptr;
  bool audio_ready = false;
  for (;;) {
    std::optional<SdlPlayer::State::Request> request;
    std::optional<SdlPlayer::State::Cue> cue;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(
          lock, [&] { return state->stop || state->request || state->cue || state->prepare; });
      if (state->stop) break;
      request = std::move(state->request);
      state->request.reset();
      // A play() supersedes a cue; a cue taken after its time (a long sound played meanwhile)
      // is of no more use.
      if (request || (state->cue && state->cue->until <= std::chrono::steady_clock::now())) {
        state->cue.reset();
      }
      cue = std::move(state->cue);
      state->cue.reset();
      state->prepare = false;
      generation = state->generation;
    }
    if (!audio_ready) {
      functions = sdl();
      // Loaded with SDL, so that a prepared first sound pays for neither.
      sndfile();
      // A start that failed is tried again at the next sound.
      audio_ready = functions != nullptr && start_audio(*functions);
    }
    if (audio_ready && request) play_one(*functions, *state, generation, *request);
    if (audio_ready && cue) cue_one(*functions, *state, *cue, generation);
    std::lock_guard lock(state->mutex);
    if (state->generation == generation && !state->request) state->busy = false;
    state->wake.notify_all();
  }
  bool abandoned = false;
  {
    std::lock_guard lock(state->mutex);
    abandoned = state->abandoned;
  }
  // Not under the lock: with a hung sound server this may wait, and the player's end must be
  // able to give up on it.
  if (audio_ready && !abandoned) functions->QuitSubSystem(SDL_INIT_AUDIO);
  // SDL keeps its error text in storage of this thread, which it frees only when told.
  if (functions != nullptr) functions->TLSCleanup();
  std::lock_guard lock(state->mutex);
  state->finished = true;
  state->wake.notify_all();
}

// How long the player's end waits for a worker that is still closing a device.
constexpr auto shutdown_wait = 2s;

}  // namespace

SdlPlayer::SdlPlayer() : state_(std::make_shared<State>()) {}

SdlPlayer::~SdlPlayer() {
  std::unique_lock lock(state_->mutex);
  if (!worker_.joinable()) return;
  state_->stop = true;
  ++state_->generation;
  state_->wake.notify_all();
  if (state_->wake.wait_for(lock, shutdown_wait, [&] { return state_->finished; })) {
    lock.unlock();
    worker_.join();
    return;
  }
  // Stuck in the sound server: the worker keeps the state alive and ends with the process.
  state_->abandoned = true;
  lock.unlock();
  worker_.detach();
}

void SdlPlayer::play(const std::u16string& path) {
  const QString text = QString::fromStdU16String(path);
  State::Request request{QFile::encodeName(text).toStdString(), text.toUtf8().toStdString()};
  {
    std::lock_guard lock(state_->mutex);
    state_->request = std::move(request);
    ++state_->generation;
    state_->busy = true;
  }
  state_->wake.notify_all();
  start_worker();
}

void SdlPlayer::cue(const std::u16string& path) {
  const QString text = QString::fromStdU16String(path);
  State::Cue cue{{QFile::encodeName(text).toStdString(), text.toUtf8().toStdString()},
                 std::chrono::steady_clock::now() + cue_hold};
  {
    std::lock_guard lock(state_->mutex);
    state_->cue = std::move(cue);
  }
  state_->wake.notify_all();
  start_worker();
}

void SdlPlayer::prepare() {
  {
    std::lock_guard lock(state_->mutex);
    state_->prepare = true;
  }
  state_->wake.notify_all();
  start_worker();
}

bool SdlPlayer::playing() const {
  std::lock_guard lock(state_->mutex);
  return state_->busy;
}

void SdlPlayer::start_worker() {
  if (worker_.joinable()) return;
  worker_ = std::thread([state = state_] { run_worker(state); });
}

}  // namespace window::qt
