// The claim of a folder by the window that keeps its plan (see window/one_window.h), on Linux:
// a lock on a file named after the folder's device and inode in the user's runtime folder
// ($XDG_RUNTIME_DIR), and beside it a local socket on which the window that holds the lock
// listens. A later start that finds the lock taken asks through the socket for the window to come
// to the front. The lock goes with the process, however it ends; a socket left by a killed window
// is removed by the next one that takes the lock.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "window/one_window.h"

class QSocketNotifier;

namespace window::qt {

class FolderClaim : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    claimed,      // this start keeps the folder's plan
    handed_over,  // a window of this folder came to the front; this start ends
    unreachable,  // the folder is claimed but its window did not answer; this start ends
  };

  explicit FolderClaim(QObject* parent = nullptr);
  ~FolderClaim() override;

  // Claims `folder` (the current directory by default), or asks the window that holds it to come
  // forward, trying for up to `wait_ms`. `runtime_folder` empty: $XDG_RUNTIME_DIR, or Qt's own
  // runtime folder where that is not set.
  Outcome claim(const std::filesystem::path& folder = ".",
                int wait_ms = window::first_window_wait_ms, const QString& runtime_folder = {});

  // Called, on the window's thread, when a later start asks the window to come forward.
  void on_come_forward(std::function<void()> come_forward) {
    come_forward_ = std::move(come_forward);
  }

  // The lock file's and the socket's full names, once claim() has run.
  const QString& lock_path() const { return lock_path_; }
  const QString& socket_path() const { return socket_path_; }

 private:
  struct Caller;

  bool ask_to_come_forward(int wait_ms);
  void listen();
  void answer();
  void hear(Caller& caller);
  void forget(Caller& caller);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  QSocketNotifier* listen_notifier_ = nullptr;
  std::vector<std::unique_ptr<Caller>> callers_;
  QString lock_path_;
  QString socket_path_;
  std::function<void()> come_forward_;
};

// Brings `window` to the front of the desktop, out of the task bar when it was minimised.
void bring_to_front(class QWidget& window);

}  // namespace window::qt
