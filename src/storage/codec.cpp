#include "storage/codec.h"

#include <algorithm>

namespace storage {
namespace {

using codec_detail::strict_decode;
using codec_detail::strict_encode;

bool is_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

bool has_surrogate(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), is_surrogate);
}

void escape(unsigned char b, std::u16string& out) { out += static_cast<char16_t>(escape_base + b); }

// ---- The platform asked line by line

// One character of CP932, taken only when it comes back to the same bytes.
bool decode_exact(std::string_view bytes, std::u16string& out) {
  std::u16string text;
  if (!decode_exactly(bytes, text) || text.size() != 1) return false;
  out += text;
  return true;
}

std::u16string decode_slowly(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (is_lead_byte(b) && i + 1 < bytes.size()) {
      const std::string_view pair = bytes.substr(i, 2);
      if (decode_exact(pair, out)) {
        ++i;
        continue;
      }
      std::u16string ignored;
      if (strict_decode(pair, ignored)) {
        // A valid pair that would be written back as other bytes: keep both bytes as they are.
        escape(b, out);
        escape(static_cast<unsigned char>(bytes[i + 1]), out);
        ++i;
        continue;
      }
      // Not a pair at all: only the lead byte is foreign, the next byte is read on its own.
    } else if (!is_lead_byte(b) && decode_exact(bytes.substr(i, 1), out)) {
      continue;
    }
    escape(b, out);
  }
  return out;
}

}  // namespace

// A line whose bytes convert and come back whole is the common case: one conversion each way.
// Any other line is taken apart character by character.
bool decode_exactly(std::string_view bytes, std::u16string& text) {
  std::string back;
  return strict_decode(bytes, text) && encode_exactly(text, back) && back == bytes;
}

bool encode_exactly(std::u16string_view text, std::string& bytes) {
  return !has_surrogate(text) && strict_encode(text, bytes);
}

std::u16string decode_cp932(std::string_view bytes) {
  std::u16string text;
  if (decode_exactly(bytes, text)) return text;
  return decode_slowly(bytes);
}

void append_cp932(std::u16string_view text, std::string& out) {
  std::string bytes;
  if (encode_exactly(text, bytes)) {
    out += bytes;
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      out += '?';  // a character outside the BMP: CP932 has none
      ++i;
    } else if (is_escape(u)) {
      out += static_cast<char>(static_cast<unsigned char>(u - escape_base));
    } else if (!is_surrogate(u) && strict_encode(text.substr(i, 1), bytes)) {
      out += bytes;
    } else {
      out += '?';
    }
  }
}

std::string encode_cp932(std::u16string_view text) {
  std::string out;
  append_cp932(text, out);
  return out;
}

bool cp932_can_hold(std::u16string_view text) {
  std::string bytes;
  std::u16string back;
  return encode_exactly(text, bytes) && strict_decode(bytes, back) && back == text;
}

char16_t cp932_pair_character(char lead, char trail) {
  const char bytes[2] = {lead, trail};
  std::u16string text;
  if (!strict_decode(std::string_view(bytes, 2), text) || text.size() != 1 ||
      is_surrogate(text[0])) {
    return 0;
  }
  return text[0];
}

}  // namespace storage
