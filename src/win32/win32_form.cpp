#include "win32/win32_form.h"

#include <commctrl.h>
// The property identifiers of the accessibility annotations are defined here, not linked in.
#include <initguid.h>
// After initguid.h.
#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <vector>

#include "events/events.h"
#include "win32/resource_ids.h"
#include "window/display.h"

namespace win32 {
namespace {

// The resolution of the system's timers, in milliseconds, while the plan is armed.
constexpr UINT armed_timer_period_ms = 1;

constexpr wchar_t form_class[] = L"PoroneForm1";
constexpr wchar_t notice_class[] = L"PoroneNotice";
constexpr int notice_text_id = 1001;
// Items a dropped-down combo box shows before it scrolls.
constexpr int combo_visible_items = 10;
// The notice's margins and widest line of text, in twips.
constexpr int notice_margin = 180;
constexpr int notice_text_width = 5400;
constexpr int notice_button_width = 1125;
constexpr int notice_button_height = 345;

std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

std::wstring window_text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

template <typename T>
LRESULT send(HWND hwnd, UINT message, WPARAM wparam, T lparam) {
  if constexpr (std::is_pointer_v<T>) {
    return SendMessageW(hwnd, message, wparam, reinterpret_cast<LPARAM>(lparam));
  } else {
    return SendMessageW(hwnd, message, wparam, static_cast<LPARAM>(lparam));
  }
}

bool is_list(window::Kind kind) {
  return kind == window::Kind::list_box || kind == window::Kind::combo_box;
}

// What a control shows of a text of the program.
std::wstring shown(std::u16string_view text) {
  if (window::shows_as_itself(text)) return wide(text);
  return wide(window::display_text(text));
}

// The parts of a combo box: its text field (hwndItem) and its list (hwndList); none when the
// box tells nothing.
COMBOBOXINFO combo_parts(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return GetComboBoxInfo(combo, &info) ? info : COMBOBOXINFO{};
}

// The system's store of what screen readers are told of a window beyond what the window says
// itself, a COM service on the window's thread. Without it the controls keep the names the
// system gives them.
struct Annotations {
  Annotations() {
    com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    void* found = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, &found))) {
      services = static_cast<IAccPropServices*>(found);
    }
  }
  ~Annotations() {
    if (services) services->Release();
    if (com) CoUninitialize();
  }
  Annotations(const Annotations&) = delete;
  Annotations& operator=(const Annotations&) = delete;
  IAccPropServices* services = nullptr;
  bool com = false;
};

}  // namespace

Services system_services() {
  Services services;
  services.message_box = MessageBoxW;
  services.open_file_name = [](OPENFILENAMEW& dialog) { return GetOpenFileNameW(&dialog); };
  services.set_timer = [](HWND window, UINT_PTR id, UINT ms) {
    return SetTimer(window, id, ms, nullptr);
  };
  services.time_begin_period = timeBeginPeriod;
  services.time_end_period = timeEndPeriod;
  services.debug_output = OutputDebugStringW;
  services.annotate = [annotations = std::make_shared<Annotations>()](
                          HWND control, bool description, const std::wstring& text) {
    if (!annotations->services) return false;
    return SUCCEEDED(annotations->services->SetHwndPropStr(
        control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
        description ? PROPID_ACC_DESCRIPTION : PROPID_ACC_NAME, text.c_str()));
  };
  return services;
}

std::wstring open_file_filter(std::u16string_view filter) {
  std::wstring out = wide(filter);
  std::replace(out.begin(), out.end(), L'|', L'\0');
  out.append(2, L'\0');
  return out;
}

Win32Form::Win32Form(storage::FileSystem& files, window::Clock& clock, window::Player& player,
                     Services services)
    : files_(files), clock_(clock), player_(player), services_(std::move(services)) {
  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  [[maybe_unused]] static const bool registered = [] {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = window_proc;
    form.hInstance = instance();
    form.hCursor = static_cast<HCURSOR>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED));
    // The face colour of dialogs, which the labels and group boxes are drawn on.
    form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    form.lpszClassName = form_class;
    WNDCLASSEXW notice = form;
    notice.lpfnWndProc = notice_proc;
    notice.lpszClassName = notice_class;
    return RegisterClassExW(&form) != 0 && RegisterClassExW(&notice) != 0;
  }();

  const window::FormSpec& layout = window::form_spec();
  // A fixed frame: the controls keep their places, so the window is neither resized nor
  // maximised.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, pixels(layout.client_width), pixels(layout.client_height)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  CreateWindowExW(0, form_class, wide(layout.caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance(),
                  this);
  if (!hwnd_) return;

  const int big = GetSystemMetrics(SM_CXICON);
  const int small = GetSystemMetrics(SM_CXSMICON);
  icon_ = static_cast<HICON>(
      LoadImageW(instance(), MAKEINTRESOURCEW(PORONE_ICON_ID), IMAGE_ICON, big, big, 0));
  small_icon_ = static_cast<HICON>(
      LoadImageW(instance(), MAKEINTRESOURCEW(PORONE_ICON_ID), IMAGE_ICON, small, small, 0));
  if (icon_) send(hwnd_, WM_SETICON, ICON_BIG, icon_);
  if (small_icon_) send(hwnd_, WM_SETICON, ICON_SMALL, small_icon_);

  build();
  events::load(*this, shared_, files_, clock_);
  arm_timer();
}

Win32Form::~Win32Form() {
  if (hwnd_) DestroyWindow(hwnd_);

  for (const auto& [key, font] : fonts_) DeleteObject(font);
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

int Win32Form::pixels(int twips) const { return window::twips_to_pixels(twips, dpi_); }

HFONT Win32Form::font_for(const window::ControlSpec& layout) {
  // Where the table names no font, the one Windows uses for the text of dialogs and message
  // boxes; should the system not tell it, the dialog font by name at the default size.
  const window::Font font =
      layout.font.value_or(window::Font{u"MS Shell Dlg", 0, FW_NORMAL, DEFAULT_CHARSET});
  const std::wstring face = wide(font.family);
  const std::wstring key =
      face + L"|" + std::to_wstring(font.centipoints) + L"|" + std::to_wstring(font.weight);
  if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  HFONT made = nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!layout.font && SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    made = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (!made) {
    // A negative height asks for the character height (the size in points) rather than the cell.
    const int height = -static_cast<int>(std::lround(font.centipoints * dpi_ / 7200.0));
    made = CreateFontW(height, 0, 0, 0, font.weight, FALSE, FALSE, FALSE,
                       static_cast<DWORD>(font.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  }
  fonts_[key] = made;
  return made;
}

void Win32Form::fit_combo_height(HWND combo, int height) {
  // The height given at creation is that of the dropped-down list; the closed box is as tall
  // as its selection field, which is set here so that the box is as tall as the table says,
  // but never shorter than the box's font: a font taller than the one the table was drawn with
  // (a stand-in for it) would show its digits cut off at the bottom.
  // Not every system reads back the height it was given (Wine adds two pixels), so the setting
  // is corrected by what the box then measures, a few times at most.
  LRESULT field = send(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (field == CB_ERR) return;
  TEXTMETRICW metrics{};
  if (HDC dc = GetDC(combo)) {
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(send(combo, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(combo, dc);
  }
  const LRESULT needed = metrics.tmAscent + 2;  // down to the digits' foot, and a pixel below
  for (int attempt = 0; attempt < 3; ++attempt) {
    RECT box{};
    GetWindowRect(combo, &box);
    const LRESULT wanted = std::max(needed, field + height - (box.bottom - box.top));
    if (wanted == field) return;
    field = wanted;
    send(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

void Win32Form::build() {
  std::map<window::Control, POINT> origins{{window::Control::Form1, POINT{0, 0}}};
  window::Kind previous_kind = window::Kind::timer;
  for (const window::ControlSpec& c : window::control_specs()) {
    captions_[c.id] = std::u16string(c.caption);
    if (c.kind == window::Kind::timer || c.kind == window::Kind::file_dialog) continue;

    const POINT container = origins.at(c.container);
    const POINT at{container.x + pixels(c.left), container.y + pixels(c.top)};
    origins[c.id] = at;
    const int width = pixels(c.width);
    int height = pixels(c.height);

    // Each control starts a group of its own, but for the second and later option buttons,
    // which join the group of the first: one Tab stop, selecting one clears the others.
    const bool joins_group =
        c.kind == window::Kind::option && previous_kind == window::Kind::option;
    previous_kind = c.kind;
    DWORD style = WS_CHILD | WS_VISIBLE | (joins_group ? 0 : WS_GROUP);
    DWORD ex_style = 0;
    const wchar_t* window_class = L"BUTTON";
    switch (c.kind) {
      case window::Kind::list_box:
        window_class = L"LISTBOX";
        // Items stay in the order added, one may be selected, and the box is exactly as tall
        // as the table says rather than a whole number of items.
        style |= WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;
        ex_style = WS_EX_CLIENTEDGE;
        break;
      case window::Kind::label:
        window_class = L"STATIC";
        // No "&" prefix: a path such as "C:\Rock & Roll\a.wav" shows as it is. The path label
        // breaks a long name anywhere, as a multi-line edit field would.
        style |= SS_NOPREFIX | (c.align == window::Align::centre ? SS_CENTER : SS_LEFT) |
                 (c.wraps ? SS_EDITCONTROL : 0);
        break;
      case window::Kind::button:
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case window::Kind::combo_box:
        window_class = L"COMBOBOX";
        style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
        height *= combo_visible_items;
        break;
      case window::Kind::frame:
        style |= BS_GROUPBOX;
        break;
      case window::Kind::option:
        style |= BS_AUTORADIOBUTTON | (joins_group ? 0 : WS_TABSTOP);
        break;
      case window::Kind::check_box:
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case window::Kind::timer:
      case window::Kind::file_dialog:
        break;
    }
    HWND hwnd = CreateWindowExW(
        ex_style, window_class, wide(c.caption).c_str(), style, at.x, at.y, width, height, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id(c.id))), instance(), nullptr);
    controls_[c.id] = hwnd;
    send(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(c)), FALSE);
    if (c.kind == window::Kind::combo_box) {
      fit_combo_height(hwnd, pixels(c.height));
      // The current controls drop down 30 items whatever height the box was made with.
      send(hwnd, CB_SETMINVISIBLE, combo_visible_items, 0);
      // The text field takes text of any length; by default it stops at 32,767 characters.
      send(hwnd, CB_LIMITTEXT, 0, 0);
    }
    if (!c.accessible_name.empty()) {
      // The system names a box after the text before it in z-order (here ":" or a check box)
      // and the list after nothing; these get their own names, without a control on the
      // screen or a change of the tab order. The text field of a box is named as the box.
      annotate(hwnd, false, c.accessible_name);
      if (c.kind == window::Kind::combo_box) {
        annotate(combo_parts(hwnd).hwndItem, false, c.accessible_name);
      }
    }
    if (c.checked) send(hwnd, BM_SETCHECK, BST_CHECKED, 0);
  }
  last_focus_ = control(window::Control::on_List);
}

HWND Win32Form::control(window::Control c) const {
  const auto found = controls_.find(c);
  return found == controls_.end() ? nullptr : found->second;
}

std::optional<window::Control> Win32Form::control_of(HWND hwnd) const {
  for (const auto& [c, native] : controls_) {
    if (hwnd && native == hwnd) return c;
  }
  return std::nullopt;
}

std::optional<window::Control> Win32Form::control_named(std::string_view name) const {
  for (const window::ControlSpec& c : window::control_specs()) {
    if (c.name == name) return c.id;
  }
  return std::nullopt;
}

std::u16string Win32Form::text(window::Control c) const {
  if (window::spec_of(c).kind == window::Kind::combo_box) {
    const std::wstring typed = window_text(control(c));
    // A choice picked and left as it shows stands for the choice's own text.
    const auto picked = picked_.find(c);
    if (picked != picked_.end()) {
      const std::u16string& own = items_.at(c).at(picked->second);
      if (shown(own) == typed) return window::picked_text(own);
    }
    return u16(typed);
  }
  return captions_.at(c);
}

void Win32Form::set_caption(window::Control c, std::u16string_view caption) {
  captions_[c] = std::u16string(caption);
  if (HWND hwnd = control(c)) {
    // A label that carries data shows its display form.
    const bool label = window::spec_of(c).kind == window::Kind::label;
    SetWindowTextW(hwnd, (label ? shown(caption) : wide(caption)).c_str());
    // A label named for what it is offers what it shows as its description.
    if (label && !window::spec_of(c).accessible_name.empty())
      annotate(hwnd, true, window::display_text(caption));
  }
}

bool Win32Form::is_checked(window::Control c) const {
  HWND hwnd = control(c);
  return hwnd && send(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form::add_item(window::Control c, std::u16string_view item) {
  HWND hwnd = control(c);
  const window::Kind kind = window::spec_of(c).kind;
  if (!hwnd || !is_list(kind)) return;
  const std::wstring text = shown(item);
  // Inserting at -1 appends whatever the box's style; a combo box keeps its typed text and
  // selects nothing.
  const LRESULT at = send(hwnd, kind == window::Kind::list_box ? LB_INSERTSTRING : CB_INSERTSTRING,
                          static_cast<WPARAM>(-1), text.c_str());
  if (at >= 0) items_[c].emplace_back(item);
}

void Win32Form::set_items(window::Control c, const std::vector<std::u16string>& items) {
  HWND hwnd = control(c);
  const window::Kind kind = window::spec_of(c).kind;
  if (!hwnd || !is_list(kind)) return;
  send(hwnd, WM_SETREDRAW, FALSE, 0);
  items_[c].clear();
  picked_.erase(c);
  if (kind == window::Kind::list_box) {
    send(hwnd, LB_RESETCONTENT, 0, 0);
  } else {
    // Emptying a combo box empties its text field as well; the typed text stays.
    const std::wstring typed = window_text(hwnd);
    send(hwnd, CB_RESETCONTENT, 0, 0);
    SetWindowTextW(hwnd, typed.c_str());
  }
  for (const auto& item : items) add_item(c, item);
  // A refilled list has nothing selected, so 削除 does nothing until the user picks a row.
  if (kind == window::Kind::list_box) send(hwnd, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  send(hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
}

std::vector<std::u16string> Win32Form::items(window::Control c) const {
  const auto found = items_.find(c);
  return found == items_.end() ? std::vector<std::u16string>{} : found->second;
}

std::size_t Win32Form::item_count(window::Control c) const {
  HWND hwnd = control(c);
  const window::Kind kind = window::spec_of(c).kind;
  if (!hwnd || !is_list(kind)) return 0;
  const LRESULT count =
      send(hwnd, kind == window::Kind::list_box ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::optional<std::size_t> Win32Form::selected_index(window::Control c) const {
  HWND hwnd = control(c);
  if (!hwnd || window::spec_of(c).kind != window::Kind::list_box) return std::nullopt;
  const LRESULT at = send(hwnd, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return std::nullopt;
  return static_cast<std::size_t>(at);
}

void Win32Form::remove_item(window::Control c, std::size_t position) {
  HWND hwnd = control(c);
  const window::Kind kind = window::spec_of(c).kind;
  if (!hwnd || !is_list(kind)) return;
  if (send(hwnd, kind == window::Kind::list_box ? LB_DELETESTRING : CB_DELETESTRING,
           static_cast<WPARAM>(position), 0) == LB_ERR) {
    return;
  }
  auto& own = items_[c];
  if (position < own.size()) own.erase(own.begin() + static_cast<std::ptrdiff_t>(position));
  if (kind == window::Kind::list_box) {
    // Nothing the user did not choose may stay selected after a delete. The keyboard keeps its
    // place: the focus cue stands on the row that took the deleted one's place (or the last
    // row), and with nothing selected the list box's Down chooses the row under the cue.
    send(hwnd, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const LRESULT count = send(hwnd, LB_GETCOUNT, 0, 0);
    if (count > 0) {
      const auto place = std::min<LRESULT>(static_cast<LRESULT>(position), count - 1);
      send(hwnd, LB_SETCARETINDEX, static_cast<WPARAM>(place), FALSE);
    }
  } else if (const auto picked = picked_.find(c); picked != picked_.end()) {
    if (picked->second == position) {
      picked_.erase(picked);
    } else if (picked->second > position) {
      --picked->second;
    }
  }
}

void Win32Form::show_msg(std::u16string_view prompt) {
  if (ending_session_) {
    // The session is ending: a box would hold the log-off up, or be closed unread.
    if (services_.debug_output) services_.debug_output((L"porone: " + wide(prompt)).c_str());
    return;
  }
  const std::wstring text = wide(prompt);
  const std::wstring title = wide(window::msg_title);
  // OK alone and no icon; the box's own message loop goes on delivering the timer's ticks.
  services_.message_box(hwnd_, text.c_str(), title.c_str(), MB_OK);
}

void Win32Form::show_notice(std::u16string_view text) {
  if (text.empty()) {
    close_notice();
    return;
  }
  if (!hwnd_) return;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  if (!notice_) {
    notice_ = CreateWindowExW(WS_EX_DLGMODALFRAME, notice_class, wide(window::msg_title).c_str(),
                              style, 0, 0, 0, 0, hwnd_, nullptr, instance(), nullptr);
    if (!notice_) return;
    SetWindowLongPtrW(notice_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    HFONT font = font_for(window::spec_of(window::Control::Label2));
    HWND label = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFT, 0, 0, 0, 0, notice_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(notice_text_id)), instance(), nullptr);
    HWND ok = CreateWindowExW(
        0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 0,
        0, 0, notice_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance(), nullptr);
    send(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    send(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  const std::wstring shown = wide(text);
  HWND label = GetDlgItem(notice_, notice_text_id);
  HWND ok = GetDlgItem(notice_, IDOK);
  SetWindowTextW(label, shown.c_str());

  // The box is as wide as its text needs, up to a limit past which the text wraps.
  RECT text_box{0, 0, pixels(notice_text_width), 0};
  if (HDC dc = GetDC(label)) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(send(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text_box,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
  }
  const int margin = pixels(notice_margin);
  const int button_width = pixels(notice_button_width);
  const int button_height = pixels(notice_button_height);
  const int inner_width = std::max<int>(text_box.right, button_width);
  MoveWindow(label, margin, margin, inner_width, text_box.bottom, TRUE);
  MoveWindow(ok, margin + (inner_width - button_width) / 2, 2 * margin + text_box.bottom,
             button_width, button_height, TRUE);
  RECT frame{0, 0, inner_width + 2 * margin, text_box.bottom + button_height + 3 * margin};
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT owner{};
  GetWindowRect(hwnd_, &owner);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(notice_, HWND_TOP, owner.left + ((owner.right - owner.left) - width) / 2,
               owner.top + ((owner.bottom - owner.top) - height) / 2, width, height,
               SWP_NOACTIVATE);
  // Shown without taking the focus: the tick that reports must not take the keyboard away
  // from the user's typing, and nothing waits for the box.
  ShowWindow(notice_, SW_SHOWNA);
}

void Win32Form::close_notice() {
  if (notice_) DestroyWindow(notice_);  // its window procedure forgets it
}

std::u16string Win32Form::open_file_dialog(std::u16string_view initial_name,
                                           std::u16string_view filter) {
  const std::wstring filters = open_file_filter(filter);
  // Room for the longest path Windows takes.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring initial = wide(initial_name.substr(0, file.size() - 1));
  std::copy(initial.begin(), initial.end(), file.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST;

  // The open dialog may move the current directory while it browses (OFN_NOCHANGEDIR holds
  // only for the save dialog). clock.ini and hour.ini are the start-up folder's whatever it
  // does; the folder is put back for a sound file named relative to it.
  std::error_code error;
  const std::filesystem::path before = std::filesystem::current_path(error);
  const BOOL chosen = services_.open_file_name(dialog);
  if (!before.empty()) std::filesystem::current_path(before, error);
  if (!chosen) return {};
  return u16(std::wstring_view(file.data()));
}

void Win32Form::unload() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Win32Form::show(int show_command) {
  if (!hwnd_) return;
  ShowWindow(hwnd_, show_command);
  UpdateWindow(hwnd_);
  last_focus_ = control(window::Control::on_List);
  SetFocus(last_focus_);
}

bool Win32Form::translate(MSG& message) {
  if (notice_ && IsDialogMessageW(notice_, &message)) return true;
  if (!hwnd_) return false;
  // A click moves the focus while its message is dispatched; the frames follow with the next
  // message, which after a click is always its button-up.
  frame_focused_button();
  if (!IsDialogMessageW(hwnd_, &message)) return false;
  frame_focused_button();  // Tab may have moved the focus
  return true;
}

void Win32Form::frame_focused_button() {
  HWND focus = GetFocus();
  if (focus == framed_for_) return;
  framed_for_ = focus;
  for (const auto& [c, button] : controls_) {
    if (!button || window::spec_of(c).kind != window::Kind::button) continue;
    const LONG_PTR want = button == focus ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) != want) {
      send(button, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
    }
  }
}

void Win32Form::annotate(HWND hwnd, bool description, std::u16string_view text) {
  if (services_.annotate && hwnd) services_.annotate(hwnd, description, wide(text));
}
int Win32Form::run() {
  MSG message{};
  while (hwnd_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!translate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}

void Win32Form::arm_timer() {
  follow_timer_period(hwnd_ && shared_.run_mode == plan::run_mode_armed);
  if (!hwnd_) return;
  services_.set_timer(hwnd_, timer_id,
                      static_cast<UINT>(events::next_tick_in_ms(shared_, clock_.now())));
}

void Win32Form::follow_timer_period(bool wanted) {
  if (wanted == period_held_) return;
  if (wanted) {
    // Without the finer resolution the timer works as before, only less punctually.
    if (!services_.time_begin_period ||
        services_.time_begin_period(armed_timer_period_ms) != TIMERR_NOERROR) {
      return;
    }
  } else if (services_.time_end_period) {
    services_.time_end_period(armed_timer_period_ms);
  }
  period_held_ = wanted;
}

void Win32Form::on_combo_change(window::Control c, int notification) {
  HWND combo = control(c);
  if (notification == CBN_SELCHANGE) {
    const LRESULT at = send(combo, CB_GETCURSEL, 0, 0);
    if (at >= 0 && static_cast<std::size_t>(at) < items_[c].size()) {
      picked_[c] = static_cast<std::size_t>(at);
    } else {
      picked_.erase(c);
    }
  } else if (notification == CBN_EDITCHANGE) {
    picked_.erase(c);
    // The box marks the first choice that begins with the typed text in its list, and on
    // Enter or on closing the list it would put that choice in place of what was typed.
    if (HWND list = combo_parts(combo).hwndList) {
      send(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
  }
}

LRESULT Win32Form::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const auto c = control_of(reinterpret_cast<HWND>(lparam));
      if (!c) return 0;
      if (window::spec_of(*c).kind == window::Kind::combo_box) {
        on_combo_change(*c, HIWORD(wparam));
      } else if (HIWORD(wparam) == BN_CLICKED) {
        events::click(*c, *this, shared_, files_, clock_, player_);
        // An event may move the aim of the tick that reads the next minute (START does).
        arm_timer();
      }
      return 0;
    }
    case DM_GETDEFID: {
      // Enter presses the focused command button, and nothing when the focus is elsewhere:
      // the window has no default button.
      const auto focus = control_of(GetFocus());
      if (focus && window::spec_of(*focus).kind == window::Kind::button) {
        return MAKELRESULT(control_id(*focus), DC_HASDEFID);
      }
      return 0;
    }
    case WM_TIMER:
      if (wparam == timer_id) {
        events::tick(*this, shared_, files_, clock_, player_);
        arm_timer();
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      const auto c = control_of(reinterpret_cast<HWND>(lparam));
      if (c && window::spec_of(*c).text_colour) {
        const window::Rgb colour = *window::spec_of(*c).text_colour;
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(colour.red, colour.green, colour.blue));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
    case WM_ACTIVATE:
      // Back in the window, the focus returns to the control that had it.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) last_focus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      if (last_focus_ && IsWindow(last_focus_)) SetFocus(last_focus_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends: END's path runs now, to its end, since the process may be ended as
      // soon as this returns. A session that goes on after all (wparam FALSE) changes nothing.
      if (!wparam) return 0;
      ending_session_ = true;
      [[fallthrough]];
    case WM_CLOSE:
      if (!events::unload(*this, shared_, files_)) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, timer_id);
      follow_timer_period(false);
      close_notice();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK Win32Form::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->controls_.clear();
    self->last_focus_ = nullptr;
    // A window destroyed inside a sent message (WM_ENDSESSION) leaves GetMessageW waiting for a
    // posted one: this one wakes the message loop, which then sees the window gone and ends.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->handle(message, wparam, lparam);
}

LRESULT CALLBACK Win32Form::notice_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case DM_GETDEFID:
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) DestroyWindow(hwnd);
      return 0;
    case WM_NCDESTROY:
      if (self && self->notice_ == hwnd) self->notice_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace win32
