// One window per folder: the claim itself on a private session bus, and the real program started
// twice, stopped and killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt/one_window.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qt::Activation;
using qt::FolderClaim;
using testing_support::TempFolder;

// A session bus of the test's own, in the current folder, ended with the object.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=") +
                       QString::fromStdString((fs::current_path() / "bus").string())});
    while (daemon_.waitForReadyRead(10000) && !daemon_.canReadLine()) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }

  // A connection of its own, as a separate start of the program would have.
  QDBusConnection connect() const {
    static std::atomic<int> count{0};
    return QDBusConnection::connectToBus(address_, QStringLiteral("porone-test-%1").arg(++count));
  }

 private:
  QProcess daemon_;
  QString address_;
};

// Runs `work` on a thread of its own while this thread serves its events, as the first window's
// event loop would.
template <typename Work>
auto while_serving(Work work) {
  decltype(work()) result{};
  std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
  thread->start();
  while (!thread->wait(5)) QCoreApplication::processEvents();
  return result;
}

// The same, with this thread serving nothing meanwhile, as a first window that is stopped.
template <typename Work>
auto while_not_serving(Work work) {
  decltype(work()) result{};
  std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
  thread->start();
  thread->wait();
  return result;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The object path a claim answers at, from its bus name.
QString path_of(const QString& service) {
  return QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
}

TEST(FolderClaim, ALaterStartInTheSameFolderBringsTheFirstForwardWithItsToken) {
  TempFolder work;
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  fs::create_directories("plan/inner");
  fs::create_directory("other");
  fs::create_directory_symlink("plan", "link");

  FolderClaim first(bus.connect());
  std::vector<Activation> came_forward;
  first.on_come_forward([&](const Activation& a) { came_forward.push_back(a); });
  ASSERT_EQ(first.claim("plan", 2000), FolderClaim::Outcome::claimed);

  struct Case {
    const char* name;
    fs::path folder;
    const char* token;  // what the later start was launched with, both kinds alike
    FolderClaim::Outcome outcome;
  };
  const Case cases[] = {
      {"the same folder", "plan", "", FolderClaim::Outcome::handed_over},
      {"the same folder, with a token", "plan", "token-1_TIME42",
       FolderClaim::Outcome::handed_over},
      {"the same folder by another name", "plan/inner/..", "", FolderClaim::Outcome::handed_over},
      {"the same folder through a link", "link", "", FolderClaim::Outcome::handed_over},
      {"another folder", "other", "", FolderClaim::Outcome::claimed},
      {"a folder inside it", "plan/inner", "", FolderClaim::Outcome::claimed},
  };
  std::size_t handed_over = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Activation launched_with{QString::fromLatin1(c.token), QString::fromLatin1(c.token)};
    const auto outcome = while_serving([&] {
      FolderClaim later(bus.connect());
      return later.claim(c.folder, 2000, launched_with);
    });
    EXPECT_EQ(outcome, c.outcome);
    if (outcome != FolderClaim::Outcome::handed_over) continue;
    ++handed_over;
    ASSERT_EQ(came_forward.size(), handed_over);
    EXPECT_EQ(came_forward.back().activation_token, QString::fromLatin1(c.token));
    EXPECT_EQ(came_forward.back().startup_id, QString::fromLatin1(c.token));
  }
  EXPECT_EQ(came_forward.size(), 4U);
  // Nothing is left in the folders themselves.
  EXPECT_EQ(names_in("plan"), std::vector<std::string>{"inner"});
  EXPECT_EQ(names_in("plan/inner"), std::vector<std::string>{});
  EXPECT_EQ(names_in("other"), std::vector<std::string>{});
}

// Two USB sticks formatted FAT have their roots at inode 1 both: each folder is a window of its
// own, or the second plan would never sound.
TEST(FolderClaim, FoldersOnTwoFileSystemsWithTheSameInodeAreTwoFolders) {
  EXPECT_NE(qt::folder_element(0x801, 1), qt::folder_element(0x811, 1));
  EXPECT_NE(qt::folder_element(0x801, 1), qt::folder_element(0x801, 2));
  EXPECT_EQ(qt::folder_element(0x801, 1), qt::folder_element(0x801, 1));
}

TEST(FolderClaim, TheWindowSpeaksTheDesktopsApplicationInterface) {
  TempFolder work;
  PrivateBus bus;
  fs::create_directory("plan");
  FolderClaim first(bus.connect());
  std::vector<Activation> came_forward;
  first.on_come_forward([&](const Activation& a) { came_forward.push_back(a); });
  ASSERT_EQ(first.claim("plan", 2000), FolderClaim::Outcome::claimed);
  const QString service = first.service_name();
  EXPECT_TRUE(service.startsWith(QLatin1String("org.example.Porone.folder_")))
      << service.toStdString();

  // As a desktop's shell or launcher calls it: by the name, at the path the name gives.
  const auto call = [&](const QString& interface, const QString& method, QVariantList args) {
    return while_serving([&] {
      QDBusConnection caller = bus.connect();
      QDBusMessage message =
          QDBusMessage::createMethodCall(service, path_of(service), interface, method);
      message.setArguments(args);
      return caller.call(message, QDBus::Block, 5000);
    });
  };
  const QString application = QStringLiteral("org.freedesktop.Application");
  const QDBusMessage described =
      call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {});
  ASSERT_EQ(described.type(), QDBusMessage::ReplyMessage) << described.errorMessage().toStdString();
  const QString xml = described.arguments().value(0).toString();
  EXPECT_TRUE(xml.contains(QLatin1String("<interface name=\"org.freedesktop.Application\">")));
  for (const char* method : {"Activate", "Open", "ActivateAction"}) {
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"%1\">").arg(QLatin1String(method))))
        << method;
  }

  QVariantMap platform_data{{QStringLiteral("activation-token"), QStringLiteral("from-shell")}};
  EXPECT_EQ(call(application, QStringLiteral("Activate"), {platform_data}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(call(application, QStringLiteral("Open"),
                 {QStringList{QStringLiteral("file:///x")}, platform_data})
                .type(),
            QDBusMessage::ReplyMessage);
  const QDBusMessage action = call(application, QStringLiteral("ActivateAction"),
                                   {QStringLiteral("quit"), QVariantList{}, QVariantMap{}});
  EXPECT_EQ(action.type(), QDBusMessage::ErrorMessage);
  ASSERT_EQ(came_forward.size(), 2U);
  EXPECT_EQ(came_forward[0].activation_token, QStringLiteral("from-shell"));
}

TEST(StartupNotification, TheLaunchOfTheLaterStartIsEndedByItsIdentifier) {
  struct TimeCase {
    const char* name;
    const char* id;
    quint32 time;
  };
  const TimeCase times[] = {
      {"the time at the end", "menu-1234-host-porone-0_TIME98765", 98765},
      {"the last _TIME counts", "a_TIME1_TIME2", 2},
      {"no time", "menu-1234-host-porone-0", 0},
      {"no digits after it", "menu_TIME", 0},
      {"not a number", "menu_TIME12x", 0},
      {"beyond 32 bits", "menu_TIME4294967296", 0},
  };
  for (const auto& c : times) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qt::startup_time(QString::fromLatin1(c.id)), c.time);
  }

  struct MessageCase {
    const char* name;
    const char* id;
    QByteArray message;  // the pieces joined, with the closing NUL
  };
  const MessageCase messages[] = {
      {"a plain identifier", "abc_TIME1", QByteArray("remove: ID=abc_TIME1\0", 21)},
      {"spaces are quoted", "a b", QByteArray("remove: ID=\"a b\"\0", 17)},
      {"quotes and backslashes are escaped", "a\"b\\c",
       QByteArray("remove: ID=\"a\\\"b\\\\c\"\0", 21)},
  };
  for (const auto& c : messages) {
    SCOPED_TRACE(c.name);
    const std::vector<QByteArray> pieces = qt::startup_remove_pieces(QString::fromLatin1(c.id));
    QByteArray joined;
    for (const QByteArray& piece : pieces) {
      EXPECT_LE(piece.size(), 20) << "a client message holds 20 bytes";
      joined += piece;
    }
    EXPECT_EQ(joined, c.message);
    EXPECT_EQ(pieces.size(), static_cast<std::size_t>((c.message.size() + 19) / 20));
  }
}

// A menu of GLib's on Wayland hands a program started from an entry with StartupNotify=true
// only DESKTOP_STARTUP_ID, which then holds the compositor's token.
TEST(StartupNotification, OnWaylandTheStartupIdStandsInForAMissingActivationToken) {
  struct Case {
    const char* name;
    const char* platform;         // QT_QPA_PLATFORM; nullptr: unset
    const char* wayland_display;  // WAYLAND_DISPLAY; nullptr: unset
    const char* token;            // XDG_ACTIVATION_TOKEN; nullptr: unset
    const char* startup_id;       // DESKTOP_STARTUP_ID; nullptr: unset
    const char* taken;            // XDG_ACTIVATION_TOKEN afterwards; nullptr: unset
  };
  const Case cases[] = {
      {"a Wayland session's menu", nullptr, "wayland-0", nullptr, "tok-1", "tok-1"},
      {"Wayland asked for by name", "wayland", nullptr, nullptr, "tok-1", "tok-1"},
      {"a token of its own is kept", nullptr, "wayland-0", "tok-0", "tok-1", "tok-0"},
      {"X11 asked for on a Wayland session", "xcb", "wayland-0", nullptr, "id_TIME5", nullptr},
      {"an X11 session", nullptr, nullptr, nullptr, "id_TIME5", nullptr},
      {"a terminal: nothing to take", nullptr, "wayland-0", nullptr, nullptr, nullptr},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) {
      qputenv(name, value);
    } else {
      qunsetenv(name);
    }
  };
  const QByteArray platform_before = qgetenv("QT_QPA_PLATFORM");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("QT_QPA_PLATFORM", c.platform);
    set("WAYLAND_DISPLAY", c.wayland_display);
    set("XDG_ACTIVATION_TOKEN", c.token);
    set("DESKTOP_STARTUP_ID", c.startup_id);
    qt::take_startup_id_as_token();
    EXPECT_EQ(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"), c.taken != nullptr);
    if (c.taken) {
      EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray(c.taken));
    }
    // What a first window hands its compositor when a later start asks it forward.
    const Activation later{QString::fromLatin1(c.token), QString::fromLatin1(c.startup_id)};
    EXPECT_EQ(qt::wayland_token(later), QString::fromLatin1(c.token ? c.token : c.startup_id));
  }
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    qunsetenv(name);
  }
  set("QT_QPA_PLATFORM", platform_before.isEmpty() ? nullptr : platform_before.constData());
}

TEST(FolderClaim, AFirstWindowThatDoesNotAnswerIsReportedAfterTheWaitNotDoubled) {
  TempFolder work;
  PrivateBus bus;
  fs::create_directory("plan");
  auto first = std::make_unique<FolderClaim>(bus.connect());
  ASSERT_EQ(first->claim("plan", 2000), FolderClaim::Outcome::claimed);

  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(while_not_serving([&] {
              FolderClaim later(bus.connect());
              return later.claim("plan", 300);
            }),
            FolderClaim::Outcome::unreachable);
  // The bus's timer of the call is a coarse one of Qt's, which may fire 5 % early.
  EXPECT_GE(waited.elapsed(), 250) << "the first window is given its time to answer";

  // Once the first has ended, the next start claims the folder at its first try.
  first.reset();
  FolderClaim next(bus.connect());
  waited.restart();
  EXPECT_EQ(next.claim("plan", 2000), FolderClaim::Outcome::claimed);
  EXPECT_LT(waited.elapsed(), 1000);
}

// A later start waits in the bus's queue for the folder's name; when whoever holds it lets go
// (here a connection that is no window at all), the name passes to the start, which opens.
TEST(FolderClaim, ANameLetGoDuringTheWaitPassesToTheWaitingStart) {
  TempFolder work;
  PrivateBus bus;
  fs::create_directory("plan");
  QString service;
  {
    FolderClaim probe(bus.connect());
    ASSERT_EQ(probe.claim("plan", 2000), FolderClaim::Outcome::claimed);
    service = probe.service_name();
  }
  QDBusConnection holder = bus.connect();
  ASSERT_EQ(holder.interface()->registerService(service).value(),
            QDBusConnectionInterface::ServiceRegistered);

  FolderClaim::Outcome outcome{};
  std::unique_ptr<QThread> later(QThread::create([&] {
    FolderClaim claim(bus.connect());
    outcome = claim.claim("plan", 10'000);
  }));
  later->start();
  // The name is let go once the later start stands in the queue for it.
  const auto queued = [&] {
    const QDBusReply<QStringList> owners =
        holder.interface()->call(QStringLiteral("ListQueuedOwners"), service);
    return owners.isValid() ? owners.value().size() : 0;
  };
  while (queued() < 2 && !later->wait(5)) {
  }
  EXPECT_EQ(queued(), 2) << "the later start waits in the queue";
  holder.interface()->unregisterService(service);
  later->wait();
  EXPECT_EQ(outcome, FolderClaim::Outcome::claimed);
}

TEST(FolderClaim, WithoutABusTheStartOpensAndSaysWhy) {
  TempFolder work;
  fs::create_directory("plan");
  struct Case {
    const char* name;
    QString address;
    fs::path folder;
    const char* why;
  };
  const Case cases[] = {
      {"no bus at the address", QStringLiteral("unix:path=/nonexistent/bus"), "plan",
       "no session bus"},
      {"a folder that cannot be looked at", QStringLiteral("unix:path=/nonexistent/bus"), "missing",
       "cannot be looked at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderClaim claim(QDBusConnection::connectToBus(c.address, QString::fromLatin1(c.name)));
    EXPECT_EQ(claim.claim(c.folder, 300), FolderClaim::Outcome::unguarded);
    EXPECT_TRUE(claim.why_unguarded().contains(QLatin1String(c.why)))
        << claim.why_unguarded().toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// The real program

struct Program {
  Program(const fs::path& folder, const QProcessEnvironment& environment) {
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(QStringLiteral(PORONE_PROGRAM), {});
  }
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
      process.kill();
      process.waitForFinished(5000);
    }
  }
  QProcess process;
};

QProcessEnvironment program_environment(const QString& bus_address, const fs::path& runtime) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
  return environment;
}

// The names of the program's windows on the bus.
QStringList window_names(const QDBusConnection& bus) {
  QStringList names = bus.interface()->registeredServiceNames().value();
  names = names.filter(QRegularExpression(QStringLiteral("^org\\.example\\.Porone\\.")));
  names.sort();
  return names;
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (waited.elapsed() > timeout_ms) return false;
    QThread::msleep(20);
  }
  return true;
}

TEST(OneWindowPerFolder, TheProgramKeepsOneWindowPerFolderThroughStopAndKill) {
  TempFolder work;
  PrivateBus bus;
  fs::create_directory("runtime");
  fs::permissions("runtime", fs::perms::owner_all);
  fs::create_directory("plan");
  fs::create_directory("other");
  const QProcessEnvironment environment =
      program_environment(bus.address(), work.path() / "runtime");
  const QDBusConnection look = bus.connect();

  Program first("plan", environment);
  ASSERT_TRUE(wait_for([&] { return window_names(look).size() == 1; }))
      << "the first window takes its folder's name";

  Program second("plan", environment);
  ASSERT_TRUE(second.process.waitForFinished(10000)) << "the second start ends by itself";
  EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process.exitCode(), 0);

  Program beside("other", environment);
  ASSERT_TRUE(first.process.waitForStarted(5000));
  ASSERT_TRUE(beside.process.waitForStarted(5000));
  EXPECT_TRUE(wait_for([&] { return window_names(look).size() == 2; }))
      << "another folder runs side by side";
  EXPECT_EQ(first.process.state(), QProcess::Running);
  EXPECT_EQ(beside.process.state(), QProcess::Running);

  // Stopped, the first window keeps its folder: a later start waits, then reports it.
  const auto pid = static_cast<pid_t>(first.process.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  {
    FolderClaim later(bus.connect());
    EXPECT_EQ(later.claim("plan", 300), FolderClaim::Outcome::unreachable);
  }
  // Killed, it gives the folder up with its connection.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(first.process.waitForFinished(5000));
  {
    FolderClaim next(bus.connect());
    EXPECT_TRUE(wait_for([&] { return window_names(look).size() == 1; }));
    EXPECT_EQ(next.claim("plan", 2000), FolderClaim::Outcome::claimed);
  }

  EXPECT_EQ(names_in("plan"), std::vector<std::string>{});
  EXPECT_EQ(names_in("other"), std::vector<std::string>{});
  EXPECT_EQ(names_in("runtime"), std::vector<std::string>{}) << "nothing in the runtime folder";
}

TEST(OneWindowPerFolder, ASignalEndsTheProgramAsEndDoesAndGivesTheFolderUp) {
  TempFolder work;
  PrivateBus bus;
  fs::create_directory("runtime");
  fs::permissions("runtime", fs::perms::owner_all);
  fs::create_directory("plan");
  const QProcessEnvironment environment =
      program_environment(bus.address(), work.path() / "runtime");
  const QDBusConnection look = bus.connect();
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    Program program("plan", environment);
    ASSERT_TRUE(program.process.waitForStarted(5000));
    ASSERT_TRUE(wait_for([&] { return window_names(look).size() == 1; }));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.process.processId()), number), 0);
    ASSERT_TRUE(program.process.waitForFinished(10000)) << "the program ends";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "through its event loop";
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_EQ(window_names(look), QStringList{});
  }
  EXPECT_EQ(names_in("plan"), std::vector<std::string>{});
  EXPECT_EQ(names_in("runtime"), std::vector<std::string>{});
}

TEST(OneWindowPerFolder, WithoutASessionBusTheProgramOpensAndSaysSo) {
  TempFolder work;
  fs::create_directory("runtime");
  fs::permissions("runtime", fs::perms::owner_all);
  Program alone(".", program_environment(QStringLiteral("unix:path=/nonexistent/bus"),
                                         work.path() / "runtime"));
  ASSERT_TRUE(alone.process.waitForStarted(5000));
  EXPECT_FALSE(alone.process.waitForFinished(1500)) << "the window opens all the same";
  alone.process.kill();
  alone.process.waitForFinished(5000);
  const QString said = QString::fromLocal8Bit(alone.process.readAllStandardError());
  EXPECT_TRUE(said.contains(QLatin1String("a second window in this folder cannot be kept out")))
      << said.toStdString();
}

}  // namespace
