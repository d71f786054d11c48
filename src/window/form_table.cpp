#include "window/form_table.h"

namespace window {
namespace {

constexpr Font gothic_12{u"ＭＳ Ｐゴシック", 1200, 400, 128};
constexpr Font gothic_bold{u"ＭＳ Ｐゴシック", 1575, 700, 128};
constexpr Font rounded_12{u"HG丸ｺﾞｼｯｸM-PRO", 1200, 400, 128};
constexpr Rgb navy{0, 0, 128};

using enum Control;
using enum Kind;

constexpr FormSpec form{"Form1", u"ポロネ", 4710, 4065};

// In tab-index order; the timer and the dialog component are not shown.
constexpr ControlSpec controls[] = {
    {on_List, "on_List", list_box, Form1, 240, 1800, 2775, 1320, u"", {}, {}, Align::left, 0},
    {nou_t, "nou_t", label, Form1, 360, 240, 1455, 375, u"", rounded_12, navy, Align::centre, 1},
    {save, "save", button, Form1, 240, 1320, 735, 375, u"登録", {}, {}, Align::left, 2},
    {str, "str", button, Form1, 3120, 240, 1455, 375, u"START", {}, {}, Align::left, 3},
    {del, "del", button, Form1, 1200, 1320, 735, 375, u"削除", {}, {}, Align::left, 4},
    {Label1, "Label1", label, Form1, 1080, 840, 135, 375, u":", gothic_bold, {}, Align::left, 5},
    {Combo1, "Combo1", combo_box, Form1, 240, 840, 735, 360, u"", gothic_12, {}, Align::left, 6},
    {Frame1, "Frame1", frame, Form1, 3120, 720, 1455, 3135, u"曜日", {}, {}, Align::left, 7},
    {Frame2, "Frame2", frame, Frame1, 120, 240, 1095, 975, u"繰り返し", {}, {}, Align::left, 8},
    {Option1, "Option1", option, Frame2, 240, 240, 735, 255, u"毎週", {}, {}, Align::left, 9, true},
    {Option2, "Option2", option, Frame2, 240, 600, 615, 255, u"1回", {}, {}, Align::left, 10},
    {Check1,
     "Check1",
     check_box,
     Frame1,
     240,
     1320,
     855,
     255,
     u"日曜日",
     {},
     {},
     Align::left,
     11,
     true},
    {Check2,
     "Check2",
     check_box,
     Frame1,
     240,
     1560,
     855,
     255,
     u"月曜日",
     {},
     {},
     Align::left,
     12,
     true},
    {Check3,
     "Check3",
     check_box,
     Frame1,
     240,
     1800,
     855,
     255,
     u"火曜日",
     {},
     {},
     Align::left,
     13,
     true},
    {Check4,
     "Check4",
     check_box,
     Frame1,
     240,
     2040,
     855,
     255,
     u"水曜日",
     {},
     {},
     Align::left,
     14,
     true},
    {Check5,
     "Check5",
     check_box,
     Frame1,
     240,
     2280,
     855,
     255,
     u"木曜日",
     {},
     {},
     Align::left,
     15,
     true},
    {Check6,
     "Check6",
     check_box,
     Frame1,
     240,
     2520,
     855,
     255,
     u"金曜日",
     {},
     {},
     Align::left,
     16,
     true},
    {Check7,
     "Check7",
     check_box,
     Frame1,
     240,
     2760,
     855,
     255,
     u"土曜日",
     {},
     {},
     Align::left,
     17,
     true},
    {on_time,
     "on_time",
     combo_box,
     Form1,
     1200,
     840,
     735,
     360,
     u"",
     gothic_12,
     {},
     Align::left,
     18},
    {Command1, "Command1", button, Form1, 2160, 1320, 855, 375, u"END", {}, {}, Align::left, 19},
    {Command2, "Command2", button, Form1, 2160, 840, 855, 375, u"音設定", {}, {}, Align::left, 20},
    {Label2, "Label2", label, Form1, 240, 3240, 2775, 615, u"", {}, {}, Align::left, 21},
    {Timer1, "Timer1", timer, Form1, 0, 0, 0, 0, u"", {}, {}, Align::left, -1},
    {CommonDialog1, "CommonDialog1", file_dialog, Form1, 0, 0, 0, 0, u"", {}, {}, Align::left, -1},
};

}  // namespace

const FormSpec& form_spec() { return form; }

std::span<const ControlSpec> control_specs() { return controls; }

const ControlSpec& spec_of(Control id) {
  for (const auto& layout : controls) {
    if (layout.id == id) return layout;
  }
  return controls[0];  // every Control but Form1 is in the table
}

}  // namespace window
