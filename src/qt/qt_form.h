// The main window under Qt 6 Widgets, built from the control table. It routes every event to
// the handlers of the core and offers them the window's controls and services.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/clock.h"
#include "window/form.h"
#include "window/player.h"

class QMessageBox;
class QTimer;

namespace qt {

// Asks the user for a file to open: the window that owns the dialog, the initial name and the
// filter ("description|pattern|..."). Returns the chosen path, or nothing when cancelled.
using FileDialog = std::function<std::u16string(QWidget* owner, std::u16string_view initial_name,
                                                std::u16string_view filter)>;

// The toolkit's own open-file dialog.
std::u16string qt_file_dialog(QWidget* owner, std::u16string_view initial_name,
                              std::u16string_view filter);

class QtForm : public QWidget, public window::Form {
  Q_OBJECT

 public:
  // Runs the start-up and starts the timer; show() the window afterwards.
  QtForm(storage::FileSystem& files, window::Clock& clock, window::Player& player,
         FileDialog file_dialog = qt_file_dialog, QWidget* parent = nullptr);
  ~QtForm() override;

  std::u16string text(window::Control c) const override;
  void set_caption(window::Control c, std::u16string_view caption) override;
  bool is_checked(window::Control c) const override;
  void add_item(window::Control c, std::u16string_view item) override;
  void set_items(window::Control c, const std::vector<std::u16string>& items) override;
  std::vector<std::u16string> items(window::Control c) const override;
  std::size_t item_count(window::Control c) const override;
  std::optional<std::size_t> selected_index(window::Control c) const override;
  void remove_item(window::Control c, std::size_t position) override;
  void show_msg(std::u16string_view prompt) override;
  void show_notice(std::u16string_view text) override;
  std::u16string open_file_dialog(std::u16string_view initial_name,
                                  std::u16string_view filter) override;
  void unload() override;
  // From now on, what show_msg would show in a box goes to `tell` instead: for an ending that no
  // one may be there to answer (a signal at log-out), which must not wait on a box.
  void tell_without_boxes(std::function<void(std::u16string_view)> tell) {
    tell_without_boxes_ = std::move(tell);
  }
  // What the window hands its handlers beside itself.
  window::Clock& clock() { return clock_; }
  window::Player& player() { return player_; }
  storage::FileSystem& files() { return files_; }

  // The widget (or the timer, or the dialog component) that stands for a control.
  QObject* control(window::Control c) const;
  plan::Shared& shared() { return shared_; }

  // The pixels for a length in twips at this window's dots per inch.
  int pixels(int twips) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void arm_timer();
  void tick();

  storage::FileSystem& files_;
  window::Clock& clock_;
  window::Player& player_;
  plan::Shared shared_;
  std::map<window::Control, QObject*> controls_;
  std::map<window::Control, std::u16string> captions_;
  QTimer* timer_ = nullptr;
  QPointer<QMessageBox> notice_;
  FileDialog file_dialog_;
  std::function<void(std::u16string_view)> tell_without_boxes_;
  double dpi_ = 96.0;
  bool shown_once_ = false;
  bool closed_ = false;  // END has run: no tick comes after it
};

// Qt's form of a "description|pattern|description|pattern" filter.
QStringList qt_name_filters(std::u16string_view filter);

}  // namespace qt
