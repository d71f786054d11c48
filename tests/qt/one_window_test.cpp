// One window per folder: the claim itself, and the real program started twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qt/one_window.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using window::qt::FolderClaim;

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

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderClaim, ALaterStartInTheSameFolderBringsTheFirstForward) {
  TempFolder runtime;
  fs::create_directories("plan/inner");
  fs::create_directory("other");
  fs::create_directory_symlink("plan", "link");
  const QString runtime_folder = QString::fromStdString(runtime.path().string());

  FolderClaim first;
  int came_forward = 0;
  first.on_come_forward([&] { ++came_forward; });
  ASSERT_EQ(first.claim("plan", 2000, runtime_folder), FolderClaim::Outcome::claimed);

  struct Case {
    const char* name;
    fs::path folder;
    FolderClaim::Outcome outcome;
  };
  const Case cases[] = {
      {"the same folder", "plan", FolderClaim::Outcome::handed_over},
      {"the same folder by another name", "plan/inner/..", FolderClaim::Outcome::handed_over},
      {"the same folder through a link", "link", FolderClaim::Outcome::handed_over},
      {"another folder", "other", FolderClaim::Outcome::claimed},
      {"a folder inside it", "plan/inner", FolderClaim::Outcome::claimed},
  };
  int handed_over = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = while_serving([&] {
      FolderClaim later;
      return later.claim(c.folder, 2000, runtime_folder);
    });
    EXPECT_EQ(outcome, c.outcome);
    if (outcome == FolderClaim::Outcome::handed_over) ++handed_over;
    EXPECT_EQ(came_forward, handed_over);
  }
  // Nothing is left in the folders themselves.
  EXPECT_EQ(names_in("plan"), std::vector<std::string>{"inner"});
  EXPECT_EQ(names_in("plan/inner"), std::vector<std::string>{});
  EXPECT_EQ(names_in("other"), std::vector<std::string>{});
}

// The names of the lock file and the socket that a claim of `folder` uses, learnt from a claim
// made and given up again.
struct ClaimNames {
  QString lock;
  QString socket;
};
void learn_names(const fs::path& folder, const QString& runtime_folder, ClaimNames& names) {
  FolderClaim learn;
  ASSERT_EQ(learn.claim(folder, 300, runtime_folder), FolderClaim::Outcome::claimed);
  names = {learn.lock_path(), learn.socket_path()};
}

TEST(FolderClaim, AFirstWindowThatDoesNotAnswerIsReportedNotDoubled) {
  TempFolder runtime;
  const QString runtime_folder = QString::fromStdString(runtime.path().string());
  fs::create_directory("plan");
  ClaimNames names;
  ASSERT_NO_FATAL_FAILURE(learn_names("plan", runtime_folder, names));
  // A holder of the lock that never listens, as a window hung in its start-up would be.
  const QByteArray lock = QFile::encodeName(names.lock);
  const int held = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  QElapsedTimer waited;
  waited.start();
  {
    FolderClaim later;
    EXPECT_EQ(later.claim("plan", 300, runtime_folder), FolderClaim::Outcome::unreachable);
  }
  EXPECT_GE(waited.elapsed(), 300) << "the first window is given its time to answer";

  // Once the holder is gone, the next start claims the folder.
  ::close(held);
  FolderClaim next;
  EXPECT_EQ(next.claim("plan", 300, runtime_folder), FolderClaim::Outcome::claimed);
}

// Connects to the socket at `path`, sends `line` and returns all it is sent back until it is
// left; empty when it cannot connect.
std::string talk_to(const QString& path, const std::string& line) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::copy(name.begin(), name.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string answer;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    char got[64];
    for (ssize_t n; (n = ::recv(fd, got, sizeof got, 0)) > 0;)
      answer.append(got, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST(FolderClaim, ASocketLeftByAKilledWindowIsReplacedAndOnlyTheRequestIsAnswered) {
  TempFolder runtime;
  const QString runtime_folder = QString::fromStdString(runtime.path().string());
  fs::create_directory("plan");
  ClaimNames names;
  ASSERT_NO_FATAL_FAILURE(learn_names("plan", runtime_folder, names));
  const QString& socket_path = names.socket;
  // What a killed window leaves: the socket's name, with nobody listening.
  QFile left(socket_path);
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.close();

  FolderClaim first;
  int came_forward = 0;
  first.on_come_forward([&] { ++came_forward; });
  ASSERT_EQ(first.claim("plan", 2000, runtime_folder), FolderClaim::Outcome::claimed);
  EXPECT_EQ(while_serving([&] { return talk_to(socket_path, "hello\n"); }), "");
  EXPECT_EQ(while_serving([&] { return talk_to(socket_path, std::string(100, 'x')); }), "");
  EXPECT_EQ(came_forward, 0);
  EXPECT_EQ(while_serving([&] { return talk_to(socket_path, "come-forward\n"); }), "ok\n");
  EXPECT_EQ(came_forward, 1);
  EXPECT_EQ(fs::status(socket_path.toStdString()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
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
      process.kill();
      process.waitForFinished(5000);
    }
  }
  QProcess process;
};

TEST(OneWindowPerFolder, TheProgramStartedTwiceInAFolderKeepsOneWindow) {
  TempFolder runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                     QString::fromStdString(runtime.path().string()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
  fs::create_directory("plan");
  fs::create_directory("other");

  Program first("plan", environment);
  ASSERT_TRUE(first.process.waitForStarted(5000));
  // Its socket stands once its claim is made.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    bool listening = false;
    for (const auto& e : fs::directory_iterator(runtime.path())) {
      listening = listening || e.path().extension() == ".socket";
    }
    if (listening) break;
    QThread::msleep(20);
  }

  Program second("plan", environment);
  ASSERT_TRUE(second.process.waitForFinished(10000)) << "the second start ends by itself";
  EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process.exitCode(), 0);

  Program beside("other", environment);
  EXPECT_FALSE(beside.process.waitForFinished(1500)) << "another folder runs side by side";
  EXPECT_EQ(first.process.state(), QProcess::Running);
  EXPECT_EQ(names_in("plan"), std::vector<std::string>{});
  EXPECT_EQ(names_in("other"), std::vector<std::string>{});
}

}  // namespace
