#include "qt/one_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace window::qt {
namespace {

// The program's own name on the bus, as the package's metadata gives it; each folder's name is
// this followed by one element made of the folder's device and inode.
constexpr char app_id[] = "org.example.Porone";
constexpr char application_interface[] = "org.freedesktop.Application";

// The keys of org.freedesktop.Application's platform data that carry what a start was launched
// with, and the variables in which a launcher hands them to the program it starts.
constexpr char activation_token_key[] = "activation-token";
constexpr char startup_id_key[] = "desktop-startup-id";

Activation activation_of(const QVariantMap& platform_data) {
  return {platform_data.value(QLatin1String(activation_token_key)).toString(),
          platform_data.value(QLatin1String(startup_id_key)).toString()};
}

}  // namespace

void FolderApplication::Activate(const QVariantMap& platform_data) {
  if (from_this_user()) forward(activation_of(platform_data));
}

void FolderApplication::Open(const QStringList& /*uris*/, const QVariantMap& platform_data) {
  if (from_this_user()) forward(activation_of(platform_data));
}

void FolderApplication::ActivateAction(const QString& action, const QVariantList& /*parameter*/,
                                       const QVariantMap& /*platform_data*/) {
  sendErrorReply(QDBusError::NotSupported,
                 QStringLiteral("the window offers no action, and none named %1").arg(action));
}

// A session bus serves one user already; a caller of another user's, on a bus shared by mistake,
// is refused all the same.
bool FolderApplication::from_this_user() {
  if (!calledFromDBus()) return true;
  const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
  if (uid.isValid() && uid.value() == ::getuid()) return true;
  sendErrorReply(QDBusError::AccessDenied, QStringLiteral("the window answers its own user"));
  return false;
}

void FolderApplication::forward(const Activation& activation) const {
  if (come_forward) come_forward(activation);
}

FolderClaim::FolderClaim(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus), application_(std::make_unique<FolderApplication>()) {}

FolderClaim::~FolderClaim() {
  // The bus drops the name with the connection too; giving it back at once lets a start that
  // follows an END on its heels claim the folder at its first try.
  if (owned_) {
    bus_.interface()->unregisterService(service_);
    bus_.unregisterObject(path_);
  }
}

void FolderClaim::on_come_forward(std::function<void(const Activation&)> come_forward) {
  application_->come_forward = std::move(come_forward);
}

FolderClaim::Outcome FolderClaim::claim(const std::filesystem::path& folder, int wait_ms) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    why_unguarded_ = QStringLiteral("the folder cannot be looked at (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return Outcome::unguarded;
  }
  if (!bus_.isConnected()) {
    why_unguarded_ =
        QStringLiteral("no session bus could be reached (%1)").arg(bus_.lastError().message());
    return Outcome::unguarded;
  }
  // An element of a bus name may not begin with a digit; of an object path, hold no dot.
  const QString element =
      QStringLiteral("folder_%1_%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
  service_ = QLatin1String(app_id) + QLatin1Char('.') + element;
  path_ = QLatin1Char('/') + QString(QLatin1String(app_id)).replace(QLatin1Char('.'), '/') +
          QLatin1Char('/') + element;
  // The object stands before the name is taken, so that a start that finds the name owned always
  // finds someone to answer it.
  if (!bus_.registerObject(path_, application_.get(), QDBusConnection::ExportAllSlots)) {
    why_unguarded_ = QStringLiteral("the window's object could not be offered on the bus (%1)")
                         .arg(bus_.lastError().message());
    return Outcome::unguarded;
  }
  const Outcome outcome = ask_to_come_forward(wait_ms);
  if (outcome != Outcome::claimed) bus_.unregisterObject(path_);
  return outcome;
}

FolderClaim::Outcome FolderClaim::ask_to_come_forward(int wait_ms) {
  const QDeadlineTimer deadline(wait_ms);
  for (;;) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
        bus_.interface()->registerService(service_, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!taken.isValid()) {
      why_unguarded_ =
          QStringLiteral("the bus would not give out a name (%1)").arg(taken.error().message());
      return Outcome::unguarded;
    }
    if (taken.value() == QDBusConnectionInterface::ServiceRegistered) {
      owned_ = true;
      return Outcome::claimed;
    }
    // Another start owns the name. Only a window of this user's is asked; another user's owner
    // on a bus shared by mistake keeps the folder from this start without being trusted.
    const QDBusReply<uint> owner = bus_.interface()->serviceUid(service_);
    if (owner.isValid() && owner.value() != ::getuid()) return Outcome::unreachable;
    if (owner.isValid()) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          service_, path_, QLatin1String(application_interface), QStringLiteral("Activate"));
      QVariantMap platform_data;
      const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
      const QString startup_id = qEnvironmentVariable("DESKTOP_STARTUP_ID");
      if (!token.isEmpty()) platform_data.insert(QLatin1String(activation_token_key), token);
      if (!startup_id.isEmpty()) platform_data.insert(QLatin1String(startup_id_key), startup_id);
      call << platform_data;
      const int left = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
      const QDBusMessage answer = bus_.call(call, QDBus::Block, left);
      if (answer.type() == QDBusMessage::ReplyMessage) return Outcome::handed_over;
      const QDBusError::ErrorType error = QDBusError(answer).type();
      // A window stopped or hung: it keeps the folder, and the user is told.
      if (error == QDBusError::NoReply || error == QDBusError::Timeout) return Outcome::unreachable;
      // Other errors are an owner that has just ended (the name is free again) or one that is
      // not a window of the program; both are tried again while the wait lasts.
    }
    if (deadline.hasExpired()) return Outcome::unreachable;
    QThread::msleep(50);
  }
}

void bring_to_front(QWidget& window, const Activation& activation) {
  // Qt's Wayland platform takes the token for the activation that follows from this variable.
  if (!activation.activation_token.isEmpty()) {
    qputenv("XDG_ACTIVATION_TOKEN", activation.activation_token.toUtf8());
  }
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace window::qt
