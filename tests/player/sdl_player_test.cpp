// The SDL player, driven through SDL's disk audio driver, which writes the device's samples to a
// file in the device's format. Every test starts SDL afresh in its own folder. The sound files
// are written by libsndfile, or by hand where their bytes are the point.
#include "qt/sdl_player.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/temp_folder.h"
#include "window/default_signal.h"

namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::qt::SdlPlayer;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The fields of a hand-made WAV file's format chunk.
struct Format {
  std::uint16_t tag;  // 1 integer PCM, 3 IEEE float, 7 mu-law
  std::uint16_t channels;
  std::uint32_t rate;  // frames a second
  std::uint16_t bits;  // per sample
};

// A RIFF WAVE file with one fmt chunk and one data chunk holding `data` as it stands: the
// bytes of a hostile file are written by hand, since no library writes what it would not read.
std::string wav_file(const Format& f, const std::string& data) {
  const auto block = static_cast<std::uint16_t>(f.channels * f.bits / 8);
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, f.tag);
  put16(out, f.channels);
  put32(out, f.rate);
  put32(out, f.rate * block);
  put16(out, block);
  put16(out, f.bits);
  out += "data";
  put32(out, static_cast<std::uint32_t>(data.size()));
  return out + data;
}

constexpr Format s16_stereo{1, 2, 44100, 16};

// `frames` frames of 16-bit samples that all differ from their neighbours and from silence at
// the start, so that a shift, a dropped piece or a conversion shows.
std::string ramp16(int frames, int channels) {
  std::string out;
  for (int i = 0; i < frames * channels; ++i) {
    put16(out, static_cast<std::uint16_t>(1000 + (i * 3) % 60000));
  }
  return out;
}

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct Named {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};
constexpr Named case_name;

template <class Sample>
std::string bytes_of(const std::vector<Sample>& samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(Sample)};
}

// Checks that the output holds `sound` once, with nothing but silence (zero bytes: every sample
// type the player hands SDL is signed) before and after it.
void expect_sound_alone(const std::string& output, const std::string& sound) {
  const auto at = output.find(sound);
  ASSERT_NE(at, std::string::npos) << "the sound is not in " << output.size() << " bytes";
  EXPECT_EQ(output.find(sound, at + 1), std::string::npos) << "the sound is there twice";
  EXPECT_EQ(output.substr(0, at).find_first_not_of('\0'), std::string::npos)
      << "other sound before it";
  EXPECT_EQ(output.find_first_not_of('\0', at + sound.size()), std::string::npos)
      << "other sound after it";
}

class SdlPlayerTest : public ::testing::Test {
 protected:
  SdlPlayerTest() {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    // 1 ms a buffer, ten times faster than the sound: with 0 the driver would write silence as
    // fast as the disk takes it until the device closes.
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  ~SdlPlayerTest() override {
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_DISKAUDIODELAY");
  }

  // The disk driver writes until the device is closed, so the output is whole only then.
  static bool finishes(const SdlPlayer& player) {
    return QTest::qWaitFor([&] { return !player.playing(); }, 10000);
  }

  TempFolder folder_;
  std::filesystem::path output_ = folder_.path() / "out.raw";
};

// The sample type the device is opened with: the file's own precision.
enum class Heard { s16, s32, f32 };

// A sound file that libsndfile writes for the test.
struct Made {
  const char* name;
  int format;  // libsndfile's container | encoding
  int channels;
  int rate;  // frames a second
  Heard heard;
  bool lossy = false;  // heard as libsndfile decodes it, not as the samples written
  int frames = 3000;
};

// The samples written, in the type they are heard in. Lossless files give them back exactly:
// 8-bit ones hold multiples of 256, 24-bit ones zero low bytes. Lossy ones get a smooth wave
// their codecs follow.
template <class Sample>
std::vector<Sample> samples_for(const Made& m) {
  const int encoding = m.format & SF_FORMAT_SUBMASK;
  std::vector<Sample> out;
  for (int i = 0; i < m.frames * m.channels; ++i) {
    const int frame = i / m.channels;
    if constexpr (std::is_same_v<Sample, float>) {
      out.push_back(static_cast<float>((i * 7) % 1999 + 1) / 2048.0f * (i % 2 ? -1.0f : 1.0f));
    } else if constexpr (std::is_same_v<Sample, int>) {
      const auto u = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
      out.push_back(static_cast<int>(encoding == SF_FORMAT_PCM_24 ? u & 0xffffff00u : u));
    } else if (m.lossy) {
      out.push_back(static_cast<short>(12000 * std::sin(frame * 0.05) + 300));
    } else if (encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_S8) {
      out.push_back(static_cast<short>(((i * 7) % 251 - 125) * 256));
    } else {
      out.push_back(static_cast<short>((i * 3001) % 65521 - 32760));
    }
  }
  return out;
}

template <class Sample>
sf_count_t write_frames(SNDFILE* file, const std::vector<Sample>& samples, sf_count_t frames) {
  if constexpr (std::is_same_v<Sample, float>) return sf_writef_float(file, samples.data(), frames);
  if constexpr (std::is_same_v<Sample, int>) return sf_writef_int(file, samples.data(), frames);
  if constexpr (std::is_same_v<Sample, short>) return sf_writef_short(file, samples.data(), frames);
}

template <class Sample>
sf_count_t read_frames(SNDFILE* file, std::vector<Sample>& samples, sf_count_t frames) {
  if constexpr (std::is_same_v<Sample, float>) return sf_readf_float(file, samples.data(), frames);
  if constexpr (std::is_same_v<Sample, int>) return sf_readf_int(file, samples.data(), frames);
  if constexpr (std::is_same_v<Sample, short>) return sf_readf_short(file, samples.data(), frames);
}

// Writes the file and gives the bytes the device must get.
template <class Sample>
std::string make_file(const Made& m, const std::filesystem::path& path) {
  SF_INFO info{};
  info.format = m.format;
  info.channels = m.channels;
  info.samplerate = m.rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) ADD_FAILURE() << "libsndfile cannot write it: " << sf_strerror(nullptr);
  if (file == nullptr) return {};
  const std::vector<Sample> written = samples_for<Sample>(m);
  EXPECT_EQ(write_frames(file, written, m.frames), m.frames);
  sf_close(file);
  if (!m.lossy) return bytes_of(written);
  SF_INFO read_info{};
  file = sf_open(path.c_str(), SFM_READ, &read_info);
  if (file == nullptr) return {};
  std::vector<Sample> decoded(static_cast<std::size_t>(read_info.frames * read_info.channels));
  decoded.resize(static_cast<std::size_t>(read_frames(file, decoded, read_info.frames)) *
                 static_cast<std::size_t>(read_info.channels));
  sf_close(file);
  return bytes_of(decoded);
}

std::string make_file(const Made& m, const std::filesystem::path& path) {
  switch (m.heard) {
    case Heard::s32:
      return make_file<int>(m, path);
    case Heard::f32:
      return make_file<float>(m, path);
    default:
      return make_file<short>(m, path);
  }
}

class SdlPlayerFileTest : public SdlPlayerTest, public ::testing::WithParamInterface<Made> {};

TEST_P(SdlPlayerFileTest, PlaysTheSamplesOfTheFile) {
  const Made& m = GetParam();
  const std::string sound = make_file(m, folder_.path() / "時報.wav");
  ASSERT_FALSE(sound.empty());
  if (m.frames > 100000) {
    // A device three times faster than real time, so that a sound that ran dry between two
    // pieces would show as silence inside it.
    ::setenv("SDL_DISKAUDIODELAY", "3", 1);
  }

  SdlPlayer player;
  player.play(u"時報.wav");
  EXPECT_TRUE(player.playing());
  ASSERT_TRUE(finishes(player));

  expect_sound_alone(read_bytes(output_), sound);
}

constexpr int wav = SF_FORMAT_WAV;
constexpr int extensible = SF_FORMAT_WAVEX;
INSTANTIATE_TEST_SUITE_P(
    Files, SdlPlayerFileTest,
    ::testing::Values(
        Made{"pcm_u8_mono_8000", wav | SF_FORMAT_PCM_U8, 1, 8000, Heard::s16},
        Made{"pcm_16_stereo_44100", wav | SF_FORMAT_PCM_16, 2, 44100, Heard::s16},
        Made{"pcm_24_mono_96000", wav | SF_FORMAT_PCM_24, 1, 96000, Heard::s32},
        Made{"pcm_32_stereo_48000", wav | SF_FORMAT_PCM_32, 2, 48000, Heard::s32},
        Made{"float_mono_48000", wav | SF_FORMAT_FLOAT, 1, 48000, Heard::f32},
        Made{"double_stereo_32000", wav | SF_FORMAT_DOUBLE, 2, 32000, Heard::f32},
        Made{"mu_law_mono_8000", wav | SF_FORMAT_ULAW, 1, 8000, Heard::s16, true},
        Made{"a_law_stereo_11025", wav | SF_FORMAT_ALAW, 2, 11025, Heard::s16, true},
        Made{"ima_adpcm_mono_22050", wav | SF_FORMAT_IMA_ADPCM, 1, 22050, Heard::s16, true},
        Made{"ms_adpcm_stereo_44100", wav | SF_FORMAT_MS_ADPCM, 2, 44100, Heard::s16, true},
        Made{"extensible_pcm_16_stereo_48000", extensible | SF_FORMAT_PCM_16, 2, 48000, Heard::s16},
        Made{"extensible_pcm_24_stereo_96000", extensible | SF_FORMAT_PCM_24, 2, 96000, Heard::s32},
        Made{"extensible_float_mono_16000", extensible | SF_FORMAT_FLOAT, 1, 16000, Heard::f32},
        Made{"rf64_pcm_16_mono_44100", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 44100, Heard::s16},
        Made{"aiff_pcm_16_stereo_44100", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, Heard::s16},
        Made{"flac_16_stereo_48000", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, Heard::s16},
        Made{"vorbis_stereo_44100", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, Heard::f32, true},
        // Many pieces, read one after another as the sound plays.
        Made{"pcm_16_stereo_streamed", wav | SF_FORMAT_PCM_16, 2, 44100, Heard::s16, false, 300000},
        Made{"ms_adpcm_mono_streamed", wav | SF_FORMAT_MS_ADPCM, 1, 44100, Heard::s16, true,
             200000},
        Made{"float_stereo_streamed", wav | SF_FORMAT_FLOAT, 2, 48000, Heard::f32, false, 150000}),
    case_name);

TEST(DefaultSignal, IsATenthsOfASecondBeepThatStartsAndEndsInSilence) {
  const std::vector<std::int16_t> signal = window::default_signal();
  ASSERT_EQ(signal.size(), static_cast<std::size_t>(window::default_signal_rate * 3 / 10));

  int peak = 0, edge_peak = 0, largest_step = 0;
  const std::size_t edge = static_cast<std::size_t>(window::default_signal_rate / 1000);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const int v = std::abs(signal[i]);
    peak = std::max(peak, v);
    if (i < edge || i >= signal.size() - edge) edge_peak = std::max(edge_peak, v);
    if (i > 0) largest_step = std::max(largest_step, std::abs(signal[i] - signal[i - 1]));
  }
  EXPECT_GT(peak, 32767 / 4) << "too quiet to be heard";
  EXPECT_LT(edge_peak, peak / 10) << "starts or ends abruptly";
  EXPECT_LT(largest_step, peak / 4) << "a jump that clicks";
}

struct Unplayable {
  const char* name;
  std::u16string path;
};

class SdlPlayerUnplayableTest : public SdlPlayerTest,
                                public ::testing::WithParamInterface<Unplayable> {};

TEST_P(SdlPlayerUnplayableTest, SoundsTheDefaultSignal) {
  const std::string sound = ramp16(100, 2);
  write_bytes(folder_.path() / "good.wav", wav_file(s16_stereo, sound));
  write_bytes(folder_.path() / "text.wav", "not a sound\r\n");
  write_bytes(folder_.path() / "cut.wav", wav_file(s16_stereo, sound).substr(0, 30));
  write_bytes(folder_.path() / "empty.wav", wav_file(s16_stereo, ""));
  std::filesystem::create_directory(folder_.path() / "folder.wav");
  ASSERT_EQ(::mkfifo((folder_.path() / "pipe.wav").c_str(), 0600), 0);

  SdlPlayer player;
  player.play(GetParam().path);
  ASSERT_TRUE(finishes(player));

  expect_sound_alone(read_bytes(output_), bytes_of(window::default_signal()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SdlPlayerUnplayableTest,
    ::testing::Values(Unplayable{"missing", u"missing.wav"}, Unplayable{"empty_path", u""},
                      Unplayable{"not_a_wav", u"text.wav"}, Unplayable{"cut_short", u"cut.wav"},
                      Unplayable{"no_frames", u"empty.wav"}, Unplayable{"directory", u"folder.wav"},
                      // Opening a FIFO for reading would wait for a writer that never comes.
                      Unplayable{"fifo", u"pipe.wav"},
                      // Reading it would never end.
                      Unplayable{"device_file", u"/dev/zero"},
                      // The name ends at the NUL for the system, which would open good.wav.
                      Unplayable{"nul_inside", std::u16string(u"good.wav\0.txt", 13)}),
    case_name);

// The file with the size its data chunk claims replaced by `size`.
std::string with_data_size(std::string file, std::uint32_t size) {
  std::string field;
  put32(field, size);
  return file.replace(40, 4, field);
}

// The 16-bit sample of a G.711 mu-law byte.
std::int16_t mu_law_sample(std::uint8_t byte) {
  const int code = static_cast<std::uint8_t>(~byte);
  const int magnitude = (((code & 0x0f) << 3) + 0x84) << ((code & 0x70) >> 4);
  return static_cast<std::int16_t>((code & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

struct Hostile {
  const char* name;
  std::string file;
  std::string heard;  // what the device plays; empty: the default signal
};

std::vector<Hostile> hostile_files() {
  const std::string sound = ramp16(100, 2);
  auto header = [&](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate) {
    return wav_file(Format{tag, channels, rate, 16}, ramp16(510, 1));
  };
  // 1.5 MiB, many pieces; a prime period, so that a piece dropped, doubled or shifted anywhere
  // shows.
  std::string mu_law, mu_law_decoded;
  for (std::size_t i = 0; i < std::size_t{3} << 19; ++i) {
    mu_law += static_cast<char>(i % 251);
    put16(mu_law_decoded,
          static_cast<std::uint16_t>(mu_law_sample(static_cast<std::uint8_t>(i % 251))));
  }
  // 24-bit samples, heard as 32 bits (the low byte zero): blocks of three bytes, of which no
  // power of two holds a whole number, so a piece that cut one would shift the rest.
  std::string s24, s24_widened;
  for (std::uint32_t i = 0; i < std::uint32_t{1} << 19; ++i) {
    const std::uint32_t v = (i % 65521) * 256 + i % 251 + 1;
    const char bytes[] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                          static_cast<char>(v >> 16)};
    s24.append(bytes, 3);
    s24_widened += '\0';
    s24_widened.append(bytes, 3);
  }
  return {
      {"rate_0", header(1, 1, 0), ""},
      // A device at 1 Hz would wake once a minute, and its close wait as long.
      {"rate_1", header(1, 1, 1), ""},
      {"rate_1e9", header(1, 1, 1000000000), ""},
      {"no_channels", header(1, 0, 44100), ""},
      {"255_channels", header(1, 255, 44100), ""},
      {"unknown_format_tag", header(0x1234, 1, 44100), ""},
      {"less_than_a_frame", wav_file(s16_stereo, "\x01\x02\x03"), ""},
      {"data_size_beyond_the_file", with_data_size(wav_file(s16_stereo, sound), 0x7ffffff0), sound},
      {"data_size_not_whole_frames", wav_file(s16_stereo, sound + "\x07"), sound},
      // Decoded piece by piece; each byte gives the same sample, by the G.711 table above.
      {"long_mu_law", wav_file(Format{7, 1, 48000, 8}, mu_law), mu_law_decoded},
      {"long_24_bit", wav_file(Format{1, 1, 48000, 24}, s24), s24_widened},
  };
}

class SdlPlayerHostileTest : public SdlPlayerTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(SdlPlayerHostileTest, PlaysWhatIsThereOrTheDefaultSignal) {
  write_bytes(folder_.path() / "hostile.wav", GetParam().file);

  SdlPlayer player;
  player.play(u"hostile.wav");
  ASSERT_TRUE(finishes(player));

  const std::string& heard = GetParam().heard;
  expect_sound_alone(read_bytes(output_),
                     heard.empty() ? bytes_of(window::default_signal()) : heard);
}

INSTANTIATE_TEST_SUITE_P(Headers, SdlPlayerHostileTest, ::testing::ValuesIn(hostile_files()),
                         case_name);

TEST_F(SdlPlayerTest, StreamsAFourGigabyteFileAndGivesWayToTheNextSound) {
  // A header that gives the data chunk the largest size it can hold, over a sparse file of
  // that length: hours of silence after the ramp.
  const std::string sound = ramp16(20000, 2);
  const auto huge = folder_.path() / "huge.wav";
  write_bytes(huge, with_data_size(wav_file(s16_stereo, sound), 0xffffffff));
  std::filesystem::resize_file(huge, (std::uintmax_t{4} << 30) + 44);
  const std::string chime = ramp16(300, 2);
  write_bytes(folder_.path() / "chime.wav", wav_file(s16_stereo, chime));
  const auto first = folder_.path() / "first.raw";
  const auto second = folder_.path() / "second.raw";

  SdlPlayer player;
  ::setenv("SDL_DISKAUDIOFILE", first.c_str(), 1);
  player.play(u"huge.wav");
  // The ramp and some of the silence after it have been played.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::filesystem::exists(first) &&
               std::filesystem::file_size(first) > sound.size() + 65536;
      },
      10000));
  ::setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(finishes(player));

  EXPECT_NE(read_bytes(first).find(sound), std::string::npos);
  expect_sound_alone(read_bytes(second), chime);
}

// True while a thread of this process waits in the open of a FIFO for the other end: the disk
// driver opens its output file when a device opens, so an output FIFO that nobody reads holds
// the device's open as a hung sound server does.
bool a_thread_waits_for_a_fifo() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    if (std::getline(wchan, where) && where == "wait_for_partner") return true;
  }
  return false;
}

// Everything written into the FIFO until the player is done; opening it lets a waiting writer go.
std::string read_fifo_until_done(const std::filesystem::path& fifo, const SdlPlayer& player) {
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  std::string got;
  if (fd < 0) return got;
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // No writer (not yet, or no more) or nothing written yet.
    if (n == 0 && !player.playing()) break;
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 10);
  }
  ::close(fd);
  return got;
}

TEST_F(SdlPlayerTest, ANewSoundTakesThePlaceOfOneStuckOpeningItsDevice) {
  const std::string sound = ramp16(2000, 2);
  write_bytes(folder_.path() / "chime.wav", wav_file(s16_stereo, sound));
  const auto stuck = folder_.path() / "stuck.raw";
  ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);

  SdlPlayer player;
  ::setenv("SDL_DISKAUDIOFILE", stuck.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(QTest::qWaitFor(a_thread_waits_for_a_fifo, 10000));
  // Both calls return while the device's open is stuck; a player that waited would hang here.
  ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  player.play(u"chime.wav");
  EXPECT_TRUE(player.playing());

  // The server answers again: the stale sound is dropped, the new one plays whole.
  std::string stale;
  std::thread reader([&] { stale = read_fifo_until_done(stuck, player); });
  ASSERT_TRUE(finishes(player));
  reader.join();
  EXPECT_EQ(stale.find_first_not_of('\0'), std::string::npos) << "the stale sound was heard";
  expect_sound_alone(read_bytes(output_), sound);
}

// In a process of its own: the worker it leaves behind stays stuck until the process ends.
TEST_F(SdlPlayerTest, ItsEndDoesNotWaitForADeviceStuckOpening) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto stuck = folder_.path() / "stuck.raw";
  ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        {
          SdlPlayer player;
          ::setenv("SDL_DISKAUDIOFILE", stuck.c_str(), 1);
          player.play(u"missing.wav");
          if (!QTest::qWaitFor(a_thread_waits_for_a_fifo, 10000)) std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SdlPlayerTest, ANewStartStopsTheSoundAndPlaysFromTheBeginning) {
  // Slow the device to 10 ms a buffer, so that the first sound is still playing when the second
  // starts. The driver names its output file when a device opens, so each start gets its own.
  ::setenv("SDL_DISKAUDIODELAY", "10", 1);
  constexpr Format mono{1, 1, 44100, 16};
  const std::string sound = ramp16(20000, 1);
  write_bytes(folder_.path() / "chime.wav", wav_file(mono, sound));
  const auto first = folder_.path() / "first.raw";
  const auto second = folder_.path() / "second.raw";

  SdlPlayer player;
  ::setenv("SDL_DISKAUDIOFILE", first.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::filesystem::exists(first) && std::filesystem::file_size(first) > 0; }));
  ::setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(finishes(player));

  const std::string cut = read_bytes(first);
  EXPECT_EQ(cut.find(sound), std::string::npos) << "the first sound went on to its end";
  EXPECT_NE(cut.find(sound.substr(0, 512)), std::string::npos) << "the first sound never began";
  expect_sound_alone(read_bytes(second), sound);
}

// A cue opens the file's device ahead; the play() of the same file is heard on it, and no other
// device opens. Another file's play(), or none within the cue's two seconds, leaves the cued
// device unheard.
TEST_F(SdlPlayerTest, ACuedSoundIsHeardOnItsDeviceOnlyWhenItsFileIsPlayed) {
  struct CueCase {
    const char* name;
    const char16_t* played;  // the file played after the cue
    bool after_the_hold;     // played only once the cue's time is up
  };
  const CueCase cases[] = {
      {"the cued file", u"chime.wav", false},
      {"another file", u"other.wav", false},
      {"the cued file, too late", u"chime.wav", true},
  };
  constexpr Format mono{1, 1, 44100, 16};
  const std::string chime = ramp16(3000, 1);
  const std::string other = ramp16(3001, 1).substr(2);  // the same ramp a sample on
  write_bytes(folder_.path() / "chime.wav", wav_file(mono, chime));
  write_bytes(folder_.path() / "other.wav", wav_file(mono, other));
  for (const CueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cued = folder_.path() / (std::string(c.name) + " cued.raw");
    const auto fresh = folder_.path() / (std::string(c.name) + " fresh.raw");
    SdlPlayer player;
    player.prepare();
    ::setenv("SDL_DISKAUDIOFILE", cued.c_str(), 1);
    player.cue(u"chime.wav");
    // The disk driver makes its file when the device opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(cued); }));
    ::setenv("SDL_DISKAUDIOFILE", fresh.c_str(), 1);
    if (c.after_the_hold) QTest::qWait(2300);
    player.play(c.played);
    ASSERT_TRUE(finishes(player));
    const bool on_the_cued_device =
        std::u16string_view(c.played) == u"chime.wav" && !c.after_the_hold;
    if (on_the_cued_device) {
      expect_sound_alone(read_bytes(cued), chime);
      EXPECT_FALSE(std::filesystem::exists(fresh)) << "a second device opened";
    } else {
      EXPECT_EQ(read_bytes(cued).find_first_not_of('\0'), std::string::npos)
          << "the cued device was heard";
      expect_sound_alone(read_bytes(fresh),
                         std::u16string_view(c.played) == u"chime.wav" ? chime : other);
    }
  }
}

// Whether this process has SDL loaded, and whether its audio runs, asked without loading it.
bool sdl_loaded() {
  void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) ::dlclose(library);
  return library != nullptr;
}

bool sdl_audio_runs() {
  void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  using WasInit = std::uint32_t (*)(std::uint32_t);
  void* symbol = ::dlsym(library, "SDL_WasInit");
  WasInit was_init = nullptr;
  std::memcpy(&was_init, &symbol, sizeof was_init);
  const bool runs = was_init != nullptr && was_init(0x10) != 0;  // SDL_INIT_AUDIO
  ::dlclose(library);
  return runs;
}

// In a process of its own, since SDL stays loaded once it is.
TEST_F(SdlPlayerTest, LoadsSdlOnlyWhenPreparedAndStopsItsAudioAtTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          SdlPlayer player;
          if (sdl_loaded()) std::exit(1);
          player.prepare();
          if (!QTest::qWaitFor(sdl_audio_runs, 10000)) std::exit(2);
        }
        std::exit(sdl_audio_runs() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SdlPlayerTest, LeavesTerminationToTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SdlPlayer player;
        player.play(u"missing.wav");
        // The default signal has played, so SDL's audio has run.
        if (!QTest::qWaitFor([&] { return !player.playing(); }, 10000)) std::exit(1);
        std::raise(SIGTERM);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

struct Broken {
  const char* name;
  const char* variable;
  std::string value;
};

class SdlPlayerNoDeviceTest : public SdlPlayerTest, public ::testing::WithParamInterface<Broken> {};

// An unknown driver makes SDL's start fail; an output file that cannot be created lets SDL start
// and makes the device fail to open, as with a machine without sound.
TEST_P(SdlPlayerNoDeviceTest, StaysSilentAndTriesAgainOnTheNextPlay) {
  const std::string sound = ramp16(100, 2);
  write_bytes(folder_.path() / "chime.wav", wav_file(s16_stereo, sound));

  SdlPlayer player;
  ::setenv(GetParam().variable, GetParam().value.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(finishes(player));
  player.play(u"missing.wav");
  ASSERT_TRUE(finishes(player));

  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(finishes(player));
  expect_sound_alone(read_bytes(output_), sound);
}

INSTANTIATE_TEST_SUITE_P(Settings, SdlPlayerNoDeviceTest,
                         ::testing::Values(Broken{"unknown_driver", "SDL_AUDIODRIVER",
                                                  "no-such-driver"},
                                           Broken{"device_fails_to_open", "SDL_DISKAUDIOFILE",
                                                  "missing-folder/out.raw"}),
                         case_name);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
