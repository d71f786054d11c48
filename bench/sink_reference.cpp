// A reference for porone_sink_recorder: sounds a tone at known wall-clock times. For each tone
// a playback stream is made corked and filled with the tone ahead of time, and at the next
// whole second (CLOCK_REALTIME) it is uncorked; the tone then reaches the sink after no more
// than the server's own path, with nothing of a program's work before it. Prints, per tone,
//   uncork <wall µs of the whole second> called_us <µs after it that the uncork was asked>
// Usage: porone_sink_reference [--tones N] [--every S]   (defaults: 20 tones, every 2 s)
#include <pulse/pulseaudio.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

pa_threaded_mainloop* loop = nullptr;

void wake(pa_context*, void*) { pa_threaded_mainloop_signal(loop, 0); }
void wake_stream(pa_stream*, void*) { pa_threaded_mainloop_signal(loop, 0); }

double wall_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  int tones = 20;
  int every = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--tones")
      tones = std::atoi(argv[i + 1]);
    else if (a == "--every")
      every = std::atoi(argv[i + 1]);
  }
  if (tones < 1 || every < 2 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: porone_sink_reference [--tones N] [--every S (at least 2)]\n");
    return 2;
  }
  loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "sink reference");
  pa_context_set_state_callback(context, wake, nullptr);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  pa_threaded_mainloop_lock(loop);
  pa_threaded_mainloop_start(loop);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      std::fprintf(stderr, "porone_sink_reference: no sound server\n");
      return 1;
    }
    pa_threaded_mainloop_wait(loop);
  }
  pa_threaded_mainloop_unlock(loop);

  constexpr unsigned rate = 44100;
  // 0.3 s of a square tone at half of full scale, loud from its first sample.
  std::vector<std::int16_t> tone(rate * 3 / 10);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 50) % 2 ? -16000 : 16000;
  const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};

  for (int k = 0; k < tones; ++k) {
    // Half a second before the whole second: make the stream and fill it.
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += every - 1;
    at.tv_nsec = 500'000'000;
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
    pa_threaded_mainloop_lock(loop);
    pa_stream* stream = pa_stream_new(context, "reference tone", &format, nullptr);
    pa_stream_set_state_callback(stream, wake_stream, nullptr);
    const auto target = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &format));
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), target, 0,
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    pa_stream_connect_playback(
        stream, nullptr, &attr,
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY), nullptr,
        nullptr);
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        std::fprintf(stderr, "porone_sink_reference: the stream failed\n");
        return 1;
      }
      pa_threaded_mainloop_wait(loop);
    }
    std::size_t bytes = pa_stream_writable_size(stream);
    if (bytes > tone.size() * sizeof(std::int16_t)) bytes = tone.size() * sizeof(std::int16_t);
    pa_stream_write(stream, tone.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(loop);

    at.tv_sec += 1;
    at.tv_nsec = 0;
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
    const double second = static_cast<double>(at.tv_sec) * 1e6;
    pa_threaded_mainloop_lock(loop);
    const double called = wall_us();
    pa_operation_unref(pa_stream_cork(stream, 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(loop);
    std::printf("uncork %.0f called_us %.0f\n", second, called - second);
    std::fflush(stdout);

    timespec rest{0, 400'000'000};
    nanosleep(&rest, nullptr);
    pa_threaded_mainloop_lock(loop);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(loop);
  }
  pa_threaded_mainloop_stop(loop);
  return 0;
}
