// The claim of a folder by the window that keeps its plan (see window/one_window.h), on Linux:
// a well-known name on the user's session bus, derived from the folder's device and inode, under
// which the window offers org.freedesktop.Application. A later start that finds the name owned
// calls Activate on it, passing on the activation token it was started with, and ends. The bus
// lets only the same user reach it, drops the name with the process however it ends, and leaves
// nothing on disk.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "window/one_window.h"

class QWidget;

namespace qt {

// What the later start was launched with, for the window to come to the front by: the token of
// Wayland's activation and the startup identifier of X11, each empty when it had none.
struct Activation {
  QString activation_token;
  QString startup_id;

  // What the launcher handed this process (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID). Read
  // before the QApplication is made: Qt's platforms take the variables out of the environment.
  static Activation of_this_start();
};

// The element of the bus name and object path that stands for a folder: its device and its
// inode, both, for folders on two file systems may share an inode (every FAT root is inode 1).
QString folder_element(quint64 device, quint64 inode);

// The object a later start calls: org.freedesktop.Application at the folder's path. Open and
// ActivateAction belong to the interface; the program takes no files and offers no actions, so
// a file to open only brings the window forward and an action is refused.
class FolderApplication : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  std::function<void(const Activation&)> come_forward;

 public slots:
  // The names and signatures are the interface's own.
  void Activate(const QVariantMap& platform_data);
  void Open(const QStringList& uris, const QVariantMap& platform_data);
  void ActivateAction(const QString& action, const QVariantList& parameter,
                      const QVariantMap& platform_data);

 private:
  bool from_this_user();
};

class FolderClaim : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    claimed,      // this start keeps the folder's plan
    handed_over,  // a window of this folder came to the front; this start ends
    unreachable,  // the folder is claimed but its window did not answer; this start ends
    unguarded,    // no claim could be made (see why_unguarded); this start opens all the same
  };

  // `bus` is the session bus by default; tests hand in a connection to a private one.
  explicit FolderClaim(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);
  ~FolderClaim() override;

  // Claims `folder` (the current directory by default), or asks the window that holds it to come
  // forward by `launched_with`, trying for up to `wait_ms`.
  Outcome claim(const std::filesystem::path& folder = ".",
                int wait_ms = window::first_window_wait_ms, const Activation& launched_with = {});

  // Called, on the window's thread, when a later start asks the window to come forward.
  void on_come_forward(std::function<void(const Activation&)> come_forward);

  // The bus name for the folder, once claim() has run.
  const QString& service_name() const { return service_; }
  // Why the outcome was unguarded, in a sentence for standard error.
  const QString& why_unguarded() const { return why_unguarded_; }

 private:
  Outcome ask_to_come_forward(int wait_ms, const Activation& launched_with);

  QDBusConnection bus_;
  QString service_;
  QString path_;
  bool owned_ = false;
  QString why_unguarded_;
  std::unique_ptr<FolderApplication> application_;
};

// The token of Wayland's activation that a start carries: XDG_ACTIVATION_TOKEN, or else the
// startup identifier, which a launcher of the desktop's menu (GLib's, for an entry with
// StartupNotify=true) fills on Wayland with a token of the compositor's.
QString wayland_token(const Activation& activation);

// Before the QApplication is made, in a process that Qt will run on Wayland: the startup
// identifier becomes XDG_ACTIVATION_TOKEN when no such token was given, so that the window Qt
// shows first activates with it, as a window started from the menu is expected to.
void take_startup_id_as_token();

// Brings `window` to the front of the desktop, out of the task bar when it was minimised, by the
// token of the start that asked for it. On X11 a startup identifier also ends that start's
// launch feedback (the busy cursor of the menu that started it), which its own window would have
// ended, and gives the window manager the time of the user's click.
void bring_to_front(QWidget& window, const Activation& activation = {});

// The X server time of the user's action that a startup identifier carries at its end
// ("..._TIME<milliseconds>"); 0 when it carries none.
quint32 startup_time(const QString& startup_id);

// The startup notification that ends the launch of `startup_id` ("remove: ID=..."), as the
// 20-byte pieces of X11 client messages; the last piece holds the closing NUL.
std::vector<QByteArray> startup_remove_pieces(const QString& startup_id);

}  // namespace qt
