// Starts a program and measures it from outside: the time from just before exec to the moment
// its first top-level window is mapped on the X display, then, on request, its resident memory
// a while later. The program is watched through the display's own events (a map of a window
// on the root), so the program needs no help of its own and a floor window is measured the same
// way.
//
// Usage: porone_bench_watch [--settle SECONDS] [--end] -- PROGRAM [ARGS...]
//   Prints one line: "mapped MS  pid PID  window 0xID", and with --settle, after that many
//   seconds more, "VmRSS KIB  VmHWM KIB" on the same line. With --end the program is then sent
//   SIGTERM and waited for; otherwise it is left running (its pid is printed).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long status_kib(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--settle SECONDS] [--end] -- PROGRAM [ARGS...]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double settle = -1;
  bool end = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg == "--settle" && first + 1 < argc) {
      settle = std::atof(argv[++first]);
    } else if (arg == "--end") {
      end = true;
    } else {
      return usage(argv[0]);
    }
  }
  if (first >= argc) return usage(argv[0]);

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double started = monotonic_ms();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    close(ConnectionNumber(display));
    // The program's own output must not hold the caller's pipe open after this tool ends.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      close(quiet);
    }
    execvp(argv[first], argv + first);
    std::perror(argv[first]);
    _exit(127);
  }

  // Waits for the first mapped top-level window that is not a pop-up, for at most 30 s.
  double mapped = -1;
  Window window = 0;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (mapped < 0 && monotonic_ms() - started < 30'000) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
        mapped = monotonic_ms();
        window = event.xmap.window;
        break;
      }
    }
    if (mapped >= 0) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "%s: %s ended before it showed a window\n", argv[0], argv[first]);
      return 1;
    }
    poll(&connection, 1, 100);
  }
  if (mapped < 0) {
    std::fprintf(stderr, "%s: no window of %s within 30 s\n", argv[0], argv[first]);
    kill(pid, SIGKILL);
    return 1;
  }
  std::printf("mapped %.1f  pid %d  window 0x%lx", mapped - started, static_cast<int>(pid),
              static_cast<unsigned long>(window));
  if (settle >= 0) {
    usleep(static_cast<useconds_t>(settle * 1e6));
    std::printf("  VmRSS %ld  VmHWM %ld", status_kib(pid, "VmRSS"), status_kib(pid, "VmHWM"));
  }
  std::printf("\n");
  std::fflush(stdout);
  XCloseDisplay(display);
  if (end) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return 0;
}
