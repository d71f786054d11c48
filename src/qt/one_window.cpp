#include "qt/one_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace window::qt {
namespace {

// What a later start sends, and what the window answers once it has come forward.
constexpr char request[] = "come-forward\n";
constexpr char reply[] = "ok\n";

QString runtime_folder_of(const QString& given) {
  if (!given.isEmpty()) return given;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    return QString::fromLocal8Bit(runtime);
  }
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// The socket's address; false when the name does not fit in one.
bool address_of(const QByteArray& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return true;
}

int milliseconds_left(const QElapsedTimer& waited, int wait_ms) {
  return std::max(0, wait_ms - static_cast<int>(waited.elapsed()));
}

}  // namespace

// One start that asked to be answered: what it sent so far, until its line is complete.
struct FolderClaim::Caller {
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
  std::string received;
};

FolderClaim::FolderClaim(QObject* parent) : QObject(parent) {}

FolderClaim::~FolderClaim() {
  for (auto& caller : callers_) {
    delete caller->notifier;
    ::close(caller->fd);
  }
  if (listen_fd_ >= 0) {
    delete listen_notifier_;
    ::close(listen_fd_);
    ::unlink(QFile::encodeName(socket_path_).constData());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

FolderClaim::Outcome FolderClaim::claim(const std::filesystem::path& folder, int wait_ms,
                                        const QString& runtime_folder) {
  struct stat st {};
  // A folder that cannot be looked at cannot be told apart from another: it is not claimed, as
  // the program ran before there were claims.
  if (::stat(folder.c_str(), &st) != 0) return Outcome::claimed;
  const QString base =
      runtime_folder_of(runtime_folder) +
      QStringLiteral("/porone-folder-%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
  lock_path_ = base + QStringLiteral(".lock");
  socket_path_ = base + QStringLiteral(".socket");

  const QByteArray lock_name = QFile::encodeName(lock_path_);
  lock_fd_ = ::open(lock_name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // No runtime folder to keep a lock in: the claim cannot be made, and no window is kept from
  // opening for it.
  if (lock_fd_ < 0) return Outcome::claimed;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // A lock that cannot be taken for another reason than its holder claims nothing.
    if (errno != EWOULDBLOCK) return Outcome::claimed;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (ask_to_come_forward(wait_ms)) return Outcome::handed_over;
    // The first window may have ended meanwhile; then this start claims the folder itself.
    lock_fd_ = ::open(lock_name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return Outcome::unreachable;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock_fd_);
      lock_fd_ = -1;
      return Outcome::unreachable;
    }
  }

  listen();
  return Outcome::claimed;
}

void FolderClaim::listen() {
  const QByteArray name = QFile::encodeName(socket_path_);
  sockaddr_un address{};
  // A window that cannot listen still keeps the folder: a later start says it cannot reach it.
  if (!address_of(name, address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(name.constData());  // left by a window that was killed
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(name.constData(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  listen_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(listen_notifier_, &QSocketNotifier::activated, this, &FolderClaim::answer);
}

bool FolderClaim::ask_to_come_forward(int wait_ms) {
  const QByteArray name = QFile::encodeName(socket_path_);
  sockaddr_un address{};
  if (!address_of(name, address)) return false;
  QElapsedTimer waited;
  waited.start();
  // The window may hold the lock but not listen yet, while its start-up runs.
  while (waited.elapsed() < wait_ms) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      std::string answer;
      if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sizeof request - 1)) {
        pollfd wanted{fd, POLLIN, 0};
        while (answer.find('\n') == std::string::npos && answer.size() < sizeof reply &&
               ::poll(&wanted, 1, std::max(1, milliseconds_left(waited, wait_ms))) > 0) {
          char got[16];
          const ssize_t n = ::recv(fd, got, sizeof got, 0);
          if (n <= 0) break;
          answer.append(got, static_cast<std::size_t>(n));
        }
      }
      ::close(fd);
      return answer == reply;
    }
    ::close(fd);
    QThread::msleep(50);
  }
  return false;
}

void FolderClaim::answer() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, the caller stays waiting and the notifier would fire again at once:
      // the window listens again a second later instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        listen_notifier_->setEnabled(false);
        QTimer::singleShot(1000, this, [this] { listen_notifier_->setEnabled(true); });
      }
      return;
    }
    // Only a start of this user's is answered.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto caller = std::make_unique<Caller>();
    caller->fd = fd;
    caller->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    Caller* const raw = caller.get();
    connect(caller->notifier, &QSocketNotifier::activated, this, [this, raw] { hear(*raw); });
    callers_.push_back(std::move(caller));
  }
}

void FolderClaim::hear(Caller& caller) {
  char got[64];
  const ssize_t n = ::recv(caller.fd, got, sizeof got, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0) caller.received.append(got, static_cast<std::size_t>(n));
  const bool ended = n <= 0;  // the caller has gone, or the socket failed
  const bool line = caller.received.find('\n') != std::string::npos;
  if (!line && !ended && caller.received.size() < sizeof request) return;
  if (caller.received == request) {
    if (come_forward_) come_forward_();
    ::send(caller.fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
  }
  forget(caller);
}

void FolderClaim::forget(Caller& caller) {
  caller.notifier->setEnabled(false);
  caller.notifier->deleteLater();
  ::close(caller.fd);
  std::erase_if(callers_, [&](const auto& kept) { return kept.get() == &caller; });
}

void bring_to_front(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace window::qt
