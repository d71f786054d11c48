// The sound of the Qt backend: sound files read by libsndfile and played through the sound
// server's client library (libpulse; PipeWire's PulseAudio service serves it the same).
//
// A cue, a moment before the minute, starts reading the file on a thread of its own and makes a
// playback stream on the server, corked and filled with the sound's first part; play() of the
// same file then only uncorks it. The rest of the sound is read ahead as the server takes it, and
// the stream is closed once drained. With no sound to play nothing is open: no stream, no
// connection, the library's own thread asleep.
//
// The file is only ever read on its reader's thread, so a file that answers slowly or never holds
// up nothing else: when the sound's first part is not ready signal_deadline_ms after play() (or
// the file cannot be played at all), the default signal sounds in its place. A reader stuck in
// the file system is left behind; while one still waits on a file, a play() of that file sounds
// the default signal at once. The window's thread only takes the library's lock, which the
// library's thread holds just while it hands data on; with no sound server every sound is silent.
// libpulse and libsndfile are loaded (dlopen) on first need, so that a program that never sounds
// never maps them.
#pragma once

#include <memory>
#include <string>

#include "window/player.h"

namespace qt {

// How long after play() the file's first samples may take before the default signal sounds.
inline constexpr int signal_deadline_ms = 100;

class PulsePlayer : public window::Player {
 public:
  PulsePlayer();
  // Closes every stream and the connection at once; a reader stuck in a file is left behind.
  ~PulsePlayer() override;
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

  void play(const std::u16string& path) override;
  // Loads the libraries and connects to the server once, so that the first sound pays for
  // neither.
  void prepare() override;
  // Reads the file's first part and waits with it, corked on the server, for the play() of the
  // same file; let go unheard after cue_hold_ms.
  void cue(const std::u16string& path) override;

  // True while a sound is wanted or being played, until its stream is drained or given up.
  bool playing() const;
  // How many sounds have been started on the server (uncorked) since the player was made.
  int started() const;
  // How many of those were the default signal.
  int defaults_started() const;

  struct Hub;

 private:
  std::shared_ptr<Hub> hub_;  // shared with the readers, which may outlive the player
};

}  // namespace qt
