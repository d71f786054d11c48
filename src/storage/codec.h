// The CP932 text codec used at the file edge. Inside the program text is UTF-16.
//
// The codec is lossless: a byte that does not start a valid CP932 character, or a byte pair
// whose character would encode back to other bytes (the duplicated NEC/IBM codes), is carried
// as an escape, the lone low surrogate U+DC00 + byte, and written back as that very byte. So
// any file read and written again comes back byte for byte.
//
// The platform's conversion is the authority for every mapping: a line is converted whole, and
// only a line that does not come back whole is taken apart character by character.
#pragma once

#include <string>
#include <string_view>

namespace storage {

// The escape of a byte is escape_base + the byte.
inline constexpr char16_t escape_base = 0xDC00;
inline bool is_escape(char16_t u) { return u >= escape_base && u <= escape_base + 0xFF; }
inline bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// A byte that starts a two-byte character of CP932.
inline bool is_lead_byte(unsigned b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

std::u16string decode_cp932(std::string_view bytes);
std::string encode_cp932(std::u16string_view text);
// The same bytes as encode_cp932, appended to `out`.
void append_cp932(std::u16string_view text, std::string& out);

// The fast paths of the two conversions, for a whole file at once: true, with the converted
// text, only where every character converts and comes back as itself (no escape is needed).
bool decode_exactly(std::string_view bytes, std::u16string& text);
bool encode_exactly(std::u16string_view text, std::string& bytes);

// True when every character of `text` is a real CP932 character that survives a write and a
// read unchanged. Escapes and other lone surrogates do not count: text typed by the user that
// fails this test would be stored as something else.
bool cp932_can_hold(std::u16string_view text);

// The character that the platform's code page gives the two bytes, 0 when it gives none (the
// window shows a duplicated NEC/IBM code, which the codec keeps as bytes, as that character).
char16_t cp932_pair_character(char lead, char trail);

namespace codec_detail {
// Strict conversions of the platform (glibc iconv or the Win32 code page 932 functions):
// false on any character that has no mapping, with `out` left unspecified.
bool strict_decode(std::string_view bytes, std::u16string& out);
bool strict_encode(std::u16string_view text, std::string& out);
}  // namespace codec_detail

}  // namespace storage
