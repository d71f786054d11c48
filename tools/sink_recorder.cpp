// Records the monitor of a sound server's sink and prints, for every onset (a sample above a
// threshold after at least 100 ms below it), the wall-clock time at which the sink played that
// sample.
//
// The time is taken from the stream's own timing, not from when the data reached us: at every
// read the stream's time (the position in the recording that the sink is playing now, which
// the library interpolates between the server's timing updates) is read beside CLOCK_REALTIME.
// Each such pair gives the wall-clock time of the recording's sample 0; the time of an onset is
// that origin, taken as the median over the reads within --window seconds either side of the
// onset, plus the onset's sample index over the rate. The reads of the first second after the
// stream began are left out: the server's first timing updates are not settled yet.
//
// Output, one line each, on stdout:
//   ready <rate>                  once the first second is over: onsets from here on are timed
//   onset <wall µs> latency_us <l> spread_us <s> reads <n> arrival_us <a>
// where <l> is the median of how long after the sink played the last sample of a read the read
// came back (the recorder's latency that was taken out), <s> the spread (largest minus smallest)
// of the middle 90 % of the origins the median was taken over, <n> their number, and <a> the
// onset dated by arrival instead: the wall-clock time at which the read that holds it came
// back, less the samples after it in that read.
//
// Usage: porone_sink_recorder [--device NAME] [--threshold N] [--quiet-ms N] [--window S]
//                             [--fragment-ms N]
// The server is the one libpulse finds (PULSE_SERVER); the device defaults to speaker.monitor.
// The fragment (default 1 ms) is what the recorder asks of the server per read. It is part of
// the measurement: a null sink renders in blocks no longer than the shortest latency any of
// its clients asks for, so a longer fragment makes every sound reach the sink later.
#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string device = "speaker.monitor";
  int threshold = 2000;
  int quiet_ms = 100;
  double window_s = 2.0;
  int fragment_ms = 1;
};

// One read: the index of the first sample after it, and the wall-clock times (µs) of the
// recording's sample 0 and of the read itself.
struct Read {
  std::int64_t end;
  double origin_us;
  double wall_us;
};

struct Recorder {
  Options options;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  unsigned rate = 0;
  std::int64_t samples = 0;        // read so far
  std::int64_t last_loud = -1;     // index of the last sample above the threshold
  std::int64_t settled_from = -1;  // the first sample index whose reads count
  bool announced = false;
  std::deque<Read> reads;            // those that a pending onset's window may still need
  std::deque<std::int64_t> pending;  // onsets whose window is not complete yet
  int status = 0;
};

double wall_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void fail(Recorder& r, const char* what) {
  std::fprintf(stderr, "porone_sink_recorder: %s: %s\n", what,
               pa_strerror(pa_context_errno(r.context)));
  r.status = 1;
  pa_threaded_mainloop_signal(r.loop, 0);
}

// Prints the onsets whose window the reads now cover, and forgets reads no onset needs.
void settle(Recorder& r) {
  const auto half = static_cast<std::int64_t>(r.options.window_s * r.rate);
  while (!r.pending.empty() && r.samples >= r.pending.front() + half) {
    const std::int64_t onset = r.pending.front();
    r.pending.pop_front();
    std::vector<double> origins;
    std::vector<double> latencies;
    // Dated by arrival: when the read that holds the onset came back, less the samples after it.
    double arrival = 0;
    for (const Read& read : r.reads) {
      if (arrival == 0 && read.end > onset) {
        arrival = read.wall_us - 1e6 * static_cast<double>(read.end - 1 - onset) / r.rate;
      }
      if (read.end < onset - half || read.end > onset + half) continue;
      origins.push_back(read.origin_us);
      // The sink played the read's last sample at origin + (end - 1) / rate.
      latencies.push_back(read.wall_us -
                          (read.origin_us + 1e6 * static_cast<double>(read.end - 1) / r.rate));
    }
    if (origins.empty()) continue;
    std::sort(origins.begin(), origins.end());
    const double origin = median(origins);
    // The spread of the middle 90 %: a stray timing update does not count.
    const std::size_t cut = origins.size() / 20;
    const double low = origins[cut];
    const double high = origins[origins.size() - 1 - cut];
    std::printf("onset %.0f latency_us %.0f spread_us %.0f reads %zu arrival_us %.0f\n",
                origin + 1e6 * static_cast<double>(onset) / r.rate, median(latencies), high - low,
                origins.size(), arrival);
    std::fflush(stdout);
  }
  const std::int64_t keep_from = (r.pending.empty() ? r.samples : r.pending.front()) - half;
  while (!r.reads.empty() && r.reads.front().end < keep_from) r.reads.pop_front();
}

void on_read(pa_stream* s, size_t, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  while (pa_stream_readable_size(s) > 0) {
    const void* bytes = nullptr;
    size_t length = 0;
    if (pa_stream_peek(s, &bytes, &length) < 0) return fail(r, "reading the stream");
    if (length == 0) break;
    const double now = wall_us();
    pa_usec_t stream_time = 0;
    const bool timed = pa_stream_get_time(s, &stream_time) == 0;
    const auto count = static_cast<std::int64_t>(length / sizeof(std::int16_t));
    const std::int64_t first = r.samples;
    if (bytes) {
      const auto* x = static_cast<const std::int16_t*>(bytes);
      const std::int64_t quiet = static_cast<std::int64_t>(r.options.quiet_ms) * r.rate / 1000;
      for (std::int64_t i = 0; i < count; ++i) {
        if (std::abs(static_cast<int>(x[i])) <= r.options.threshold) continue;
        const std::int64_t index = first + i;
        if ((r.last_loud < 0 || index - r.last_loud > quiet) && r.settled_from >= 0 &&
            index >= r.settled_from)
          r.pending.push_back(index);
        r.last_loud = index;
      }
    }
    // A hole in the recording (no data): nothing loud in it.
    r.samples += count;
    pa_stream_drop(s);
    if (timed) {
      if (r.settled_from < 0) r.settled_from = r.samples + r.rate;
      if (r.samples >= r.settled_from)
        r.reads.push_back({r.samples, now - static_cast<double>(stream_time), now});
      if (!r.announced && r.samples >= r.settled_from) {
        r.announced = true;
        std::printf("ready %u\n", r.rate);
        std::fflush(stdout);
      }
    }
    settle(r);
  }
}

void on_stream_state(pa_stream* s, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) fail(r, "the recording stream failed");
}

void on_source(pa_context* c, const pa_source_info* info, int eol, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  if (eol < 0) return fail(r, ("no source " + r.options.device).c_str());
  if (eol > 0 || !info || r.stream) return;
  // The source's own rate: no resampling between the sink and us.
  r.rate = info->sample_spec.rate;
  const pa_sample_spec format{PA_SAMPLE_S16LE, r.rate, 1};
  r.stream = pa_stream_new(c, "sink recorder", &format, nullptr);
  if (!r.stream) return fail(r, "making the stream");
  pa_stream_set_read_callback(r.stream, on_read, &r);
  pa_stream_set_state_callback(r.stream, on_stream_state, &r);
  const auto fragment = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(r.options.fragment_ms) * 1000, &format));
  const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                            fragment};
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(r.stream, r.options.device.c_str(), &attr, flags) < 0)
    fail(r, "connecting the stream");
}

void on_context_state(pa_context* c, void* data) {
  auto& r = *static_cast<Recorder*>(data);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      pa_operation_unref(
          pa_context_get_source_info_by_name(c, r.options.device.c_str(), on_source, &r));
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      fail(r, "the sound server went away");
      break;
    default:
      break;
  }
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--device")
      o.device = v;
    else if (a == "--threshold")
      o.threshold = std::atoi(v);
    else if (a == "--quiet-ms")
      o.quiet_ms = std::atoi(v);
    else if (a == "--window")
      o.window_s = std::atof(v);
    else if (a == "--fragment-ms")
      o.fragment_ms = std::atoi(v);
    else
      return false;
  }
  return o.threshold > 0 && o.quiet_ms > 0 && o.window_s > 0 && o.fragment_ms > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Recorder r;
  if (!parse(argc, argv, r.options)) {
    std::fprintf(stderr,
                 "usage: porone_sink_recorder [--device NAME] [--threshold N] [--quiet-ms N] "
                 "[--window S] [--fragment-ms N]\n");
    return 2;
  }
  r.loop = pa_threaded_mainloop_new();
  r.context = pa_context_new(pa_threaded_mainloop_get_api(r.loop), "sink recorder");
  pa_context_set_state_callback(r.context, on_context_state, &r);
  if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "porone_sink_recorder: no sound server: %s\n",
                 pa_strerror(pa_context_errno(r.context)));
    return 1;
  }
  pa_threaded_mainloop_lock(r.loop);
  pa_threaded_mainloop_start(r.loop);
  // Runs until the server goes or the stream fails; the bench ends it with a signal.
  while (r.status == 0) pa_threaded_mainloop_wait(r.loop);
  pa_threaded_mainloop_unlock(r.loop);
  pa_threaded_mainloop_stop(r.loop);
  return r.status;
}
