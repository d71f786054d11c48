#include "qt/one_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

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

}  // namespace

FolderClaim::FolderClaim(QObject* parent) : QObject(parent) {}

FolderClaim::~FolderClaim() {
  if (server_) server_->close();  // removes the socket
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

  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(socket_path_);  // left by a window that was killed
  connect(server_, &QLocalServer::newConnection, this, &FolderClaim::answer);
  // A window that cannot listen still keeps the folder: a later start says it cannot reach it.
  server_->listen(socket_path_);
  return Outcome::claimed;
}

bool FolderClaim::ask_to_come_forward(int wait_ms) {
  QElapsedTimer waited;
  waited.start();
  // The window may hold the lock but not listen yet, while its start-up runs.
  while (waited.elapsed() < wait_ms) {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(std::max(1, wait_ms - static_cast<int>(waited.elapsed())))) {
      socket.write(request);
      QByteArray answer;
      while (!answer.contains('\n') && waited.elapsed() < wait_ms &&
             (socket.bytesAvailable() > 0 ||
              socket.waitForReadyRead(std::max(1, wait_ms - static_cast<int>(waited.elapsed()))))) {
        answer += socket.readAll();
      }
      return answer == reply;
    }
    QThread::msleep(50);
  }
  return false;
}

void FolderClaim::answer() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() != request) {
        socket->disconnectFromServer();
        return;
      }
      if (come_forward_) come_forward_();
      socket->write(reply);
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

void bring_to_front(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace window::qt
