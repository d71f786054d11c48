// The sound of the Windows backend: WAV files played with PlaySoundW. The player reads the file
// itself, by its extended-length form, and hands PlaySoundW the whole file from memory, so a
// path of any length and any name the file system holds is played; the system's own loading
// by name stops at MAX_PATH and at names outside the ANSI code page.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window/player.h"

namespace win32 {

// The winmm calls the player makes and the clock by which its cues go stale, so that a test can
// see what is played and can answer as a system without a device, or with one that refuses a
// format, would.
struct SoundCalls {
  // PlaySoundW with no module handle: a sound image in memory with SND_MEMORY, or nullptr to
  // stop the sound that is playing.
  std::function<BOOL(const void* sound, DWORD flags)> play_sound;
  // waveOutOpen(WAVE_MAPPER, ..., WAVE_FORMAT_QUERY): whether a device takes the format.
  std::function<MMRESULT(const WAVEFORMATEX& format)> query_format;
  // waveOutOpen(WAVE_MAPPER, ...) for the format and waveOutClose at once: the whole path a
  // sound takes to the device is set up once.
  std::function<MMRESULT(const WAVEFORMATEX& format)> open_device;
  // Milliseconds of a clock that only goes forward (GetTickCount64).
  std::function<ULONGLONG()> steady_ms;
};

SoundCalls system_sound_calls();

// The longest sound file that is read into memory (about 25 minutes of CD-quality stereo):
// a larger one sounds the default signal, so that a wrong choice cannot exhaust the 32-bit
// program's address space.
inline constexpr std::size_t max_sound_file_bytes = std::size_t{256} << 20;

class PlaySoundPlayer : public window::Player {
 public:
  explicit PlaySoundPlayer(SoundCalls calls = system_sound_calls());
  // Stops the sound, whose image in memory goes with the player.
  ~PlaySoundPlayer() override;
  PlaySoundPlayer(const PlaySoundPlayer&) = delete;
  PlaySoundPlayer& operator=(const PlaySoundPlayer&) = delete;

  // Reads the file on the calling thread, unless a cue of the same path has read it within the
  // last two seconds; a file that is missing, unreadable, no WAV, too large or in a format no
  // device takes sounds the default signal instead.
  void play(const std::u16string& path) override;
  // On a thread of its own, asks whether a device takes the default signal's format and opens
  // and closes a device for it: the system starts its audio device for the first question and
  // sets up the rest of a sound's path at the first opening (together some 60 ms under Wine),
  // which would otherwise delay the first signal. Returns at once.
  void prepare() override;
  // Reads and checks the file now, so that a play() of the same path within two seconds only
  // hands it to PlaySoundW; the device's answer about the format, asked just before, readies the
  // sound system (under Wine with PulseAudio the sound then reaches the server about 4 ms
  // sooner than with an answer kept from an earlier signal).
  void cue(const std::u16string& path) override;

  // How long a cue is kept for a play() of its path.
  static constexpr ULONGLONG cue_ms = 2000;

 private:
  // A sound file read and checked: its image, or none when the default signal sounds instead.
  using Image = std::shared_ptr<std::string>;
  struct Cue {
    std::u16string path;
    Image sound;
    ULONGLONG at = 0;
  };

  // The device is asked about the file's format each time: an answer kept from an earlier
  // signal made the sound later, not sooner.
  Image load(const std::u16string& path);
  bool playable(std::string& image);
  // Waits for prepare()'s question, if one is out.
  void finish_prepare();
  // The cue of this path, taken while it is fresh; any other or stale cue is let go.
  std::optional<Image> take_cue(const std::u16string& path);
  void stop();
  bool start(const std::string& image);

  SoundCalls calls_;
  std::optional<Cue> cue_;
  // prepare()'s question and opening.
  std::thread preparing_;
  // The image PlaySoundW is playing from, kept until the sound has been stopped.
  Image sound_;
  bool started_ = false;  // a sound was handed to PlaySoundW and has not been stopped since
};

// The extended-length ("\\?\") form of a path, made absolute against the current directory;
// a path that names a device or a pipe rather than a file comes back empty.
std::wstring extended_path(const std::wstring& path);

}  // namespace win32
