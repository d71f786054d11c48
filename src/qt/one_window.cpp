#include "qt/one_window.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qt {

QString folder_element(quint64 device, quint64 inode) {
  // An element of a bus name may not begin with a digit; of an object path, hold no dot.
  return QStringLiteral("folder_%1_%2").arg(device, 0, 16).arg(inode, 0, 16);
}

namespace {

// The program's own name on the bus, as the package's metadata gives it; each folder's name is
// this followed by one element made of the folder's device and inode.
constexpr char app_id[] = "org.example.Porone";
constexpr char application_interface[] = "org.freedesktop.Application";

// The keys of org.freedesktop.Application's platform data that carry what a start was launched
// with, and the variables in which a launcher hands them to the program it starts.
constexpr char activation_token_key[] = "activation-token";
constexpr char startup_id_key[] = "desktop-startup-id";

}  // namespace

void FolderApplication::Activate(const QVariantMap& platform_data) {
  if (!from_this_user() || !come_forward) return;
  come_forward({platform_data.value(QLatin1String(activation_token_key)).toString(),
                platform_data.value(QLatin1String(startup_id_key)).toString()});
}

void FolderApplication::Open(const QStringList& /*uris*/, const QVariantMap& platform_data) {
  Activate(platform_data);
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

Activation Activation::of_this_start() {
  return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

FolderClaim::Outcome FolderClaim::claim(const std::filesystem::path& folder, int wait_ms,
                                        const Activation& launched_with) {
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
  const QString element = folder_element(quint64(st.st_dev), quint64(st.st_ino));
  service_ = QLatin1String(app_id) + QLatin1Char('.') + element;
  path_ = QLatin1Char('/') + QString(service_).replace(QLatin1Char('.'), QLatin1Char('/'));
  // The object stands before the name is taken, so that a start that finds the name owned always
  // finds someone to answer it.
  if (!bus_.registerObject(path_, application_.get(), QDBusConnection::ExportAllSlots)) {
    why_unguarded_ = QStringLiteral("the window's object could not be offered on the bus (%1)")
                         .arg(bus_.lastError().message());
    return Outcome::unguarded;
  }
  const Outcome outcome = ask_to_come_forward(wait_ms, launched_with);
  if (outcome != Outcome::claimed) {
    if (owned_) bus_.interface()->unregisterService(service_);  // out of the queue for the name
    owned_ = false;
    bus_.unregisterObject(path_);
  }
  return outcome;
}

FolderClaim::Outcome FolderClaim::ask_to_come_forward(int wait_ms,
                                                      const Activation& launched_with) {
  const QDeadlineTimer deadline(wait_ms);
  QDBusConnectionInterface& bus = *bus_.interface();
  // Should the window that owns the name end meanwhile, the bus passes the name on to this start,
  // which is in the queue for it, and tells it so.
  QEventLoop wait;
  QObject::connect(&bus, &QDBusConnectionInterface::serviceRegistered, &wait,
                   [&](const QString& name) {
                     if (name == service_) wait.quit();
                   });
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
      bus.registerService(service_, QDBusConnectionInterface::QueueService,
                          QDBusConnectionInterface::DontAllowReplacement);
  if (!taken.isValid()) {
    why_unguarded_ =
        QStringLiteral("the bus would not give out a name (%1)").arg(taken.error().message());
    return Outcome::unguarded;
  }
  owned_ = true;  // the name, or a place in its queue, which is given back all the same
  const QDBusReply<QString> owner = bus.serviceOwner(service_);
  const auto ours = [&](const QDBusReply<QString>& found) {
    return found.isValid() && found.value() == bus_.baseService();
  };
  if (taken.value() == QDBusConnectionInterface::ServiceRegistered || ours(owner)) {
    return Outcome::claimed;
  }
  // The window that owns the name is asked by its own connection's name, so that the question
  // never reaches this start should the name pass to it. Only a window of this user's is asked;
  // another user's owner on a bus shared by mistake keeps the folder without being trusted.
  const QDBusReply<uint> uid = bus.serviceUid(owner.value());
  if (owner.isValid() && uid.isValid()) {
    if (uid.value() != ::getuid()) return Outcome::unreachable;
    QDBusMessage call = QDBusMessage::createMethodCall(
        owner.value(), path_, QLatin1String(application_interface), QStringLiteral("Activate"));
    QVariantMap platform_data;
    if (!launched_with.activation_token.isEmpty()) {
      platform_data.insert(QLatin1String(activation_token_key), launched_with.activation_token);
    }
    if (!launched_with.startup_id.isEmpty()) {
      platform_data.insert(QLatin1String(startup_id_key), launched_with.startup_id);
    }
    call << platform_data;
    const QDBusMessage answer = bus_.call(
        call, QDBus::Block, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    if (answer.type() == QDBusMessage::ReplyMessage) return Outcome::handed_over;
    const QDBusError::ErrorType error = QDBusError(answer).type();
    // A window stopped or hung: it keeps the folder, and the user is told.
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) return Outcome::unreachable;
  }
  // The owner has just ended, or is not a window of the program: the name may yet pass on.
  QTimer::singleShot(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())), &wait,
                     &QEventLoop::quit);
  if (!ours(bus.serviceOwner(service_))) wait.exec();
  return ours(bus.serviceOwner(service_)) ? Outcome::claimed : Outcome::unreachable;
}

quint32 startup_time(const QString& startup_id) {
  const qsizetype at = startup_id.lastIndexOf(QLatin1String("_TIME"));
  if (at < 0) return 0;
  bool number = false;
  const quint32 time = startup_id.mid(at + 5).toUInt(&number, 10);
  return number ? time : 0;
}

std::vector<QByteArray> startup_remove_pieces(const QString& startup_id) {
  // A value with a space, a quote or a backslash is quoted, with the last two escaped.
  QByteArray id = startup_id.toUtf8();
  if (id.contains(' ') || id.contains('"') || id.contains('\\')) {
    id.replace("\\", "\\\\").replace("\"", "\\\"");
    id = '"' + id + '"';
  }
  QByteArray message = "remove: ID=" + id;
  message.append('\0');
  std::vector<QByteArray> pieces;
  for (qsizetype at = 0; at < message.size(); at += 20) pieces.push_back(message.mid(at, 20));
  return pieces;
}

namespace {

xcb_atom_t atom(xcb_connection_t* x11, const char* name) {
  const xcb_intern_atom_cookie_t asked =
      xcb_intern_atom(x11, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x11, asked, nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

void send_to_root(xcb_connection_t* x11, xcb_window_t root, const xcb_client_message_event_t& e,
                  std::uint32_t mask) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): xcb takes the event as bytes
  xcb_send_event(x11, 0, root, mask, reinterpret_cast<const char*>(&e));
}

// What a window manager of X11 is told when a later start with a startup identifier asks the
// window forward: the activation at the time of the user's click, and the end of that launch.
void come_forward_on_x11(QWidget& window, const QString& startup_id) {
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!native || startup_id.isEmpty()) return;
  xcb_connection_t* x11 = native->connection();
  const xcb_window_t self = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11)).data->root;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.window = self;
  if (const quint32 time = startup_time(startup_id)) {
    e.format = 32;
    e.type = atom(x11, "_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 1;  // asked for by an application
    e.data.data32[1] = time;
    send_to_root(x11, root, e,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
  }
  const xcb_atom_t begin = atom(x11, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(x11, "_NET_STARTUP_INFO");
  bool first = true;
  for (const QByteArray& piece : startup_remove_pieces(startup_id)) {
    e = {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.window = self;
    e.format = 8;
    e.type = first ? begin : more;
    std::memcpy(e.data.data8, piece.constData(), static_cast<std::size_t>(piece.size()));
    send_to_root(x11, root, e, XCB_EVENT_MASK_PROPERTY_CHANGE);
    first = false;
  }
  xcb_flush(x11);
}

}  // namespace

QString wayland_token(const Activation& activation) {
  return activation.activation_token.isEmpty() ? activation.startup_id
                                               : activation.activation_token;
}

void take_startup_id_as_token() {
  // Only where Qt will choose Wayland: on X11 the identifier keeps its own meaning.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const bool wayland = platform.isEmpty() ? !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                          : platform.startsWith("wayland");
  if (!wayland || !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")) return;
  const QByteArray startup_id = qgetenv("DESKTOP_STARTUP_ID");
  if (!startup_id.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", startup_id);
}

void bring_to_front(QWidget& window, const Activation& activation) {
  // Qt's Wayland platform takes the token for the activation that follows from this variable;
  // without one, it asks the compositor for a token of its own, which a compositor grants only
  // to the window that has the focus, and the window at most asks for attention.
  const QString token = QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                            ? wayland_token(activation)
                            : activation.activation_token;
  if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
  come_forward_on_x11(window, activation.startup_id);
}

}  // namespace qt
