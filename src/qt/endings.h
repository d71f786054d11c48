// The endings that are not END but end the program as END does: SIGTERM, SIGINT and SIGHUP (a
// log-out, `systemctl --user stop`, `kill`, Ctrl+C or a closed terminal), and the window
// destroyed from outside (XDestroyWindow by a tool or a window manager), after which no process
// may run on and sound without a window.
//
// A signal's handler only writes its number into a pipe of the process's own; the window's
// thread reads it through a QSocketNotifier and ends there, between two events, as a click on
// END would. A signal that comes once an ending is under way ends the process at once by the
// signal's default action, however far that ending got: a second SIGTERM, or Ctrl+C twice,
// always ends the program, even when the first ending is stuck. Nothing but write(2), or
// sigaction(2) and raise(3) for the second, runs in the handler.
//
// No one may be there to answer a box at such an ending: what END would tell in a box goes to
// standard error instead (end_unattended).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

class QSocketNotifier;

namespace qt {

class Endings : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // Catches the three signals until the object goes, when their default actions come back.
  // Only one object may exist at a time. Until on_end is given, an ending quits the event loop.
  explicit Endings(QObject* parent = nullptr);
  ~Endings() override;

  // What ending runs, once, on the window's thread, however many endings arrive.
  void on_end(std::function<void()> end) { end_ = std::move(end); }
  // The window whose destruction from outside ends the program (an X11 window's id).
  void watch_window(std::uintptr_t window) { window_ = window; }

  // The native events of the window system, seen before Qt's own handling of them.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void read_signals();
  void end();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> end_;
  std::uintptr_t window_ = 0;
  bool ended_ = false;
};

class QtForm;

// Ends the window as a click on END does, for an ending that no one may be there to see: a
// write-back still owed is tried once more, and a failure goes to standard error, not to a box.
void end_unattended(QtForm& form);

}  // namespace qt
