// Strict CP932 conversions through the Win32 code page 932 functions.
//
// Windows maps five single bytes that CP932 leaves undefined (0x80, 0xA0, 0xFD, 0xFE, 0xFF) to
// U+0080 and U+F8F0 to U+F8F3 so that they survive a round trip. They are no characters of the
// code page, so they are refused here as glibc refuses them; the shared codec then carries
// them as escapes and the same file reads as the same text on both systems.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "storage/codec.h"

namespace storage::codec_detail {
namespace {

constexpr UINT cp932 = 932;

bool is_undefined_single_byte(unsigned char b) { return b == 0x80 || b == 0xA0 || b >= 0xFD; }
bool is_stand_in_for_undefined_byte(char16_t u) {
  return u == 0x0080 || (u >= 0xF8F0 && u <= 0xF8F3);
}

bool has_undefined_single_byte(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (is_lead_byte(b)) {
      ++i;  // the trail byte may be any value; the conversion judges the pair
    } else if (is_undefined_single_byte(b)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool strict_decode(std::string_view bytes, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > INT_MAX / 2 || has_undefined_single_byte(bytes)) return false;
  const int in_size = static_cast<int>(bytes.size());
  const int needed =
      MultiByteToWideChar(cp932, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0);
  if (needed <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(cp932, MB_ERR_INVALID_CHARS, bytes.data(), in_size, wide.data(),
                          needed) != needed) {
    return false;
  }
  out.assign(wide.begin(), wide.end());
  return true;
}

bool strict_encode(std::u16string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX / 2 ||
      std::any_of(text.begin(), text.end(), is_stand_in_for_undefined_byte)) {
    return false;
  }
  const std::wstring wide(text.begin(), text.end());
  const int in_size = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  const int needed = WideCharToMultiByte(cp932, WC_NO_BEST_FIT_CHARS, wide.data(), in_size, nullptr,
                                         0, nullptr, &used_default);
  if (needed <= 0 || used_default) return false;
  out.assign(static_cast<std::size_t>(needed), '\0');
  used_default = FALSE;
  if (WideCharToMultiByte(cp932, WC_NO_BEST_FIT_CHARS, wide.data(), in_size, out.data(), needed,
                          nullptr, &used_default) != needed ||
      used_default) {
    return false;
  }
  return true;
}

}  // namespace storage::codec_detail
