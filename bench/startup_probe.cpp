// The program's own start-up (the same steps as src/qt/main.cpp), timed from the moment the
// caller took before starting the process (PORONE_PROBE_T0, microseconds of the real-time clock,
// as bash's $EPOCHREALTIME gives them) to the first paint of the window, with the steps between.
// Exits right after that paint and prints one line of figures, including the peak resident
// memory so far.
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qt/fonts.h"
#include "qt/pulse_player.h"
#include "qt/qt_form.h"
#include "qt/system_clock.h"
#include "qt/translations.h"
#include "storage/file_system.h"

namespace {

double real_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string status_field(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0)
      return line.substr(line.find_first_not_of(" \t", std::string(name).size()));
  }
  return "?";
}

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(double& at) : at_(at) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && at_ == 0) {
      at_ = real_ms();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  double& at_;
};

}  // namespace

int main(int argc, char* argv[]) {
  const double entered = real_ms();
  const char* t0_text = std::getenv("PORONE_PROBE_T0");
  const double t0 = t0_text ? std::strtod(t0_text, nullptr) * 1e3 : entered;

  QApplication app(argc, argv);
  const double application = real_ms();
  qt::install_font_stand_ins();
  qt::install_japanese_translations();
  const double fonts = real_ms();
  storage::SystemFiles files;
  qt::SystemClock clock;
  qt::PulsePlayer player;
  qt::QtForm form(files, clock, player);
  const double built = real_ms();
  double painted = 0;
  FirstPaint first_paint(painted);
  form.installEventFilter(&first_paint);
  form.show();
  QApplication::exec();

  std::printf(
      "entries %zu  start to window %.1f ms  (exec to main %.1f, QApplication %.1f, fonts and "
      "translation %.1f, "
      "window built and filled %.1f, shown to first paint %.1f)  VmHWM %s\n",
      form.item_count(window::Control::on_List), painted - t0, entered - t0, application - entered,
      fonts - application, built - fonts, painted - built, status_field("VmHWM:").c_str());
  return 0;
}
