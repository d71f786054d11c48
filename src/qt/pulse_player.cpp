#include "qt/pulse_player.h"

// Only the declarations of libpulse and libsndfile: the libraries themselves are opened with
// dlopen when a sound is first needed.
#include <dlfcn.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window/default_signal.h"

namespace qt {

namespace {

// The entry points of libpulse and of libsndfile the player uses, each under its name without
// the library's prefix.
// clang-format off
#define PORONE_PULSE_FUNCTIONS(X) \
  X(pa_, threaded_mainloop_new) X(pa_, threaded_mainloop_free) X(pa_, threaded_mainloop_start)    \
  X(pa_, threaded_mainloop_stop) X(pa_, threaded_mainloop_lock) X(pa_, threaded_mainloop_unlock)  \
  X(pa_, threaded_mainloop_get_api) X(pa_, context_new) X(pa_, context_set_state_callback)        \
  X(pa_, context_connect) X(pa_, context_get_state) X(pa_, context_disconnect)                    \
  X(pa_, context_unref) X(pa_, context_errno) X(pa_, stream_new) X(pa_, stream_set_state_callback) \
  X(pa_, stream_set_write_callback) X(pa_, stream_connect_playback) X(pa_, stream_get_state)      \
  X(pa_, stream_writable_size) X(pa_, stream_write) X(pa_, stream_cork) X(pa_, stream_drain)      \
  X(pa_, stream_disconnect) X(pa_, stream_unref) X(pa_, operation_unref) X(pa_, usec_to_bytes)    \
  X(pa_, strerror) X(pa_, gettimeofday) X(pa_, timeval_add)
#define PORONE_SNDFILE_FUNCTIONS(X) \
  X(sf_, open_fd) X(sf_, close) X(sf_, strerror) X(sf_, readf_short) X(sf_, readf_int)            \
  X(sf_, readf_float)
// clang-format on

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof symbol == sizeof function);
  std::memcpy(&function, &symbol, sizeof function);
  return true;
}

// A table of a library's functions, and how to find all of them in the loaded library.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments name functions, not values
#define PORONE_POINTER(prefix, name) decltype(&prefix##name) name = nullptr;
#define PORONE_RESOLVE(prefix, name) &&resolve(library, #prefix #name, name)
#define PORONE_TABLE(Table, FUNCTIONS)                                         \
  struct Table {                                                               \
    FUNCTIONS(PORONE_POINTER)                                                  \
    bool resolve_all(void* library) { return true FUNCTIONS(PORONE_RESOLVE); } \
  };
PORONE_TABLE(Pulse, PORONE_PULSE_FUNCTIONS)
PORONE_TABLE(Sndfile, PORONE_SNDFILE_FUNCTIONS)
#undef PORONE_TABLE
#undef PORONE_RESOLVE
#undef PORONE_POINTER
// NOLINTEND(bugprone-macro-parentheses)

// A library loaded once on first use, its functions resolved into `Table`; null when it cannot
// be loaded or lacks one of them. It is never unloaded.
template <class Table>
const Table* load_once(const char* file, const char* what) {
  static const std::optional<Table> loaded = [&]() -> std::optional<Table> {
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      qWarning("Cannot load %s: %s", what, ::dlerror());
      return std::nullopt;
    }
    Table functions;
    if (!functions.resolve_all(library)) {
      qWarning("The %s library lacks a function the player needs", what);
      return std::nullopt;
    }
    return functions;
  }();
  return loaded ? &*loaded : nullptr;
}

// libpulse; null when it cannot be loaded, and every sound is then silent.
const Pulse* pulse() { return load_once<Pulse>("libpulse.so.0", "libpulse"); }

// libsndfile, loaded like libpulse: linked, it and the codec libraries it pulls in would cost
// every start of the program about 3 ms and 0.8 MiB resident for a sound it may never play.
// Null when it cannot be loaded; every sound is then the default signal.
const Sndfile* sndfile() { return load_once<Sndfile>("libsndfile.so.1", "libsndfile"); }

// Sample rates and channels a stream is made for; beyond them a header is lying.
constexpr int lowest_rate = 1000;
constexpr int highest_rate = 384000;
constexpr int most_channels = 8;

// How long a cued sound waits, corked, for its play().
constexpr int cue_hold_ms = 2000;
// The reader reads a quarter of a second at a time and keeps up to a second read ahead.
constexpr int reads_a_second = 4;
constexpr int parts_ahead = 4;
// The server keeps up to this much of a playing sound ahead of the sink, as much as the reader
// keeps read ahead: a stall of the library's thread, the reader or the server shorter than that
// leaves no gap in the sound.
constexpr pa_usec_t buffer_ahead_us = 1'000'000 * parts_ahead / reads_a_second;
// The server asks for more every so much of the sound played; with early requests this is also
// the sink's latency, so that an uncorked sound is heard within about as long.
constexpr pa_usec_t request_us = 10'000;
// A stream that is not corked starts once the server holds this much of it.
constexpr pa_usec_t start_fill_us = 40'000;

// The sample type a file's sound is read in and handed to the server: 32-bit for wider integers
// (a 24-bit sample in its upper three bytes), float for floating point, 16-bit for the rest.
pa_sample_format_t sample_format(int subtype) {
  if (subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32) return PA_SAMPLE_S32NE;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) return PA_SAMPLE_FLOAT32NE;
  return PA_SAMPLE_S16NE;
}

std::size_t frame_bytes(const pa_sample_spec& sample) {
  return sample.channels * (sample.format == PA_SAMPLE_S16NE ? 2u : 4u);
}

// One sound: what its reader has read of the file (under `mutex`), and its stream on the server
// (under the library's lock).
struct Sound {
  std::string name;     // as the system spells it
  std::string display;  // UTF-8, for messages
  bool is_default = false;

  std::mutex mutex;
  std::condition_variable room;  // the reader may read on, or is no longer wanted
  pa_sample_spec sample{};
  bool known = false;    // `sample` is set and the first part is in `data`
  bool failed = false;   // the file cannot be played: `error` says why
  bool at_end = false;   // the rest of the sound is in `data`
  bool dropped = false;  // nobody wants more of it
  // Set while the reader waits on the file system.
  std::optional<std::chrono::steady_clock::time_point> in_file_since;
  std::string error;
  std::vector<std::uint8_t> data;  // read and not yet handed to the server

  pa_stream* stream = nullptr;
  pa_time_event* timer = nullptr;  // the cue's hold, or the play's deadline
  bool filled = false;             // the first part is on the server
  bool wanted = false;             // play() asked for it
  bool started = false;            // uncorked
  bool draining = false;
  PulsePlayer::Hub* hub = nullptr;
};

using SoundPtr = std::shared_ptr<Sound>;

}  // namespace

struct PulsePlayer::Hub {
  std::mutex gate;  // a reader reaches the library only through it, and only while open
  bool open = true;
  const Pulse* pa = nullptr;
  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  // Under the library's lock from here on.
  pa_context* context = nullptr;
  std::vector<SoundPtr> sounds;               // cued, wanted or playing
  std::vector<std::weak_ptr<Sound>> readers;  // sounds whose reader may still run
  std::atomic<int> started{0};
  std::atomic<int> defaults{0};

  // The library's lock, without which no thread but the library's own may touch a stream.
  void lock() const { pa->threaded_mainloop_lock(loop); }
  void unlock() const { pa->threaded_mainloop_unlock(loop); }
  bool begin();
  void connect();
  void drop_context();
  void advance(const SoundPtr& sound);
  void finish(const SoundPtr& sound);
  // Sounds the default signal in place of `instead` (when there is one), saying why.
  void start_default(const std::string& why, const SoundPtr& instead);
  bool stuck(const std::string& name);
  SoundPtr find(const Sound* sound) const {
    const auto at = std::find_if(sounds.begin(), sounds.end(),
                                 [&](const SoundPtr& s) { return s.get() == sound; });
    return at == sounds.end() ? nullptr : *at;
  }
};

namespace {

// The cue's hold is over (the sound is let go), or the play's deadline has come before the
// sound started (the default signal sounds in its place).
void on_timer(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
  auto* timed = static_cast<Sound*>(userdata);
  api->time_free(event);
  timed->timer = nullptr;
  const SoundPtr sound = timed->hub->find(timed);
  if (!sound || sound->started) return;
  if (!sound->wanted) return sound->hub->finish(sound);
  sound->hub->start_default("The sound file \"" + sound->display + "\" was not ready in time",
                            sound);
}

void set_timer(PulsePlayer::Hub& hub, Sound& sound, int ms) {
  if (sound.timer != nullptr) hub.api->time_free(sound.timer);
  timeval at{};
  hub.pa->timeval_add(hub.pa->gettimeofday(&at), static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  sound.timer = hub.api->time_new(hub.api, &at, on_timer, &sound);
}

void on_stream_event(pa_stream*, void* userdata) {
  auto* sound = static_cast<Sound*>(userdata);
  if (const SoundPtr kept = sound->hub->find(sound)) sound->hub->advance(kept);
}

void on_stream_request(pa_stream*, std::size_t, void* userdata) {
  on_stream_event(nullptr, userdata);
}

void on_drained(pa_stream*, int, void* userdata) {
  auto* sound = static_cast<Sound*>(userdata);
  if (const SoundPtr kept = sound->hub->find(sound)) sound->hub->finish(kept);
}

void on_context_event(pa_context*, void* userdata) {
  auto& hub = *static_cast<PulsePlayer::Hub*>(userdata);
  if (hub.context == nullptr) return;
  const pa_context_state_t state = hub.pa->context_get_state(hub.context);
  if (state == PA_CONTEXT_READY) {
    if (hub.sounds.empty()) hub.drop_context();  // the connection of prepare()
    for (const SoundPtr& sound : std::vector(hub.sounds)) hub.advance(sound);
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    qWarning("Cannot reach the sound server: %s",
             hub.pa->strerror(hub.pa->context_errno(hub.context)));
    for (const SoundPtr& sound : std::vector(hub.sounds)) hub.finish(sound);
    hub.drop_context();
  }
}

// Opens the file's sound for reading, or says in `error` why it cannot be played. A FIFO's open
// does not wait for a writer, its reads do.
SNDFILE* open_sound(const Sndfile* sf, const std::string& name, SF_INFO& info, std::string& error) {
  if (sf == nullptr) {
    error = "libsndfile is missing";
    return nullptr;
  }
  if (name.empty() || name.find('\0') != std::string::npos) {
    error = name.empty() ? "no file is named" : "the name holds a NUL character";
    return nullptr;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    error = "a folder, not a file";
    return nullptr;
  }
  SNDFILE* file = sf->open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    error = sf->strerror(nullptr);
  } else if (info.channels < 1 || info.channels > most_channels || info.samplerate < lowest_rate ||
             info.samplerate > highest_rate) {
    error = "channels: " + std::to_string(info.channels) +
            ", frames a second: " + std::to_string(info.samplerate) +
            ", more or less than a sound is played with";
    sf->close(file);
    file = nullptr;
  }
  return file;
}

// Reads `frames` frames of the sound into `out`: the number read.
sf_count_t read_frames(const Sndfile& sf, SNDFILE* file, const pa_sample_spec& sample,
                       std::vector<std::uint8_t>& out, sf_count_t frames) {
  out.resize(static_cast<std::size_t>(frames) * frame_bytes(sample));
  // The buffer is byte storage, into which libsndfile writes samples of the stream's type.
  switch (sample.format) {
    case PA_SAMPLE_S32NE:
      return sf.readf_int(file, reinterpret_cast<int*>(out.data()), frames);
    case PA_SAMPLE_FLOAT32NE:
      return sf.readf_float(file, reinterpret_cast<float*>(out.data()), frames);
    default:
      return sf.readf_short(file, reinterpret_cast<short*>(out.data()), frames);
  }
}

// Tells the library's side that the reader has more for the sound.
void tell(const std::shared_ptr<PulsePlayer::Hub>& hub, const SoundPtr& sound) {
  std::lock_guard gate(hub->gate);
  if (!hub->open) return;
  const std::lock_guard locked(*hub);
  hub->advance(sound);
}

// The reader's thread: opens the file, reads its sound a part at a time, up to a second ahead
// of the server, and stops when the sound is no longer wanted. Only this thread ever waits on
// the file.
void read_sound(const std::shared_ptr<PulsePlayer::Hub>& hub, const SoundPtr& sound) {
  const Sndfile* sf = sndfile();
  {
    std::lock_guard lock(sound->mutex);
    sound->in_file_since = std::chrono::steady_clock::now();
  }
  std::string error;
  SF_INFO info{};
  SNDFILE* file = open_sound(sf, sound->name, info, error);
  // The stream's format, as the header gives it (and unused when the file is not open).
  const pa_sample_spec sample{sample_format(info.format & SF_FORMAT_SUBMASK),
                              static_cast<std::uint32_t>(info.samplerate),
                              static_cast<std::uint8_t>(info.channels)};
  const sf_count_t part = std::max(1, info.samplerate / reads_a_second);
  const std::size_t most_ahead = static_cast<std::size_t>(part) * parts_ahead * frame_bytes(sample);
  std::vector<std::uint8_t> buffer;
  while (file != nullptr) {
    const sf_count_t got = read_frames(*sf, file, sample, buffer, part);
    buffer.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * frame_bytes(sample));
    std::unique_lock lock(sound->mutex);
    sound->in_file_since.reset();
    if (!sound->known && got <= 0) {
      error = "it holds no sound";
      break;
    }
    sound->sample = sample;
    sound->known = true;
    sound->data.insert(sound->data.end(), buffer.begin(), buffer.end());
    sound->at_end = got < part;
    lock.unlock();
    tell(hub, sound);
    lock.lock();
    sound->room.wait(lock, [&] { return sound->dropped || sound->data.size() < most_ahead; });
    if (sound->at_end || sound->dropped) break;
    sound->in_file_since = std::chrono::steady_clock::now();
  }
  if (file != nullptr) sf->close(file);
  std::unique_lock lock(sound->mutex);
  sound->in_file_since.reset();
  if (sound->known) return;
  sound->failed = true;
  sound->error = error;
  lock.unlock();
  tell(hub, sound);
}

SoundPtr new_sound(PulsePlayer::Hub& hub, const std::u16string& path) {
  auto sound = std::make_shared<Sound>();
  const QString text = QString::fromStdU16String(path);
  sound->name = QFile::encodeName(text).toStdString();
  sound->display = text.toUtf8().toStdString();
  sound->hub = &hub;
  hub.sounds.push_back(sound);
  hub.readers.push_back(sound);
  return sound;
}

}  // namespace

bool PulsePlayer::Hub::begin() {
  if (loop != nullptr) return true;
  pa = pulse();
  if (pa == nullptr) return false;
  loop = pa->threaded_mainloop_new();
  if (loop == nullptr || pa->threaded_mainloop_start(loop) < 0) {
    qWarning("Cannot start the sound library's thread");
    if (loop != nullptr) pa->threaded_mainloop_free(loop);
    loop = nullptr;
    return false;
  }
  api = pa->threaded_mainloop_get_api(loop);
  return true;
}

void PulsePlayer::Hub::connect() {
  if (context != nullptr) return;
  context = pa->context_new(api, "porone");
  if (context == nullptr) return;
  pa->context_set_state_callback(context, on_context_event, this);
  if (pa->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    on_context_event(context, this);
  }
}

void PulsePlayer::Hub::drop_context() {
  if (context == nullptr) return;
  pa->context_set_state_callback(context, nullptr, nullptr);
  pa->context_disconnect(context);
  pa->context_unref(context);
  context = nullptr;
}

bool PulsePlayer::Hub::stuck(const std::string& name) {
  std::erase_if(readers, [](const std::weak_ptr<Sound>& reader) { return reader.expired(); });
  return std::ranges::any_of(readers, [&](const std::weak_ptr<Sound>& reader) {
    const SoundPtr sound = reader.lock();
    if (!sound || sound->name != name) return false;
    std::lock_guard lock(sound->mutex);
    return sound->dropped && sound->in_file_since &&
           std::chrono::steady_clock::now() - *sound->in_file_since >
               std::chrono::milliseconds(signal_deadline_ms);
  });
}

// Moves the sound on as far as it can go now: its stream made once its format is known, fed,
// uncorked once wanted and filled, drained once all of it is on the server.
void PulsePlayer::Hub::advance(const SoundPtr& sound) {
  std::unique_lock lock(sound->mutex);
  if (sound->dropped) return;
  if (sound->failed) {
    if (!sound->wanted) return;
    const std::string why =
        "Cannot play the sound file \"" + sound->display + "\" (" + sound->error + ")";
    lock.unlock();
    return start_default(why, sound);
  }
  if (!sound->known || context == nullptr || pa->context_get_state(context) != PA_CONTEXT_READY) {
    return;
  }
  if (sound->stream == nullptr) {
    const pa_sample_spec sample = sound->sample;
    lock.unlock();
    sound->stream = pa->stream_new(context, "signal", &sample, nullptr);
    if (sound->stream == nullptr) {
      qWarning("Cannot make a stream for the sound: %s", pa->strerror(pa->context_errno(context)));
      return finish(sound);
    }
    pa->stream_set_state_callback(sound->stream, on_stream_event, sound.get());
    pa->stream_set_write_callback(sound->stream, on_stream_request, sound.get());
    const auto bytes = [&](pa_usec_t us) {
      return static_cast<std::uint32_t>(pa->usec_to_bytes(us, &sample));
    };
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), bytes(buffer_ahead_us),
                              bytes(start_fill_us), bytes(request_us),
                              static_cast<std::uint32_t>(-1)};
    const int flags = PA_STREAM_EARLY_REQUESTS | (sound->wanted ? 0 : PA_STREAM_START_CORKED);
    if (pa->stream_connect_playback(sound->stream, nullptr, &attr,
                                    static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0) {
      qWarning("Cannot open a stream for the sound: %s", pa->strerror(pa->context_errno(context)));
      return finish(sound);
    }
    sound->started = sound->wanted;
    if (sound->started) ++(sound->is_default ? defaults : started);
    return;
  }
  if (pa->stream_get_state(sound->stream) != PA_STREAM_READY) return;
  // Before it starts the stream takes the first part, and then nothing more; once playing, what
  // the server asks for.
  std::size_t size = sound->data.size();
  if (sound->started) {
    size = std::min(size, pa->stream_writable_size(sound->stream));
  } else if (sound->filled) {
    size = 0;
  }
  if (size > 0) {
    sound->filled = true;
    pa->stream_write(sound->stream, sound->data.data(), size, nullptr, 0, PA_SEEK_RELATIVE);
    sound->data.erase(sound->data.begin(), sound->data.begin() + static_cast<std::ptrdiff_t>(size));
    sound->room.notify_all();
  }
  const bool all_given = sound->at_end && sound->data.empty();
  lock.unlock();
  if (sound->wanted && !sound->started && sound->filled) {
    pa->operation_unref(pa->stream_cork(sound->stream, 0, nullptr, nullptr));
    sound->started = true;
    ++(sound->is_default ? defaults : started);
  }
  if (sound->started && all_given && !sound->draining) {
    sound->draining = true;
    pa->operation_unref(pa->stream_drain(sound->stream, on_drained, sound.get()));
  }
}

void PulsePlayer::Hub::finish(const SoundPtr& sound) {
  {
    std::lock_guard lock(sound->mutex);
    if (sound->dropped) return;
    sound->dropped = true;
  }
  sound->room.notify_all();
  if (sound->timer != nullptr) api->time_free(sound->timer);
  sound->timer = nullptr;
  if (sound->stream != nullptr) {
    pa->stream_set_state_callback(sound->stream, nullptr, nullptr);
    pa->stream_set_write_callback(sound->stream, nullptr, nullptr);
    pa->stream_disconnect(sound->stream);
    pa->stream_unref(sound->stream);
    sound->stream = nullptr;
  }
  std::erase(sounds, sound);
  if (sounds.empty()) drop_context();
}

void PulsePlayer::Hub::start_default(const std::string& why, const SoundPtr& instead) {
  qWarning("%s; sounding the default signal", why.c_str());
  if (instead) finish(instead);
  static const std::vector<std::int16_t> signal = window::default_signal();
  auto sound = std::make_shared<Sound>();
  sound->is_default = true;
  sound->hub = this;
  sound->sample = {PA_SAMPLE_S16NE, window::default_signal_rate, 1};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(signal.data());
  sound->data.assign(bytes, bytes + signal.size() * sizeof(std::int16_t));
  sound->known = true;
  sound->at_end = true;
  sound->wanted = true;
  sounds.push_back(sound);
  connect();
  advance(sound);
}

PulsePlayer::PulsePlayer() : hub_(std::make_shared<Hub>()) {}

PulsePlayer::~PulsePlayer() {
  if (hub_->loop == nullptr) return;
  {
    std::lock_guard gate(hub_->gate);
    hub_->open = false;
  }
  {
    const std::lock_guard locked(*hub_);
    for (const SoundPtr& sound : std::vector(hub_->sounds)) hub_->finish(sound);
    hub_->drop_context();
  }
  hub_->pa->threaded_mainloop_stop(hub_->loop);
  hub_->pa->threaded_mainloop_free(hub_->loop);
  hub_->loop = nullptr;
}

void PulsePlayer::prepare() {
  if (!hub_->begin()) return;
  sndfile();
  const std::lock_guard locked(*hub_);
  hub_->connect();
}

void PulsePlayer::cue(const std::u16string& path) {
  if (!hub_->begin()) return;
  SoundPtr sound;
  {
    const std::lock_guard locked(*hub_);
    // A sound still cued and not played is let go; one playing plays on.
    for (const SoundPtr& cued : std::vector(hub_->sounds)) {
      if (!cued->wanted) hub_->finish(cued);
    }
    sound = new_sound(*hub_, path);
    // While a reader still waits on the file, its play() sounds the default signal at once.
    if (hub_->stuck(sound->name)) return hub_->finish(sound);
    set_timer(*hub_, *sound, cue_hold_ms);
    hub_->connect();
  }
  std::thread(read_sound, hub_, sound).detach();
}

void PulsePlayer::play(const std::u16string& path) {
  if (!hub_->begin()) return;
  const std::string name = QFile::encodeName(QString::fromStdU16String(path)).toStdString();
  SoundPtr sound;
  bool read = false;
  {
    const std::lock_guard locked(*hub_);
    // The cued sound of this file plays; every other sound stops.
    for (const SoundPtr& other : std::vector(hub_->sounds)) {
      if (!sound && !other->wanted && other->name == name) {
        sound = other;
      } else {
        hub_->finish(other);
      }
    }
    if (!sound) {
      if (hub_->stuck(name)) {
        const std::string display = QString::fromStdU16String(path).toStdString();
        return hub_->start_default("The sound file \"" + display + "\" is still not read", nullptr);
      }
      sound = new_sound(*hub_, path);
      read = true;
    }
    sound->wanted = true;
    set_timer(*hub_, *sound, signal_deadline_ms);
    hub_->connect();
    hub_->advance(sound);
  }
  if (read) std::thread(read_sound, hub_, sound).detach();
}

bool PulsePlayer::playing() const {
  if (hub_->loop == nullptr) return false;
  const std::lock_guard locked(*hub_);
  return std::ranges::any_of(hub_->sounds, &Sound::wanted);
}

int PulsePlayer::started() const { return hub_->started; }

int PulsePlayer::defaults_started() const { return hub_->defaults; }

}  // namespace qt
