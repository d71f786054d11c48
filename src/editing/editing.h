// Editing the plan: registering an entry from the window's boxes, deleting the selected entry
// and choosing the sound file. Each change is written to its file at once; a write that fails
// leaves the old file whole and is told to the user.
#pragma once

#include <string>
#include <string_view>

#include "plan/shared.h"
#include "storage/file_system.h"
#include "window/form.h"

namespace editing {

inline constexpr std::u16string_view missing_input_notice = u"未入力の項目があります。";
inline constexpr std::u16string_view bad_time_char_notice = u"時刻に使えない文字が含まれています。";
inline constexpr std::u16string_view unsavable_char_notice = u"保存できない文字が含まれています。";
// clock.ini was written by someone else a moment ago, or while it was being saved: the list
// shows their file, and the change waits for the user to make it again.
inline constexpr std::u16string_view unsettled_register_notice =
    u"clock.ini "
    u"がほかで書き換えられたばかりのため、登録しませんでした。少し待ってから、もう一度登録してくだ"
    u"さい。";
inline constexpr std::u16string_view unsettled_delete_notice =
    u"clock.ini "
    u"がほかで書き換えられたばかりのため、削除しませんでした。少し待ってから、もう一度削除してくだ"
    u"さい。";
inline constexpr std::u16string_view settings_write_failed_notice =
    u"hour.ini に書き込めませんでした。";

// The day cells and the mode cell of a new entry from the seven check boxes and the two option
// buttons: always six commas between the days, then ",毎" and/or ",単".
std::u16string set_week(const window::Form& form);

void save_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files);
void del_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files);
void Command2_Click(window::Form& form, plan::Shared& shared, storage::FileSystem& files);

}  // namespace editing
