#include "window/display.h"

#include <algorithm>

#include "storage/codec.h"

namespace window {
namespace {

using storage::escape_base;
using storage::is_escape;
using storage::is_high_surrogate;
using storage::is_lead_byte;
using storage::is_low_surrogate;

constexpr char16_t replacement = 0xFFFD;

// The mark of a lone LF: an arrow that every Japanese font has (the control pictures of
// U+2400 have a glyph in none of the window's fonts, and would show as a box).
constexpr char16_t line_feed_mark = u'\u2193';

// What a control character shows as, 0 for a character that shows as itself.
char16_t picture_of_control(char16_t u) {
  if (u == u'\n') return line_feed_mark;
  if (u < 0x20 || u == 0x7F) return replacement;
  return 0;
}

// The display form, and whether it was cut.
std::u16string display(std::u16string_view text, bool& cut) {
  cut = false;
  std::u16string shown;
  shown.reserve(text.size() < display_limit ? text.size() : display_limit + 1);
  for (std::size_t i = 0; i < text.size();) {
    const char16_t u = text[i];
    char16_t picture = 0;   // what the piece shows as, 0 while it shows as itself
    std::size_t units = 1;  // of the text, in the piece
    if (is_escape(u)) {
      picture = replacement;
      // The codec pairs a lead byte with the byte after it, left to right, so a run of escapes
      // is read again the same way.
      const unsigned lead = u - escape_base;
      if (is_lead_byte(lead) && i + 1 < text.size() && is_escape(text[i + 1])) {
        if (const char16_t c = storage::cp932_pair_character(
                static_cast<char>(lead), static_cast<char>(text[i + 1] - escape_base))) {
          picture = c;
          units = 2;
        }
      }
    } else if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      units = 2;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      picture = replacement;
    } else {
      picture = picture_of_control(u);
    }
    const std::u16string_view piece =
        picture != 0 ? std::u16string_view(&picture, 1) : text.substr(i, units);
    if (shown.size() + piece.size() > display_limit) {
      shown += display_cut_mark;
      cut = true;
      break;
    }
    shown += piece;
    i += units;
  }
  return shown;
}

}  // namespace

bool shows_as_itself(std::u16string_view text) {
  // Surrogates (escapes among them) and control characters take the long way.
  return text.size() <= display_limit && std::none_of(text.begin(), text.end(), [](char16_t u) {
           return (u >= 0xD800 && u <= 0xDFFF) || picture_of_control(u) != 0;
         });
}

std::u16string display_text(std::u16string_view text) {
  if (shows_as_itself(text)) return std::u16string(text);
  bool cut = false;
  return display(text, cut);
}

std::u16string picked_text(std::u16string_view own) {
  if (std::none_of(own.begin(), own.end(), is_escape)) return std::u16string(own);
  bool cut = false;
  std::u16string shown = display(own, cut);
  return cut ? std::u16string(own) : shown;
}

}  // namespace window
