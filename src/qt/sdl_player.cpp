#include "qt/sdl_player.h"

// Only SDL's declarations: the library itself is opened with dlopen when a sound is first needed.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "window/default_signal.h"

namespace window::qt {

namespace {

using namespace std::chrono_literals;

// The entry points of SDL the player uses, each resolved by its own name.
// clang-format off
#define PORONE_SDL_FUNCTIONS(X) \
  X(SetHint)                    \
  X(InitSubSystem)              \
  X(QuitSubSystem)              \
  X(TLSCleanup)                 \
  X(GetError)                   \
  X(RWFromConstMem)             \
  X(LoadWAV_RW)                 \
  X(FreeWAV)                    \
  X(OpenAudioDevice)            \
  X(CloseAudioDevice)           \
  X(QueueAudio)                 \
  X(GetQueuedAudioSize)         \
  X(PauseAudioDevice)           \
  X(GetAudioDeviceStatus)
// clang-format on

struct Sdl {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument names a member, not a value
#define PORONE_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  PORONE_SDL_FUNCTIONS(PORONE_SDL_POINTER)
#undef PORONE_SDL_POINTER
};

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof symbol == sizeof function);
  std::memcpy(&function, &symbol, sizeof function);
  return true;
}

// SDL, loaded once on first use; null when it cannot be loaded. The library is never unloaded:
// SDL leaves threads and hints of its own behind.
const Sdl* sdl() {
  static const std::optional<Sdl> loaded = []() -> std::optional<Sdl> {
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      qWarning("Cannot load SDL: %s", ::dlerror());
      return std::nullopt;
    }
    Sdl functions;
    bool complete = true;
#define PORONE_SDL_RESOLVE(name) \
  complete = complete && resolve(library, "SDL_" #name, functions.name);
    PORONE_SDL_FUNCTIONS(PORONE_SDL_RESOLVE)
#undef PORONE_SDL_RESOLVE
    if (!complete) {
      qWarning("The SDL library lacks a function the player needs");
      return std::nullopt;
    }
    return functions;
  }();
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
// A device that takes no sound for this long has stopped taking sound and is closed.
constexpr auto stall_limit = 3s;
// Sound read from the file at a time, in bytes: what the worker queues at once, and about the
// size of a piece of a streamed file before it is decoded.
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
int open_regular_file(const std::string& name, std::int64_t& size) {
  if (name.empty() || name.find('\0') != std::string::npos) return -1;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = status.st_size;
  return fd;
}

// Reads `size` bytes at `offset`, fewer only at the end of the file or on an error.
std::size_t read_at(int fd, void* out, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, static_cast<char*>(out) + done, size - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint32_t little_endian16(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8u);
}

std::uint32_t little_endian32(const unsigned char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8u) | bytes[i];
  return value;
}

// The two chunks of a WAV file that make its sound: the format chunk, kept whole, and where the
// samples start and how many bytes the header gives them. Only the RIFF chunk list is walked
// here (each chunk: a four-letter name, a little-endian 32-bit size, the body, a pad byte after
// an odd size); what the format chunk means is left to SDL, except the size of its blocks
// (nBlockAlign, bytes 12 and 13 of its body), the unit in which its samples can be cut.
struct Chunks {
  std::vector<unsigned char> format;  // "fmt ", its size and its body
  std::uint32_t block_bytes = 0;
  std::int64_t data_offset = 0;
  std::int64_t data_size = 0;
};

// A format chunk longer than this is no format chunk.
constexpr std::uint32_t largest_format_chunk = 4096;

void put_little_endian32(unsigned char* out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

std::optional<Chunks> find_chunks(int fd, std::int64_t file_size) {
  unsigned char riff[12];
  if (read_at(fd, riff, sizeof riff, 0) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  Chunks found;
  std::int64_t at = sizeof riff;
  // A WAV file has a handful of chunks before its samples; a header is not read for ever.
  for (int chunks = 0; chunks < 64 && at + 8 <= std::min(file_size, whole_file_limit); ++chunks) {
    unsigned char header[8];
    if (read_at(fd, header, sizeof header, at) != sizeof header) return std::nullopt;
    const std::uint32_t size = little_endian32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0 && found.format.empty()) {
      if (size < 14 || size > largest_format_chunk) return std::nullopt;
      found.format.resize(8 + size);
      if (read_at(fd, found.format.data(), found.format.size(), at) != found.format.size()) {
        return std::nullopt;
      }
      found.block_bytes = little_endian16(found.format.data() + 8 + 12);
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (found.format.empty() || found.block_bytes == 0) return std::nullopt;
      found.data_offset = at + 8;
      found.data_size = size;
      return found;
    }
    at += 8 + static_cast<std::int64_t>(size) + (size & 1);
  }
  return std::nullopt;
}

// A sound ready for a device: its format as SDL describes it and its bytes, in memory or still
// in the file.
class Sound {
 public:
  Sound(const Sdl& functions) : sdl_(functions) {}
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;
  ~Sound() {
    if (decoded_ != nullptr) sdl_.FreeWAV(decoded_);
    if (fd_ >= 0) ::close(fd_);
  }

  SDL_AudioSpec format{};

  // Copies up to `size` bytes of the sound into `out`; 0 at its end, or once the file can no
  // longer be read or decoded, which ends the sound there.
  std::size_t read(Uint8* out, std::size_t size) {
    while (memory_left_ == 0 && file_left_ > 0) {
      if (!decode_piece()) file_left_ = 0;
    }
    const std::size_t n = std::min(size, memory_left_);
    std::memcpy(out, memory_, n);
    memory_ += n;
    memory_left_ -= n;
    return n;
  }
  bool done() const { return memory_left_ == 0 && file_left_ <= 0; }

  // The whole file decoded by SDL.
  bool decode(std::vector<unsigned char> file) {
    Uint32 length = 0;
    if (sdl_.LoadWAV_RW(sdl_.RWFromConstMem(file.data(), static_cast<int>(file.size())), 1, &format,
                        &decoded_, &length) == nullptr) {
      decoded_ = nullptr;
      return false;
    }
    memory_ = decoded_;
    memory_left_ = length;
    return true;
  }

  // Samples read from the file as they play, in pieces of whole blocks, each decoded by SDL as
  // a small WAV of its own: the file's format chunk and the piece. Blocks of every format SDL
  // reads (integer and float PCM, A-law, mu-law, IMA and MS ADPCM) decode on their own, so the
  // pieces give the sound that decoding the whole file would. Takes `fd` on success.
  bool stream(int fd, std::int64_t file_size) {
    const std::optional<Chunks> chunks = find_chunks(fd, file_size);
    if (!chunks) return false;
    fd_ = fd;
    file_at_ = chunks->data_offset;
    file_left_ = std::min(chunks->data_size, file_size - chunks->data_offset);
    piece_bytes_ = std::max<std::size_t>(chunks->block_bytes,
                                         chunk_bytes / chunks->block_bytes * chunks->block_bytes);
    piece_.assign(riff_header_bytes, 0);
    std::memcpy(piece_.data(), "RIFF\0\0\0\0WAVE", riff_header_bytes);
    piece_.insert(piece_.end(), chunks->format.begin(), chunks->format.end());
    piece_.insert(piece_.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
    header_bytes_ = piece_.size();
    if (file_left_ > 0 && decode_piece()) return true;
    fd_ = -1;
    return false;
  }

  void hold(std::vector<Uint8> samples) {
    samples_ = std::move(samples);
    memory_ = samples_.data();
    memory_left_ = samples_.size();
  }

 private:
  static constexpr std::size_t riff_header_bytes = 12;

  // Reads and decodes the next piece of the file; false at the end of the samples or when the
  // piece cannot be read or decoded. The first piece sets the format, and a later one that
  // decodes to another format ends the sound.
  bool decode_piece() {
    if (decoded_ != nullptr) sdl_.FreeWAV(decoded_);
    decoded_ = nullptr;
    memory_left_ = 0;
    if (file_left_ <= 0) return false;
    // The rest of the samples goes as a last piece, as SDL would find it in the whole file.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(file_left_, static_cast<std::int64_t>(piece_bytes_)));
    piece_.resize(header_bytes_ + wanted);
    const std::size_t got = read_at(fd_, piece_.data() + header_bytes_, wanted, file_at_);
    file_at_ += static_cast<std::int64_t>(got);
    file_left_ = got < wanted ? 0 : file_left_ - static_cast<std::int64_t>(got);
    if (got == 0) return false;
    piece_.resize(header_bytes_ + got);
    put_little_endian32(piece_.data() + 4, piece_.size() - 8);
    put_little_endian32(piece_.data() + header_bytes_ - 4, got);
    SDL_AudioSpec piece_format{};
    Uint32 length = 0;
    if (sdl_.LoadWAV_RW(sdl_.RWFromConstMem(piece_.data(), static_cast<int>(piece_.size())), 1,
                        &piece_format, &decoded_, &length) == nullptr) {
      decoded_ = nullptr;
      return false;
    }
    if (format.freq == 0) {
      format = piece_format;
    } else if (piece_format.freq != format.freq || piece_format.format != format.format ||
               piece_format.channels != format.channels) {
      return false;
    }
    memory_ = decoded_;
    memory_left_ = length;
    return true;
  }

  const Sdl& sdl_;
  Uint8* decoded_ = nullptr;  // owned by SDL, released with SDL_FreeWAV
  std::vector<Uint8> samples_;
  const Uint8* memory_ = nullptr;
  std::size_t memory_left_ = 0;
  // Streaming: the file, where its next samples are and how many are left, and the small WAV
  // the next piece is decoded from (its header, then the piece).
  int fd_ = -1;
  std::int64_t file_at_ = 0;
  std::int64_t file_left_ = 0;
  std::size_t piece_bytes_ = 0;
  std::size_t header_bytes_ = 0;
  std::vector<unsigned char> piece_;
};

// The sound of a file, or none when the file cannot be played: not a regular file, not a WAV
// SDL knows, no whole frame of sound, or a rate no device should be opened for.
std::unique_ptr<Sound> load_sound(const Sdl& functions, const std::string& name) {
  std::int64_t size = 0;
  const int fd = open_regular_file(name, size);
  if (fd < 0) return nullptr;
  auto sound = std::make_unique<Sound>(functions);
  bool loaded = false;
  if (size <= whole_file_limit) {
    std::vector<unsigned char> file(static_cast<std::size_t>(size));
    const bool whole = read_at(fd, file.data(), file.size(), 0) == file.size();
    ::close(fd);
    loaded = whole && sound->decode(std::move(file));
  } else {
    loaded = sound->stream(fd, size);
    if (!loaded) ::close(fd);
  }
  if (!loaded || frame_bytes(sound->format) == 0 || sound->done() ||
      sound->format.freq < lowest_rate || sound->format.freq > highest_rate) {
    return nullptr;
  }
  return sound;
}

std::unique_ptr<Sound> default_sound(const Sdl& functions) {
  static const std::vector<std::int16_t> signal = default_signal();
  auto sound = std::make_unique<Sound>(functions);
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
// device still paused.
void play_out(const Sdl& functions, SdlPlayer::State& state, std::uint64_t generation,
              SDL_AudioDeviceID device, Sound& sound, std::vector<Uint8>& chunk,
              std::size_t first) {
  if (functions.QueueAudio(device, chunk.data(), static_cast<Uint32>(first)) != 0) {
    qWarning("Cannot queue the sound: %s", functions.GetError());
    return;
  }
  functions.PauseAudioDevice(device, 0);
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
  std::unique_ptr<Sound> sound = load_sound(functions, request.name);
  if (sound == nullptr) {
    qWarning("Cannot play the sound file \"%s\"; sounding the default signal",
             request.display.c_str());
  }
  if (state.superseded(generation)) return;
  std::vector<Uint8> chunk(chunk_bytes);
  std::size_t first = 0;
  SDL_AudioDeviceID device = 0;
  if (sound) {
    first = sound->read(chunk.data(), chunk.size());
    device = open_device(functions, sound->format);
  }
  if (device == 0) {
    // Also reached when the device refuses the file's format: the default one may still open.
    if (state.superseded(generation)) return;
    sound = default_sound(functions);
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
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stop || state->request || state->prepare; });
      if (state->stop) break;
      request = std::move(state->request);
      state->request.reset();
      state->prepare = false;
      generation = state->generation;
    }
    if (!audio_ready) {
      functions = sdl();
      // A start that failed is tried again at the next sound.
      audio_ready = functions != nullptr && start_audio(*functions);
    }
    if (audio_ready && request) play_one(*functions, *state, generation, *request);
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
