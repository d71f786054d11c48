// The Windows player: what it hands PlaySoundW for files of every kind, at paths of any length,
// and when the system refuses a sound; then the system's own calls, with whatever device the
// machine has.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/wav_file.h"
#include "win32/play_sound_player.h"
#include "window/default_signal.h"

namespace {

using testing_support::little_endian;
using testing_support::TempFolder;
using testing_support::wav_file;
using testing_support::write_bytes;
using win32::PlaySoundPlayer;

constexpr DWORD play_flags = SND_MEMORY | SND_ASYNC | SND_NODEFAULT;

const std::string chime = wav_file(8000, 1, std::string("\x01\x00\xFF\x7F\x00\x80\x10\x00", 8));

// What the player handed to PlaySoundW, in order; a stop is a call with no sound.
struct Played {
  bool stop;
  std::string image;  // a copy, taken while the call was made
  DWORD flags;
};

struct Recorder {
  std::vector<Played> played;
  std::vector<WAVEFORMATEX> queried;
  std::vector<WAVEFORMATEX> opened;  // devices opened and closed at once
  MMRESULT format_answer = MMSYSERR_NOERROR;
  // How PlaySoundW answers for a sound other than the default signal.
  BOOL file_answer = TRUE;
  ULONGLONG ms = 0;  // the steady clock's reading

  win32::SoundCalls calls() {
    win32::SoundCalls calls;
    calls.play_sound = [this](const void* sound, DWORD flags) {
      if (!sound) {
        played.push_back({true, {}, flags});
        return TRUE;
      }
      // A RIFF image carries its length after the tag: 8 bytes more than that field says.
      const auto* bytes = static_cast<const unsigned char*>(sound);
      const std::size_t size = 8 + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 |
                                    static_cast<std::size_t>(bytes[7]) << 24);
      played.push_back({false, std::string(static_cast<const char*>(sound), size), flags});
      return played.back().image == window::default_signal_wav() ? TRUE : file_answer;
    };
    calls.query_format = [this](const WAVEFORMATEX& format) {
      queried.push_back(format);
      return format_answer;
    };
    calls.open_device = [this](const WAVEFORMATEX& format) {
      opened.push_back(format);
      return format_answer;
    };
    calls.steady_ms = [this] { return ms; };
    return calls;
  }
  // The sounds started, without the stops.
  std::vector<std::string> images() const {
    std::vector<std::string> out;
    for (const Played& p : played) {
      if (!p.stop) out.push_back(p.image);
    }
    return out;
  }
};

std::wstring full_path(const std::wstring& name) {
  wchar_t buffer[MAX_PATH * 2] = {};
  GetFullPathNameW(name.c_str(), MAX_PATH * 2, buffer, nullptr);
  return buffer;
}

// Folders below the current one, nested until the full path is at least `length` characters,
// made by the extended-length form, as Explorer makes them. They go with the object, by the same
// form: the temporary folder's own removal stops at MAX_PATH.
class DeepFolder {
 public:
  explicit DeepFolder(std::size_t length) {
    std::wstring path = full_path(L".");
    const std::wstring part(60, L'深');
    while (path.size() < length) {
      path += L"\\" + part;
      if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) return;
      made_.push_back(path);
    }
  }
  ~DeepFolder() {
    for (const std::wstring& file : files_) DeleteFileW((L"\\\\?\\" + file).c_str());
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
    }
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // The deepest folder's ordinary full path; empty when it could not be made.
  std::wstring path() const { return made_.empty() ? std::wstring() : made_.back(); }
  // Writes a file in the deepest folder, which goes with the folders; its full path.
  std::wstring write(const std::wstring& name, const std::string& bytes) {
    const std::wstring file = path() + L"\\" + name;
    if (!write_extended(file, bytes)) return {};
    files_.push_back(file);
    return file;
  }

 private:
  static bool write_extended(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
    return ok && wrote == bytes.size();
  }

  std::vector<std::wstring> made_;
  std::vector<std::wstring> files_;
};

TEST(WindowsPlayer, AWavIsPlayedFromMemoryWhateverItsPathAndNameAre) {
  TempFolder folder;
  std::filesystem::create_directory(L"音");
  write_bytes("chime.wav", chime);
  write_bytes(std::filesystem::path(L"音") / L"チャイム♪.wav", chime);  // ♪ is not in CP932
  DeepFolder deep(300);
  const std::wstring long_path = deep.write(L"chime.wav", chime);
  ASSERT_GE(long_path.size(), 300u);

  struct Case {
    const char* name;
    std::wstring path;
  };
  const Case cases[] = {
      {"a bare name in the current folder", L"chime.wav"},
      {"a name outside the ANSI code page", L"音\\チャイム♪.wav"},
      {"forward slashes", full_path(L".") + L"/音/チャイム♪.wav"},
      {"a full path of 300 characters", long_path},
      {"a relative path that reaches past MAX_PATH", long_path.substr(full_path(L".").size() + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    {
      PlaySoundPlayer player(recorder.calls());
      player.play(std::u16string(c.path.begin(), c.path.end()));
      ASSERT_EQ(recorder.played.size(), 1u);
      EXPECT_FALSE(recorder.played[0].stop);
      EXPECT_EQ(recorder.played[0].image, chime);
      EXPECT_EQ(recorder.played[0].flags, play_flags);
      ASSERT_EQ(recorder.queried.size(), 1u);
      EXPECT_EQ(recorder.queried[0].wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(recorder.queried[0].nSamplesPerSec, 8000u);
      EXPECT_EQ(recorder.queried[0].cbSize, 0);
    }
    // The player stops its sound before the image goes.
    ASSERT_EQ(recorder.played.size(), 2u);
    EXPECT_TRUE(recorder.played[1].stop);
  }
}

TEST(WindowsPlayer, WhatCannotBePlayedSoundsTheDefaultSignalInstead) {
  TempFolder folder;
  std::filesystem::create_directory("folder.wav");
  write_bytes("empty.wav", "");
  write_bytes("riff-only.wav", "RIFF");
  write_bytes("text.wav", "7:30,,\x8C\x8E,,,,,,\x96\x88\r\n");
  std::string no_data = chime.substr(0, 36);
  no_data.replace(4, 4, little_endian(28, 4));
  write_bytes("no-data.wav", no_data);
  write_bytes("no-frame.wav", wav_file(8000, 2, "\x01\x00"));  // half of one stereo frame
  std::string short_format = chime;
  short_format.replace(16, 4, little_endian(14, 4));
  write_bytes("short-format.wav", short_format);
  // Sparse: larger than the player reads, without writing that much.
  HANDLE large = CreateFileW(L"large.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(large, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(large, chime.data(), static_cast<DWORD>(chime.size()), &wrote, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(win32::max_sound_file_bytes) + 1;
  SetFilePointerEx(large, end, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(large));
  CloseHandle(large);
  const std::wstring too_long = full_path(L".") + L"\\" + std::wstring(300, L'x') + L".wav";

  const struct {
    const char* name;
    std::wstring path;
  } cases[] = {
      {"no sound file set", L""},
      {"a missing file", L"missing.wav"},
      {"a missing file at a path of over 300 characters", too_long},
      {"a folder", L"folder.wav"},
      {"an empty file", L"empty.wav"},
      {"a RIFF tag and nothing more", L"riff-only.wav"},
      {"a text file", L"text.wav"},
      {"a WAV without sound data", L"no-data.wav"},
      {"less than one frame of sound", L"no-frame.wav"},
      {"a format chunk too short for its fields", L"short-format.wav"},
      {"a file larger than the player reads", L"large.wav"},
      {"a device, not a file", L"NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    PlaySoundPlayer player(recorder.calls());
    player.play(std::u16string(c.path.begin(), c.path.end()));
    EXPECT_EQ(recorder.images(), std::vector<std::string>{window::default_signal_wav()});
    ASSERT_FALSE(recorder.played.empty());
    EXPECT_EQ(recorder.played.back().flags, play_flags);
  }
}

TEST(WindowsPlayer, TheSystemsRefusalOfASoundIsAnsweredWithTheDefaultSignal) {
  TempFolder folder;
  write_bytes("chime.wav", chime);
  const struct {
    const char* name;
    MMRESULT format_answer;
    BOOL file_answer;
    std::vector<std::string> images;
  } cases[] = {
      {"a format that no device takes", WAVERR_BADFORMAT, TRUE, {window::default_signal_wav()}},
      {"a format the system calls invalid",
       MMSYSERR_INVALPARAM,
       TRUE,
       {window::default_signal_wav()}},
      {"PlaySoundW refuses the file",
       MMSYSERR_NOERROR,
       FALSE,
       {chime, window::default_signal_wav()}},
      // Without a device nothing sounds either way; the file is not judged by that.
      {"no device to ask", MMSYSERR_NODRIVER, TRUE, {chime}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    recorder.format_answer = c.format_answer;
    recorder.file_answer = c.file_answer;
    PlaySoundPlayer player(recorder.calls());
    player.play(u"chime.wav");
    EXPECT_EQ(recorder.images(), c.images);
  }
}

TEST(WindowsPlayer, ANewSoundStopsTheOneStillPlayingBeforeItsFileIsRead) {
  TempFolder folder;
  write_bytes("a.wav", chime);
  const std::string other = wav_file(11025, 2, std::string(8, '\x20'));
  write_bytes("b.wav", other);
  Recorder recorder;
  PlaySoundPlayer player(recorder.calls());
  player.play(u"a.wav");
  player.play(u"missing.wav");
  player.play(u"b.wav");
  ASSERT_EQ(recorder.played.size(), 5u);
  EXPECT_EQ(recorder.played[0].image, chime);
  EXPECT_TRUE(recorder.played[1].stop);
  EXPECT_EQ(recorder.played[2].image, window::default_signal_wav());
  EXPECT_TRUE(recorder.played[3].stop);
  EXPECT_EQ(recorder.played[4].image, other);
}

TEST(WindowsPlayer, EachSoundsFormatIsAskedAboutAndARefusedOneSoundsTheDefaultSignal) {
  TempFolder folder;
  write_bytes("a.wav", chime);
  write_bytes("same-format.wav", wav_file(8000, 1, std::string(16, '\x20')));
  write_bytes("other-format.wav", wav_file(11025, 2, std::string(8, '\x20')));
  const struct {
    const char* name;
    MMRESULT answer;
    std::size_t queries;
    std::string sounded;  // the image of the first file's plays
  } cases[] = {
      {"a format a device takes", MMSYSERR_NOERROR, 5, chime},
      {"a format no device takes", WAVERR_BADFORMAT, 5, window::default_signal_wav()},
      // Without a device to ask, the file is tried as it is.
      {"no device to ask", MMSYSERR_NODRIVER, 5, chime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    recorder.format_answer = c.answer;
    PlaySoundPlayer player(recorder.calls());
    for (const char16_t* path :
         {u"a.wav", u"a.wav", u"same-format.wav", u"other-format.wav", u"other-format.wav"}) {
      player.play(path);
    }
    ASSERT_EQ(recorder.queried.size(), c.queries);
    EXPECT_EQ(recorder.queried.back().nChannels, 2) << "the new format is asked about";
    EXPECT_EQ(recorder.images()[1], c.sounded);
  }
}

TEST(WindowsPlayer, PrepareAsksAboutTheDefaultSignalsFormatAndPlaysNothing) {
  TempFolder folder;
  Recorder recorder;
  {
    PlaySoundPlayer player(recorder.calls());
    player.prepare();
    player.prepare();  // START again: the device is readied again, after the first question
  }  // the question is asked on a thread of its own, which the player waits for as it goes
  EXPECT_TRUE(recorder.played.empty());
  ASSERT_EQ(recorder.queried.size(), 2u);
  EXPECT_EQ(recorder.queried[0].nSamplesPerSec, static_cast<DWORD>(window::default_signal_rate));
  ASSERT_EQ(recorder.opened.size(), 2u) << "a device is opened and closed at each START";
  EXPECT_EQ(recorder.opened[0].nSamplesPerSec, static_cast<DWORD>(window::default_signal_rate));

  // A signal waits for the question to be answered before it asks its own.
  write_bytes("same-format.wav", window::default_signal_wav());
  Recorder playing;
  PlaySoundPlayer player(playing.calls());
  player.prepare();
  player.play(u"same-format.wav");
  EXPECT_EQ(playing.queried.size(), 2u);
  EXPECT_EQ(playing.images(), std::vector<std::string>{window::default_signal_wav()});
}

TEST(WindowsPlayer, ACuedFileIsPlayedWithoutBeingReadOrAskedAboutAgain) {
  TempFolder folder;
  const std::string other = wav_file(11025, 2, std::string(8, '\x20'));
  struct Case {
    const char* name;
    ULONGLONG later_ms;
    const char16_t* played;
    std::vector<std::string> images;
    std::size_t queries;
  };
  const Case cases[] = {
      {"the same path at once", 0, u"a.wav", {chime}, 1},
      {"the same path within two seconds", PlaySoundPlayer::cue_ms - 1, u"a.wav", {chime}, 1},
      // The file is read again, and is gone by then.
      {"the same path two seconds later",
       PlaySoundPlayer::cue_ms,
       u"a.wav",
       {window::default_signal_wav()},
       1},
      {"another path", 0, u"b.wav", {other}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("a.wav", chime);
    write_bytes("b.wav", other);
    Recorder recorder;
    PlaySoundPlayer player(recorder.calls());
    player.cue(u"a.wav");
    EXPECT_TRUE(recorder.played.empty()) << "a cue sounds nothing";
    EXPECT_EQ(recorder.queried.size(), 1u) << "the file was checked ahead";
    player.cue(u"a.wav");  // the tick just before the minute cues it once more
    EXPECT_EQ(recorder.queried.size(), 1u);
    ASSERT_TRUE(DeleteFileW(L"a.wav"));
    recorder.ms += c.later_ms;
    player.play(c.played);
    EXPECT_EQ(recorder.images(), c.images);
    EXPECT_EQ(recorder.queried.size(), c.queries);
  }

  // A cue is let go once another path has been played.
  write_bytes("a.wav", chime);
  write_bytes("b.wav", other);
  Recorder recorder;
  PlaySoundPlayer player(recorder.calls());
  player.cue(u"a.wav");
  player.play(u"a.wav");
  player.play(u"a.wav");  // a second row of the same minute
  player.play(u"b.wav");
  ASSERT_TRUE(DeleteFileW(L"a.wav"));
  player.play(u"a.wav");
  EXPECT_EQ(recorder.images(),
            (std::vector<std::string>{chime, chime, other, window::default_signal_wav()}));

  // Each minute's cue asks the device again, a second ahead, which readies it; the play that
  // follows asks nothing.
  write_bytes("a.wav", chime);
  Recorder minutes;
  PlaySoundPlayer third(minutes.calls());
  for (int minute = 0; minute < 2; ++minute) {
    third.cue(u"a.wav");
    third.play(u"a.wav");
    minutes.ms += 60'000;
  }
  EXPECT_EQ(minutes.queried.size(), 2u);
  EXPECT_EQ(minutes.images(), (std::vector<std::string>{chime, chime}));

  // A cued file that cannot be played sounds the default signal, as without the cue; the cue
  // readies the device for the signal's format.
  Recorder unreadable;
  PlaySoundPlayer second(unreadable.calls());
  second.cue(u"missing.wav");
  second.play(u"missing.wav");
  EXPECT_EQ(unreadable.images(), std::vector<std::string>{window::default_signal_wav()});
  ASSERT_EQ(unreadable.queried.size(), 1u);
  EXPECT_EQ(unreadable.queried[0].nSamplesPerSec, static_cast<DWORD>(window::default_signal_rate));
}

TEST(WindowsPlayer, ExtendedPathsAreFullAndKeepTheServerOfANetworkPath) {
  TempFolder folder;
  const std::wstring here = full_path(L".");
  const struct {
    const char* name;
    std::wstring path, expected;
  } cases[] = {
      {"a bare name is made full", L"a.wav", L"\\\\?\\" + here + L"\\a.wav"},
      {"slashes and dots are resolved", L"C:/x/./y/../z.wav", L"\\\\?\\C:\\x\\z.wav"},
      {"a network path keeps its server", L"\\\\server\\share\\a.wav",
       L"\\\\?\\UNC\\server\\share\\a.wav"},
      {"an extended path stays as it is", L"\\\\?\\C:\\a.wav", L"\\\\?\\C:\\a.wav"},
      {"nothing is no path", L"", L""},
      {"the device namespace holds no file", L"\\\\.\\pipe\\x", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win32::extended_path(c.path), c.expected);
  }
}

TEST(WindowsPlayer, TheSystemsOwnCallsPlayAndStopWithOrWithoutADevice) {
  TempFolder folder;
  write_bytes("chime.wav",
              wav_file(44100, 1, std::string(44100 * 2, '\0')));  // a second of silence
  // Nothing to compare with a fake here: the real winmm must take the memory images, stop
  // each one for the next, and let the player go while a sound is still playing.
  PlaySoundPlayer player;
  player.prepare();  // its question and its device are out on a thread while the sound plays
  player.play(u"chime.wav");
  player.cue(u"missing.wav");
  player.play(u"missing.wav");
  player.cue(u"chime.wav");
  player.play(u"chime.wav");
}

}  // namespace
