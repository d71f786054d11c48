// The sound server's player, against a sound server of the test's own: a PulseAudio daemon with
// one null sink at 44.1 kHz, mono, 16-bit, whose monitor the test records. A file of that format
// reaches the monitor sample for sample, so the recording shows what was played, whole, once,
// and when: every read of the monitor is stamped as it arrives.
#include "qt/pulse_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/wav_file.h"
#include "window/default_signal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qt::PulsePlayer;
using testing_support::TempFolder;

constexpr int rate = 44100;

// A sound server of the test's own, on a socket in a folder of its own.
class Server {
 public:
  explicit Server(const std::filesystem::path& folder) : socket_(folder / "native") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
      ::setenv("HOME", folder.c_str(), 1);
      const std::string protocol =
          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string();
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--disable-shm=yes",
               "--load=module-null-sink sink_name=speaker rate=44100 channels=1 format=s16le",
               protocol.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    address_ = "unix:" + socket_.string();
    for (int i = 0; i < 500 && !accepts(); ++i) std::this_thread::sleep_for(10ms);
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
  }
  ~Server() {
    ::unsetenv("PULSE_SERVER");
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool running() const { return accepts(); }
  // Holds the server still for a while, as a busy machine may.
  void hold(std::chrono::milliseconds how_long) const {
    ::kill(pid_, SIGSTOP);
    std::this_thread::sleep_for(how_long);
    ::kill(pid_, SIGCONT);
  }
  const std::string& address() const { return address_; }

 private:
  // The socket takes connections: its file appears when it is bound, a moment before the
  // server listens on it, and a client that comes in between is refused.
  bool accepts() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  std::filesystem::path socket_;
  std::string address_;
  pid_t pid_ = -1;
};

// Records the sink's monitor, 1 ms a read, each read stamped as it arrives.
class Recorder {
 public:
  explicit Recorder(const std::string& server) {
    const pa_sample_spec sample{PA_SAMPLE_S16LE, rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = rate / 1000 * 2;
    int error = 0;
    simple_ = pa_simple_new(server.c_str(), "test recorder", PA_STREAM_RECORD, "speaker.monitor",
                            "monitor", &sample, nullptr, &attr, &error);
    if (simple_ == nullptr) {
      error_ = pa_strerror(error);
      return;
    }
    thread_ = std::thread([this] {
      std::vector<std::int16_t> piece(rate / 1000);
      while (!stop_) {
        if (pa_simple_read(simple_, piece.data(), piece.size() * 2, nullptr) < 0) return;
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), piece.begin(), piece.end());
        stamps_.push_back({samples_.size(), now});
      }
    });
    // Until the first read the server has not started the recording.
    if (!QTest::qWaitFor([&] { return size() > 0; }, 5000)) stop_ = true;
  }
  ~Recorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simple_ != nullptr) pa_simple_free(simple_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool recording() const { return simple_ != nullptr; }
  const std::string& error() const { return error_; }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  std::vector<std::int16_t> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  // When the sink played the first sample that is not silence, by the arrival of its read.
  std::optional<Clock::time_point> onset() const {
    std::lock_guard lock(mutex_);
    std::size_t first = 0;
    while (first < samples_.size() && samples_[first] == 0) ++first;
    if (first == samples_.size()) return std::nullopt;
    for (const Stamp& stamp : stamps_) {
      if (stamp.end > first) {
        const auto after =
            std::chrono::duration<double>(static_cast<double>(stamp.end - first) / rate);
        return stamp.at - std::chrono::duration_cast<Clock::duration>(after);
      }
    }
    return std::nullopt;
  }

 private:
  struct Stamp {
    std::size_t end;
    Clock::time_point at;
  };
  pa_simple* simple_ = nullptr;
  std::string error_;  // why the recording could not be made
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<Stamp> stamps_;
};

// `frames` samples, none silent, each differing from its neighbours, so that a gap, a shift
// or a piece played twice shows; a sound of its own for each `seed`.
std::vector<std::int16_t> pattern(int frames, int seed) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    out[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(1000 + (i * 7 + seed * 131) % 20000);
  }
  return out;
}

void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  testing_support::write_bytes(path,
                               testing_support::wav_file(rate, 1, testing_support::pcm16(samples)));
}

// The monitor misses what the sink plays of a stream's first block: a sink starts a new stream
// at once by rendering again what it has already rendered ahead, which a device plays and a
// monitor, which has handed on the first rendering, drops. Up to this much of a sound's start.
constexpr std::size_t monitor_loss = rate * 3 / 2000;

// The recording as runs of sound and of silence, each sound's run with the place in `sound`
// where it begins: what a failure shows of a sound cut or doubled.
std::string runs_of(const std::vector<std::int16_t>& recording,
                    const std::vector<std::int16_t>& sound) {
  std::string runs;
  for (std::size_t i = 0, j = 0; i < recording.size(); i = j) {
    const bool loud = recording[i] != 0;
    while (j < recording.size() && (recording[j] != 0) == loud) ++j;
    runs += (loud ? " sound " : " silence ") + std::to_string(i) + "+" + std::to_string(j - i);
    if (loud) {
      const auto head = recording.begin() + static_cast<std::ptrdiff_t>(std::min(j, i + 20));
      const auto from = std::search(sound.begin(), sound.end(),
                                    recording.begin() + static_cast<std::ptrdiff_t>(i), head);
      runs += " (from " + std::to_string(from - sound.begin()) + ")";
    }
  }
  return runs;
}

// Where `sound` lies in `recording`: once, whole but for the monitor's loss, with only silence
// around it.
void expect_alone(const std::vector<std::int16_t>& recording, std::vector<std::int16_t> sound) {
  auto at =
      std::search(recording.begin(), recording.end(), sound.begin() + monitor_loss, sound.end());
  if (at != recording.end()) {
    // The whole sound where the recording holds its start.
    std::size_t lost = monitor_loss;
    while (lost > 0 && at != recording.begin() && *(at - 1) == sound[lost - 1]) {
      --at;
      --lost;
    }
    sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(lost));
  }
  ASSERT_NE(at, recording.end()) << "the sound of " << sound.size() << " samples is not whole in"
                                 << runs_of(recording, sound);
  EXPECT_TRUE(std::all_of(recording.begin(), at, [](std::int16_t s) { return s == 0; }))
      << "other sound before it";
  EXPECT_TRUE(std::all_of(at + static_cast<std::ptrdiff_t>(sound.size()), recording.end(),
                          [](std::int16_t s) { return s == 0; }))
      << "other sound after it";
}

bool heard_nothing(const std::vector<std::int16_t>& recording) {
  return std::all_of(recording.begin(), recording.end(), [](std::int16_t s) { return s == 0; });
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class PulsePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << "pulseaudio did not start";
    ASSERT_TRUE(recorder_.recording()) << recorder_.error();
    write_wav(chime_, chime_sound_);
    write_wav(other_, other_sound_);
  }

  static std::u16string path(const std::filesystem::path& p) { return p.u16string(); }
  // Waits for the player to finish, and for the sink to play out what it was given.
  static bool finishes(const PulsePlayer& player) {
    const bool done = QTest::qWaitFor([&] { return !player.playing(); }, 10000);
    std::this_thread::sleep_for(100ms);
    return done;
  }

  TempFolder folder_;
  Server server_{folder_.path()};
  Recorder recorder_{server_.address()};
  std::filesystem::path chime_ = folder_.path() / "chime.wav";
  std::filesystem::path other_ = folder_.path() / "other.wav";
  std::vector<std::int16_t> chime_sound_ = pattern(rate * 7 / 10, 1);  // longer than a read
  std::vector<std::int16_t> other_sound_ = pattern(rate / 5, 2);
};

TEST_F(PulsePlayerTest, ACuedSoundWaitsUnheardAndStartsWholeAtItsPlay) {
  PulsePlayer player;
  player.prepare();
  player.cue(path(chime_));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(heard_nothing(recorder_.samples())) << "the cue was heard";
  EXPECT_FALSE(player.playing());

  const auto asked = Clock::now();
  player.play(path(chime_));
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), chime_sound_);
  const auto onset = recorder_.onset();
  ASSERT_TRUE(onset);
  // The stream was on the server, filled: its uncork is heard at the sink's next block, a few
  // milliseconds at most; a sound read and streamed only now comes 20 ms and more later.
  EXPECT_LT(ms_between(asked, *onset), 8.0);
  EXPECT_EQ(player.started(), 1);
  EXPECT_EQ(player.defaults_started(), 0);
}

TEST_F(PulsePlayerTest, ACueNeverPlayedIsLetGoUnheard) {
  PulsePlayer player;
  player.cue(path(chime_));
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(heard_nothing(recorder_.samples()));
  EXPECT_EQ(player.started(), 0);
  // Its file still plays when asked for later, from its start.
  player.play(path(chime_));
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), chime_sound_);
}

TEST_F(PulsePlayerTest, APlayOfAnotherFileThanTheCuedOnePlaysThatFile) {
  PulsePlayer player;
  player.cue(path(chime_));
  std::this_thread::sleep_for(100ms);
  player.play(path(other_));
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), other_sound_);
  EXPECT_EQ(player.defaults_started(), 0);
}

TEST_F(PulsePlayerTest, ANewPlayStopsTheSoundAndStartsFromTheBeginning) {
  PulsePlayer player;
  player.play(path(chime_));
  std::this_thread::sleep_for(200ms);
  player.play(path(other_));
  ASSERT_TRUE(finishes(player));
  const std::vector<std::int16_t> recording = recorder_.samples();
  const auto at = std::search(recording.begin(), recording.end(),
                              other_sound_.begin() + monitor_loss, other_sound_.end());
  ASSERT_NE(at, recording.end());
  EXPECT_TRUE(std::all_of(at + static_cast<std::ptrdiff_t>(other_sound_.size() - monitor_loss),
                          recording.end(), [](std::int16_t s) { return s == 0; }))
      << "the first sound went on after the second";
  EXPECT_EQ(
      std::search(recording.begin(), recording.end(), chime_sound_.begin(), chime_sound_.end()),
      recording.end())
      << "the first sound played out whole";
}

TEST_F(PulsePlayerTest, ASoundPlaysOnWithoutAGapThroughAStall) {
  PulsePlayer player;
  player.play(path(chime_));
  std::this_thread::sleep_for(300ms);
  // A busy machine holds up the server or the player's threads for a while. Going on, the sink
  // makes up at once for the time it stood still: the server must hold more of the sound than
  // that, or a gap is heard in the middle of it.
  server_.hold(150ms);
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), chime_sound_);
}

struct Unplayable {
  const char* name;
  std::string bytes;  // the file's content; a missing file when empty
};

class PulsePlayerUnplayableTest : public PulsePlayerTest,
                                  public ::testing::WithParamInterface<Unplayable> {};

TEST_P(PulsePlayerUnplayableTest, SoundsTheDefaultSignalWholeAndAtOnce) {
  const std::filesystem::path file = folder_.path() / "bad.wav";
  if (!GetParam().bytes.empty()) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(GetParam().bytes.data(), 1, GetParam().bytes.size(), out);
    std::fclose(out);
  }
  PulsePlayer player;
  player.cue(path(file));
  std::this_thread::sleep_for(100ms);
  const auto asked = Clock::now();
  player.play(path(file));
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), window::default_signal());
  const auto onset = recorder_.onset();
  ASSERT_TRUE(onset);
  // Not after the deadline: the file's fault was known at once.
  EXPECT_LT(ms_between(asked, *onset), qt::signal_deadline_ms / 2.0);
  EXPECT_EQ(player.defaults_started(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PulsePlayerUnplayableTest,
    ::testing::Values(Unplayable{"missing", ""}, Unplayable{"not_a_sound", "hello, this is text\n"},
                      Unplayable{"header_only", std::string("RIFF\x24\0\0\0WAVE", 12)}),
    [](const auto& test) { return std::string(test.param.name); });

// A FIFO with a writer that never writes: its reads never return.
class Hung {
 public:
  explicit Hung(const std::filesystem::path& path) {
    ::mkfifo(path.c_str(), 0600);
    writer_ = ::open(path.c_str(), O_RDWR);
  }
  ~Hung() { close(); }
  void close() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }
  Hung(const Hung&) = delete;
  Hung& operator=(const Hung&) = delete;
  int fd() const { return writer_; }

 private:
  int writer_ = -1;
};

TEST_F(PulsePlayerTest, AFileThatNeverAnswersGivesTheDefaultSignalByTheDeadline) {
  const std::filesystem::path fifo = folder_.path() / "hung.wav";
  Hung hung(fifo);
  PulsePlayer player;
  player.cue(path(fifo));
  std::this_thread::sleep_for(20ms);
  auto asked = Clock::now();
  player.play(path(fifo));
  ASSERT_TRUE(finishes(player));
  expect_alone(recorder_.samples(), window::default_signal());
  auto onset = recorder_.onset();
  ASSERT_TRUE(onset);
  const double first = ms_between(asked, *onset);
  EXPECT_GE(first, qt::signal_deadline_ms * 0.9);
  EXPECT_LT(first, qt::signal_deadline_ms + 50.0);

  // A good file is not held up behind the stuck reader...
  Recorder again(server_.address());
  asked = Clock::now();
  player.play(path(chime_));
  ASSERT_TRUE(finishes(player));
  expect_alone(again.samples(), chime_sound_);
  // ...and the next signal of the stuck file sounds the default signal at once.
  Recorder third(server_.address());
  player.cue(path(fifo));
  asked = Clock::now();
  player.play(path(fifo));
  ASSERT_TRUE(finishes(player));
  expect_alone(third.samples(), window::default_signal());
  onset = third.onset();
  ASSERT_TRUE(onset);
  EXPECT_LT(ms_between(asked, *onset), qt::signal_deadline_ms / 2.0);
  EXPECT_EQ(player.defaults_started(), 2);
}

TEST_F(PulsePlayerTest, AFileThatAnswersSlowlyPlaysWhenInTimeAndTheDefaultSignalWhenNot) {
  const std::filesystem::path fifo = folder_.path() / "slow.wav";
  std::vector<char> bytes;
  {
    write_wav(other_, other_sound_);
    std::FILE* in = std::fopen(other_.c_str(), "rb");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(in);
  }
  for (const int delay_ms : {30, 300}) {
    SCOPED_TRACE(delay_ms);
    Recorder recording(server_.address());
    Hung slow(fifo);
    PulsePlayer player;
    player.play(path(fifo));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ASSERT_EQ(::write(slow.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    slow.close();
    ASSERT_TRUE(finishes(player));
    expect_alone(recording.samples(),
                 delay_ms < qt::signal_deadline_ms ? other_sound_ : window::default_signal());
    std::filesystem::remove(fifo);
  }
}

TEST_F(PulsePlayerTest, ItsEndDoesNotWaitForAReaderStuckInAFile) {
  const std::filesystem::path fifo = folder_.path() / "hung.wav";
  Hung hung(fifo);
  const auto begun = Clock::now();
  {
    PulsePlayer player;
    player.play(path(fifo));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(ms_between(begun, Clock::now()), 500.0);
}

TEST(PulsePlayerWithoutServer, StaysSilentAndReturnsAtOnce) {
  TempFolder folder;
  const std::string nowhere = "unix:" + (folder.path() / "none").string();
  ::setenv("PULSE_SERVER", nowhere.c_str(), 1);
  PulsePlayer player;
  const auto begun = Clock::now();
  player.prepare();
  player.cue(folder.path().u16string() + u"/none.wav");
  player.play(folder.path().u16string() + u"/none.wav");
  EXPECT_LT(ms_between(begun, Clock::now()), 50.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, 2000));
  EXPECT_EQ(player.started(), 0);
  ::unsetenv("PULSE_SERVER");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
