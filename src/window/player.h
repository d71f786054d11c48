// Asynchronous playback of a WAV file by path: play() starts the sound and returns at once.
#pragma once

#include <string>

namespace window {

class Player {
 public:
  virtual ~Player() = default;
  // Starts the file from its beginning, stopping a sound that is still playing. A file that
  // cannot be played gives a short default signal instead; with no audio device it is silent.
  virtual void play(const std::u16string& path) = 0;
  // Called when the plan is armed, so that a player with a costly first start can pay for it
  // before the first signal rather than at it. Returns at once.
  virtual void prepare() {}
  // A sound of this file may be asked for within the next two seconds: the player gets it ready
  // to start the moment play() asks for it, and lets it go unheard when no play() of the same
  // file comes in that time. Returns at once.
  virtual void cue(const std::u16string& path) { (void)path; }
};

}  // namespace window
