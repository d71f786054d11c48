// The window layer's interface: what the handlers of every subsystem may do with the window,
// its controls and the platform services behind it (dialogs, boxes). The files, the clock and
// the sound player are handed to the handlers beside it. The Qt backend and the Win32 backend
// implement it; tests use a fake of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/form_table.h"

namespace window {

class Form {
 public:
  virtual ~Form() = default;

  // Captions of labels and buttons; the typed text of the two combo boxes.
  virtual std::u16string text(Control c) const = 0;
  virtual void set_caption(Control c, std::u16string_view caption) = 0;
  // Check boxes: ticked; option buttons: selected.
  virtual bool is_checked(Control c) const = 0;

  // Items of the list box and the combo boxes, positions from 0.
  virtual void add_item(Control c, std::u16string_view item) = 0;
  virtual void set_items(Control c, const std::vector<std::u16string>& items) = 0;
  virtual std::vector<std::u16string> items(Control c) const = 0;
  virtual std::size_t item_count(Control c) const = 0;
  virtual std::optional<std::size_t> selected_index(Control c) const = 0;
  virtual void remove_item(Control c, std::size_t position) = 0;

  // A modal box with the prompt, one OK button, no icon and the title "確認！". Timer events
  // go on arriving while it is open.
  virtual void show_msg(std::u16string_view prompt) = 0;
  // A notice that does not wait for the user (the tick must never block); an empty text
  // withdraws it.
  virtual void show_notice(std::u16string_view text) = 0;
  // The modal file-open dialog: the chosen file's full path, or empty when cancelled. It never
  // moves the current directory.
  virtual std::u16string open_file_dialog(std::u16string_view initial_name,
                                          std::u16string_view filter) = 0;
  // Closes the window, which ends the program.
  virtual void unload() = 0;
};

}  // namespace window
