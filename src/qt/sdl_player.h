// The sound of the Qt backend: sound files read by libsndfile and played through SDL2 audio.
//
// play() only hands the file's name to the player's own worker thread and returns; the worker
// opens the file, opens an audio device, streams the sound into it, a piece read and decoded at
// a time, and closes both once played out, so that a sound of any length costs bounded memory.
// A file libsndfile cannot read, or one that holds no sound, gives the default signal. Nothing
// that a file or a sound server does can hold up the window's thread: a hung server only holds
// up the worker, and a newer play() takes the place of a sound the worker has not yet got to.
//
// Each sound opens its own device and closes it once played out, because an open device, even a
// paused one, keeps SDL's audio thread waking while the program sits idle. A cue opens the
// device a moment before the sound is wanted: the file is opened, its first piece decoded and
// the device opened with SDL's audio thread held, so that the play() that follows only hands
// that piece over and lets the thread go; its first buffer is the sound's. SDL and libsndfile are
// loaded (dlopen) on first need, by prepare() or the first play(), so that a program that never
// sounds never maps SDL, libsndfile and the libraries they pull in.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "window/player.h"

namespace window::qt {

class SdlPlayer : public window::Player {
 public:
  SdlPlayer();
  // Asks the worker to stop and waits a little for it; a worker stuck in the sound server is
  // left behind rather than waited for.
  ~SdlPlayer() override;
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;

  void play(const std::u16string& path) override;
  // Loads SDL and libsndfile and starts SDL's audio on the worker, so that the first sound does
  // not pay for them.
  void prepare() override;
  // Gets the file's sound ready on a device of its own, held for two seconds for the play() of
  // the same file.
  void cue(const std::u16string& path) override;

  // True from play() until the worker has played the sound out and closed its device, or given
  // up on it.
  bool playing() const;

  struct State;

 private:
  void start_worker();

  // Shared with the worker, which outlives the player when it has to be left behind.
  std::shared_ptr<State> state_;
  std::thread worker_;  // started by the first play() or prepare()
};

}  // namespace window::qt
