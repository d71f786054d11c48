#include "qt/endings.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "events/events.h"
#include "qt/qt_form.h"

namespace qt {
namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's end that the handler writes to; -1 while no Endings exists.
volatile sig_atomic_t signal_pipe = -1;
// Set by the first signal, or by an ending of another kind once it is under way: every signal
// from then on ends the process.
volatile sig_atomic_t ending = 0;

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the handler asks for nothing to stop half-way.
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

extern "C" void on_signal(int number) {
  const int saved = errno;
  const int fd = signal_pipe;
  if (ending != 0 || fd < 0) {
    // The default action, once this handler returns: the signal stays blocked until then.
    set_handler(number, SIG_DFL);
    ::raise(number);
  } else {
    ending = 1;
    const char byte = static_cast<char>(number);
    // A full pipe already holds an ending; this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// Writes "porone: <text>" and a line end to standard error, in UTF-8.
void tell_on_standard_error(std::u16string_view text) {
  const QByteArray line = "porone: " + QStringView(text).toUtf8() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

Endings::Endings(QObject* parent) : QObject(parent) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without a pipe the signals keep their default actions: the program still ends on them,
    // only not through END.
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  ending = 0;
  signal_pipe = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &Endings::read_signals);
  for (const int number : caught) set_handler(number, on_signal);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

Endings::~Endings() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  if (pipe_[1] < 0) return;
  for (const int number : caught) set_handler(number, SIG_DFL);
  signal_pipe = -1;
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void Endings::read_signals() {
  char got[16];
  bool any = false;
  for (ssize_t n; (n = ::read(pipe_[0], got, sizeof got)) > 0;) any = true;
  if (any) end();
}

bool Endings::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
  if (window_ == 0 || type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Only the server's own report counts: one that another client sent (its top bit set) tells
  // of nothing that happened.
  if (event->response_type == XCB_DESTROY_NOTIFY) {
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (destroyed->window == window_) {
      window_ = 0;  // gone: nothing more is asked of it
      end();
    }
  }
  return false;  // Qt goes on to see every event as before
}

void Endings::end() {
  if (ended_) return;
  ended_ = true;
  ending = 1;
  if (end_) {
    end_();
  } else {
    QCoreApplication::quit();
  }
}

void end_unattended(QtForm& form) {
  form.tell_without_boxes(tell_on_standard_error);
  events::click(window::Control::Command1, form, form.shared(), form.files(), form.clock(),
                form.player());
}

}  // namespace qt
