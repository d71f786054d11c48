// The window as the user meets it: the native controls, their places at the screen's dots per
// inch, fonts, colours, the icon, the frame and the keyboard focus.
#include <cmath>
#include <map>
#include <set>

#include "win32_test_support.h"
#include "window/form_table.h"
#include "window/icon.h"

namespace {

using window::Control;
using window::Kind;
using namespace win32_testing;

std::wstring class_of(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  CharUpperW(name);
  return name;
}

LONG style_of(HWND hwnd) { return GetWindowLongW(hwnd, GWL_STYLE); }

RECT rect_in_client(HWND child, HWND parent) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The control that holds the focus, counting a combo box's text field as the combo box.
HWND focused_control(HWND form) {
  HWND focus = GetFocus();
  while (focus && GetParent(focus) != form) focus = GetParent(focus);
  return focus;
}

class WindowTest : public Win32FormTest {};

TEST_F(WindowTest, EveryControlIsItsNativeKindAtItsPlaceWithItsCaptionAndState) {
  open();
  const std::map<Kind, std::wstring> classes = {
      {Kind::list_box, L"LISTBOX"},   {Kind::label, L"STATIC"}, {Kind::button, L"BUTTON"},
      {Kind::combo_box, L"COMBOBOX"}, {Kind::frame, L"BUTTON"}, {Kind::option, L"BUTTON"},
      {Kind::check_box, L"BUTTON"},
  };
  // Where each container's client-area origin lies, in pixels of the window's client area.
  std::map<Control, POINT> origins{{Control::Form1, {0, 0}}};
  int shown = 0;
  for (const auto& layout : window::control_specs()) {
    SCOPED_TRACE(std::string(layout.name));
    ASSERT_EQ(form->control_named(layout.name), layout.id);
    if (layout.kind == Kind::timer || layout.kind == Kind::file_dialog) {
      EXPECT_EQ(hwnd(layout.id), nullptr);
      continue;
    }
    ++shown;
    HWND control = hwnd(layout.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), form->hwnd());
    EXPECT_EQ(GetDlgCtrlID(control), Win32Form::control_id(layout.id));
    EXPECT_EQ(class_of(control), classes.at(layout.kind));
    EXPECT_TRUE(IsWindowVisible(control));

    const POINT container = origins.at(layout.container);
    const POINT at{container.x + form->pixels(layout.left), container.y + form->pixels(layout.top)};
    origins[layout.id] = at;
    const RECT r = rect_in_client(control, form->hwnd());
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    EXPECT_EQ(r.right - r.left, form->pixels(layout.width));
    if (layout.kind == Kind::combo_box) {
      // As tall as the table says, or taller where the font needs it: typed digits show whole.
      EXPECT_GE(r.bottom - r.top, form->pixels(layout.height));
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      ASSERT_TRUE(GetComboBoxInfo(control, &info));
      RECT field{};
      GetClientRect(info.hwndItem, &field);
      TEXTMETRICW metrics{};
      HDC dc = GetDC(info.hwndItem);
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(info.hwndItem, WM_GETFONT, 0, 0)));
      GetTextMetricsW(dc, &metrics);
      ReleaseDC(info.hwndItem, dc);
      EXPECT_GE(field.bottom, metrics.tmAscent) << "the text field holds the digits to their foot";
    } else {
      EXPECT_EQ(r.bottom - r.top, form->pixels(layout.height));
    }

    if (layout.id == Control::nou_t) {
      EXPECT_EQ(window_text(control), L"7:29:59") << "the clock from the start";
    } else if (layout.kind == Kind::combo_box) {
      EXPECT_EQ(window_text(control), L"");
      EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), 0);
    } else {
      EXPECT_EQ(window_text(control), wide(layout.caption));
    }
    if (layout.kind == Kind::option || layout.kind == Kind::check_box) {
      EXPECT_EQ(checked(layout.id), layout.checked);
    }
  }
  EXPECT_EQ(shown, 22);
  int children = 0;
  for (HWND c = GetWindow(form->hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
  EXPECT_EQ(children, shown);
}

TEST_F(WindowTest, StylesMakeTheControlsBehaveAsTheTableSays) {
  open();
  const LONG list = style_of(hwnd(Control::on_List));
  EXPECT_FALSE(list & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) << "one item, kept in order";
  for (Control c : {Control::Combo1, Control::on_time}) {
    const LONG combo = style_of(hwnd(c));
    EXPECT_EQ(combo & 3, CBS_DROPDOWN) << "a list to pick from and a field to type in";
    EXPECT_FALSE(combo & CBS_SORT);
  }
  for (Control c : {Control::Frame1, Control::Frame2}) {
    EXPECT_EQ(style_of(hwnd(c)) & BS_TYPEMASK, BS_GROUPBOX);
  }
  for (Control c : {Control::Check1, Control::Check4, Control::Check7}) {
    EXPECT_EQ(style_of(hwnd(c)) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  }
  for (Control c : {Control::Option1, Control::Option2}) {
    EXPECT_EQ(style_of(hwnd(c)) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
  }
  EXPECT_TRUE(style_of(hwnd(Control::Option1)) & WS_GROUP);
  EXPECT_FALSE(style_of(hwnd(Control::Option2)) & WS_GROUP);
  EXPECT_TRUE(style_of(hwnd(Control::Check1)) & WS_GROUP) << "the day boxes are not options";
  for (Control c :
       {Control::save, Control::str, Control::del, Control::Command1, Control::Command2}) {
    EXPECT_EQ(style_of(hwnd(c)) & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button";
  }
  EXPECT_TRUE(style_of(hwnd(Control::nou_t)) & SS_CENTER);
  EXPECT_TRUE(style_of(hwnd(Control::Label2)) & SS_NOPREFIX) << "an & in a path shows as &";

  // Selecting one option clears the other; a day box ticks and unticks on its own.
  click(Control::Option2);
  EXPECT_FALSE(checked(Control::Option1));
  EXPECT_TRUE(checked(Control::Option2));
  click(Control::Option1);
  EXPECT_TRUE(checked(Control::Option1));
  EXPECT_FALSE(checked(Control::Option2));
  click(Control::Check3);
  EXPECT_FALSE(checked(Control::Check3));
  EXPECT_TRUE(checked(Control::Check2));
}

TEST_F(WindowTest, TheFrameIsFixedAroundTheClientAreaWithTheCaptionAndIcon) {
  open();
  const auto& layout = window::form_spec();
  RECT client{};
  GetClientRect(form->hwnd(), &client);
  EXPECT_EQ(client.right, form->pixels(layout.client_width));
  EXPECT_EQ(client.bottom, form->pixels(layout.client_height));
  if (form->dpi() == 96.0) {
    EXPECT_EQ(client.right, 314);
    EXPECT_EQ(client.bottom, 271);
  }
  const LONG style = style_of(form->hwnd());
  EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU) << "the close command ends the program";
  EXPECT_EQ(window_text(form->hwnd()), L"ポロネ");

  // The icon is the drawing of every backend, carried through the .ico resource unchanged.
  auto icon = reinterpret_cast<HICON>(SendMessageW(form->hwnd(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour{};
  GetObjectW(info.hbmColor, sizeof colour, &colour);
  ASSERT_EQ(colour.bmWidth, window::icon_size);
  ASSERT_EQ(colour.bmHeight, window::icon_size);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = window::icon_size;
  format.bmiHeader.biHeight = -window::icon_size;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> pixels(window::icon_size * window::icon_size);
  std::vector<std::uint32_t> mask(pixels.size());
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, window::icon_size, pixels.data(), &format, DIB_RGB_COLORS);
  GetDIBits(dc, info.hbmMask, 0, window::icon_size, mask.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  const window::Icon& drawn = window::app_icon();
  int differences = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const bool transparent = (mask[i] & 0xFFFFFF) != 0;
    if (transparent != !drawn.opaque[i]) ++differences;
    if (drawn.opaque[i]) {
      const window::Rgb want = drawn.palette[drawn.pixels[i]];
      const std::uint32_t got = pixels[i] & 0xFFFFFF;
      if (got != (static_cast<std::uint32_t>(want.red) << 16 |
                  static_cast<std::uint32_t>(want.green) << 8 | want.blue)) {
        ++differences;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST_F(WindowTest, FontsAreTheNamedShiftJisFontsAtTheirSizes) {
  open();
  HFONT dialog_font = nullptr;
  for (const auto& layout : window::control_specs()) {
    HWND control = hwnd(layout.id);
    if (!control) continue;
    SCOPED_TRACE(std::string(layout.name));
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << "not the bold system font";
    LOGFONTW logical{};
    ASSERT_EQ(GetObjectW(font, sizeof logical, &logical), static_cast<int>(sizeof logical));
    if (!layout.font) {
      // Every control without a font of its own shares the system's dialog font.
      if (!dialog_font) dialog_font = font;
      EXPECT_EQ(font, dialog_font);
      continue;
    }
    EXPECT_EQ(std::wstring(logical.lfFaceName), wide(layout.font->family));
    EXPECT_EQ(logical.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(logical.lfHeight, -std::lround(layout.font->centipoints * form->dpi() / 7200.0));
    EXPECT_EQ(logical.lfWeight, layout.font->weight);
    EXPECT_FALSE(logical.lfItalic || logical.lfUnderline || logical.lfStrikeOut);
    // The font that draws the text holds the Japanese characters.
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_EQ(GetTextCharset(dc), SHIFTJIS_CHARSET);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
  }
  if (form->dpi() == 96.0) {
    LOGFONTW bold{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd(Control::Label1), WM_GETFONT, 0, 0)),
               sizeof bold, &bold);
    EXPECT_EQ(bold.lfHeight, -21) << "15.75 pt";
  }
}

TEST_F(WindowTest, TheClockLabelIsDrawnInNavyAndOtherLabelsInTheUsualColour) {
  open();
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(form->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(hwnd(Control::nou_t)));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 128));
  SendMessageW(form->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(hwnd(Control::Label2)));
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT));

  // The label really paints its text in that colour.
  RECT r{};
  GetClientRect(hwnd(Control::nou_t), &r);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(hwnd(Control::nou_t), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  int navy = 0, other_ink = 0;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) {
      const COLORREF p = GetPixel(dc, x, y);
      if (p == face) continue;
      const bool bluish = GetBValue(p) > GetRValue(p) + 40 && GetBValue(p) > GetGValue(p) + 40;
      (bluish ? navy : other_ink) += 1;
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EXPECT_GT(navy, 20) << "the clock text is drawn";
  EXPECT_LT(other_ink, navy);
}

TEST_F(WindowTest, FocusStartsInTheListAndTabFollowsTheTabIndexWithOneStopForTheOptions) {
  open();
  EXPECT_EQ(GetFocus(), hwnd(Control::on_List));
  const std::vector<Control> order = {
      Control::save,    Control::str,      Control::del,      Control::Combo1,
      Control::Option1, Control::Check1,   Control::Check2,   Control::Check3,
      Control::Check4,  Control::Check5,   Control::Check6,   Control::Check7,
      Control::on_time, Control::Command1, Control::Command2, Control::on_List,
  };
  for (Control expected : order) {
    MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
    ASSERT_TRUE(form->translate(tab));
    pump();
    EXPECT_EQ(focused_control(form->hwnd()), hwnd(expected))
        << "after Tab, expected " << window::spec_of(expected).name;
  }
}

TEST_F(WindowTest, TheFocusComesBackToItsControlWhenTheWindowIsActivatedAgain) {
  open();
  SetFocus(hwnd(Control::Check5));
  SendMessageW(form->hwnd(), WM_ACTIVATE, WA_INACTIVE, 0);
  SetFocus(nullptr);
  SendMessageW(form->hwnd(), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(GetFocus(), hwnd(Control::Check5));
}

}  // namespace
