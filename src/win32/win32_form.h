// The main window as a native Win32 window, built from the control table. It routes every
// event to the handlers of the core and offers them the window's controls and services.
//
// The table's 22 visible controls (all but the timer and the file dialog, which are no windows)
// are children of the window itself, placed at their containers' offsets, so
// that one message loop with IsDialogMessage moves the focus through them in tab-index order
// (a group box that held its controls as children would keep their notifications and the Tab
// key from the window).
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>
#include <mmsystem.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/clock.h"
#include "window/form.h"
#include "window/player.h"

namespace win32 {

// The Win32 calls through which the window reaches the user. The window takes them as values,
// so a test can see exactly what a call is handed and answer without a modal box.
struct Services {
  std::function<int(HWND owner, const wchar_t* text, const wchar_t* title, UINT type)> message_box;
  std::function<BOOL(OPENFILENAMEW& dialog)> open_file_name;
  std::function<UINT_PTR(HWND window, UINT_PTR id, UINT ms)> set_timer;
  // Tells the system's accessibility what a screen reader is to say of a control: its name, or
  // with `description` its description. False when the system keeps no such annotations.
  std::function<bool(HWND control, bool description, const std::wstring& text)> annotate;
  // timeBeginPeriod and timeEndPeriod: the system's timers at a finer resolution while the plan
  // is armed, so that a tick is not a whole timer period late.
  std::function<MMRESULT(UINT ms)> time_begin_period;
  std::function<MMRESULT(UINT ms)> time_end_period;
  // Where a notice goes when no one may be there to answer a box (the end of the session):
  // OutputDebugStringW, read by a debugger or a tool that collects the system's debug output.
  std::function<void(const wchar_t* text)> debug_output;
};

// MessageBoxW, GetOpenFileNameW, SetTimer, the timer resolution, the accessibility
// annotations (IAccPropServices) and OutputDebugStringW themselves.
Services system_services();

// The dialog's filter in the form GetOpenFileNameW takes: "description|pattern|..." with each
// "|" a NUL, ended by two NULs.
std::wstring open_file_filter(std::u16string_view filter);

class Win32Form : public window::Form {
 public:
  // Creates the window hidden, runs the start-up and arms the timer; show() it afterwards.
  // Sounds go to the player.
  Win32Form(storage::FileSystem& files, window::Clock& clock, window::Player& player,
            Services services = system_services());
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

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
  // Asks the window to close; the close goes through Form_Unload once the message is taken.
  void unload() override;

  // Shows the window and puts the focus in on_List.
  void show(int show_command = SW_SHOWNORMAL);
  // The keyboard handling of a dialog for the window and its notice (Tab, Shift+Tab, Space,
  // Enter and the keypad's Enter on a button). True when the message has been handled and must
  // not be dispatched.
  bool translate(MSG& message);
  // The message loop of the program: returns once the window is gone.
  int run();

  HWND hwnd() const { return hwnd_; }
  // The native control that stands for a table control; none for the timer and the dialog.
  HWND control(window::Control c) const;
  // The control of that table name ("on_List", "Combo1", ...), if there is one.
  std::optional<window::Control> control_named(std::string_view name) const;
  // The child-window identifier of a table control, as GetDlgCtrlID gives it.
  static int control_id(window::Control c) { return first_control_id + static_cast<int>(c); }
  // The open notice of show_notice, if any.
  HWND notice() const { return notice_; }
  plan::Shared& shared() { return shared_; }

  double dpi() const { return dpi_; }
  int pixels(int twips) const;

  static constexpr UINT_PTR timer_id = 1;

 private:
  static constexpr int first_control_id = 100;

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK notice_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // The table control that a native window stands for, if any.
  std::optional<window::Control> control_of(HWND hwnd) const;
  void build();
  HFONT font_for(const window::ControlSpec& layout);
  void fit_combo_height(HWND combo, int height);
  void on_combo_change(window::Control c, int notification);
  // Sets the timer for the next tick, with the finer timer resolution while the plan is armed.
  void arm_timer();
  // Holds the raised timer resolution while `wanted` and gives it back once not.
  void follow_timer_period(bool wanted);
  void close_notice();
  // Gives the focused command button, and only it, the frame of the default button, which
  // Enter presses; no other button looks like the default.
  void frame_focused_button();
  // What a screen reader is told of a control beyond what the control itself says.
  void annotate(HWND hwnd, bool description, std::u16string_view text);

  storage::FileSystem& files_;
  window::Clock& clock_;
  window::Player& player_;
  Services services_;
  plan::Shared shared_;
  HWND hwnd_ = nullptr;
  HWND notice_ = nullptr;
  HWND last_focus_ = nullptr;
  HWND framed_for_ = nullptr;  // the focus for which the buttons' frames were last set
  std::map<window::Control, HWND> controls_;
  std::map<window::Control, std::u16string> captions_;
  // The own texts of the items of the list and the combo boxes, in the controls' order; the
  // controls show their display form.
  std::map<window::Control, std::vector<std::u16string>> items_;
  // The choice of a combo box last picked from its list, until the user types in the box.
  std::map<window::Control, std::size_t> picked_;
  std::map<std::wstring, HFONT> fonts_;  // by face, size and weight; deleted with the window
  HICON icon_ = nullptr;
  HICON small_icon_ = nullptr;
  double dpi_ = 96.0;
  bool ending_session_ = false;  // WM_ENDSESSION is closing the window: no box may wait on it
  bool period_held_ = false;     // timeBeginPeriod was called and timeEndPeriod not since
};

}  // namespace win32
