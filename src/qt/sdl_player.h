// The sound of the Qt backend: WAV files played through SDL2 audio. Each sound opens its own
// audio device and closes it once the sound has been played out, because an open device, even a
// paused one, keeps SDL's audio thread waking while the program sits idle.
#pragma once

#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

#include "window/player.h"

namespace window::qt {

class SdlPlayer : public window::Player {
 public:
  SdlPlayer();
  ~SdlPlayer() override;
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;

  // Runs on the thread of the Qt event loop, which drives the timer that closes the device.
  void play(const std::u16string& path) override;

  bool playing() const;

 private:
  bool init_audio();
  void arm_drain_check(std::uint32_t queued_bytes);
  void check_drain();
  void close_device();

  bool audio_ready_ = false;
  std::uint32_t device_ = 0;            // the SDL audio device id; 0 while no device is open
  std::uint64_t bytes_per_second_ = 0;  // of the sound on the device, as it was queued
  std::uint32_t last_queued_ = 0;       // bytes still queued at the latest check
  QTimer drain_timer_;
};

// The signal that sounds in place of a file that cannot be played: 16-bit mono samples at
// default_signal_rate frames a second.
inline constexpr int default_signal_rate = 44100;
std::vector<std::int16_t> default_signal();

}  // namespace window::qt
