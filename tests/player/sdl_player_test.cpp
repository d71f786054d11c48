// The SDL player, driven through SDL's disk audio driver, which writes the device's samples to a
// file in the device's format. Every test starts SDL afresh in its own folder.
#include "qt/sdl_player.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;
using window::qt::SdlPlayer;

struct Format {
  const char* name;
  std::uint16_t tag;  // 1 integer PCM, 3 IEEE float
  std::uint16_t channels;
  std::uint32_t rate;  // frames a second
  std::uint16_t bits;  // per sample
  char silence;        // the byte SDL fills silence with in this format
};

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A RIFF WAVE file with one fmt chunk and one data chunk holding `data` as it stands.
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

// `frames` frames of a ramp whose samples are all different from their neighbours and from
// silence at the start, so that a shift, a dropped block or a conversion shows.
std::string ramp(const Format& f, int frames) {
  std::string out;
  const int samples = frames * f.channels;
  for (int i = 0; i < samples; ++i) {
    if (f.bits == 8) {
      out += static_cast<char>(1 + i % 127);
    } else if (f.tag == 3) {
      const float v = static_cast<float>(i + 1) / static_cast<float>(samples + 1);
      char bytes[sizeof v];
      std::memcpy(bytes, &v, sizeof v);
      out.append(bytes, sizeof v);
    } else {
      put16(out, static_cast<std::uint16_t>(1000 + (i * 3) % 60000));
    }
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

std::string bytes_of(const std::vector<std::int16_t>& samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(std::int16_t)};
}

constexpr Format s16_stereo{"s16_stereo_44100", 1, 2, 44100, 16, 0};

// Checks that the output holds `sound` once, with nothing but silence before and after it.
void expect_sound_alone(const std::string& output, const std::string& sound, char silence) {
  const auto at = output.find(sound);
  ASSERT_NE(at, std::string::npos) << "the sound is not in " << output.size() << " bytes";
  EXPECT_EQ(output.find(sound, at + 1), std::string::npos) << "the sound is there twice";
  EXPECT_EQ(output.substr(0, at).find_first_not_of(silence), std::string::npos)
      << "other sound before it";
  EXPECT_EQ(output.find_first_not_of(silence, at + sound.size()), std::string::npos)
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

class SdlPlayerFormatTest : public SdlPlayerTest, public ::testing::WithParamInterface<Format> {};

TEST_P(SdlPlayerFormatTest, WritesTheSamplesOfTheFile) {
  const Format& f = GetParam();
  const std::string sound = ramp(f, 3000);
  write_bytes(folder_.path() / "時報.wav", wav_file(f, sound));

  SdlPlayer player;
  player.play(u"時報.wav");
  EXPECT_TRUE(player.playing());
  ASSERT_TRUE(finishes(player));

  expect_sound_alone(read_bytes(output_), sound, f.silence);
}

INSTANTIATE_TEST_SUITE_P(Formats, SdlPlayerFormatTest,
                         ::testing::Values(s16_stereo,
                                           Format{"u8_mono_8000", 1, 1, 8000, 8, '\x80'},
                                           Format{"f32_mono_48000", 3, 1, 48000, 32, 0}),
                         case_name);

TEST(DefaultSignal, IsATenthsOfASecondBeepThatStartsAndEndsInSilence) {
  const std::vector<std::int16_t> signal = window::qt::default_signal();
  ASSERT_EQ(signal.size(), static_cast<std::size_t>(window::qt::default_signal_rate * 3 / 10));

  int peak = 0, edge_peak = 0, largest_step = 0;
  const std::size_t edge = static_cast<std::size_t>(window::qt::default_signal_rate / 1000);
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
  const std::string sound = ramp(s16_stereo, 100);
  write_bytes(folder_.path() / "good.wav", wav_file(s16_stereo, sound));
  write_bytes(folder_.path() / "text.wav", "not a sound\r\n");
  write_bytes(folder_.path() / "cut.wav", wav_file(s16_stereo, sound).substr(0, 30));
  write_bytes(folder_.path() / "empty.wav", wav_file(s16_stereo, ""));
  std::filesystem::create_directory(folder_.path() / "folder.wav");
  ASSERT_EQ(::mkfifo((folder_.path() / "pipe.wav").c_str(), 0600), 0);

  SdlPlayer player;
  player.play(GetParam().path);
  ASSERT_TRUE(finishes(player));

  expect_sound_alone(read_bytes(output_), bytes_of(window::qt::default_signal()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SdlPlayerUnplayableTest,
    ::testing::Values(Unplayable{"missing", u"missing.wav"}, Unplayable{"empty_path", u""},
                      Unplayable{"not_a_wav", u"text.wav"}, Unplayable{"cut_short", u"cut.wav"},
                      Unplayable{"no_frames", u"empty.wav"}, Unplayable{"directory", u"folder.wav"},
                      // Opening a FIFO for reading would wait for a writer that never comes.
                      Unplayable{"fifo", u"pipe.wav"},
                      // The name ends at the NUL for the system, which would open good.wav.
                      Unplayable{"nul_inside", std::u16string(u"good.wav\0.txt", 13)}),
    case_name);

TEST_F(SdlPlayerTest, ANewStartStopsTheSoundAndPlaysFromTheBeginning) {
  // Slow the device to 10 ms a buffer, so that the first sound is still playing when the second
  // starts. The driver names its output file when a device opens, so each start gets its own.
  ::setenv("SDL_DISKAUDIODELAY", "10", 1);
  constexpr Format mono{"s16_mono_44100", 1, 1, 44100, 16, 0};
  const std::string sound = ramp(mono, 20000);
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
  expect_sound_alone(read_bytes(second), sound, 0);
}

TEST_F(SdlPlayerTest, StartsSdlOnFirstPlayAndStopsItOnDestruction) {
  write_bytes(folder_.path() / "chime.wav", wav_file(s16_stereo, ramp(s16_stereo, 100)));
  {
    SdlPlayer player;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    player.play(u"chime.wav");
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  EXPECT_EQ(SDL_WasInit(0), 0u) << "a subsystem is left running";
}

TEST_F(SdlPlayerTest, LeavesTerminationToTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SdlPlayer player;
        player.play(u"missing.wav");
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
  const std::string sound = ramp(s16_stereo, 100);
  write_bytes(folder_.path() / "chime.wav", wav_file(s16_stereo, sound));

  SdlPlayer player;
  ::setenv(GetParam().variable, GetParam().value.c_str(), 1);
  player.play(u"chime.wav");
  EXPECT_FALSE(player.playing());
  player.play(u"missing.wav");
  EXPECT_FALSE(player.playing());

  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  player.play(u"chime.wav");
  ASSERT_TRUE(finishes(player));
  expect_sound_alone(read_bytes(output_), sound, 0);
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
