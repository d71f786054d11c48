// The CP932 text codec used at the file edge. Inside the program text is UTF-16.
//
// The codec is lossless: a byte that does not start a valid CP932 character, or a byte pair
// whose character would encode back to other bytes (the duplicated NEC/IBM codes), is carried
// as an escape, the lone low surrogate U+DC00 + byte, and written back as that very byte. So
// any file read and written again comes back byte for byte.
//
// The platform's conversion is the authority for every mapping. It is asked once for each byte,
// byte pair and code unit the program meets, and its answers are kept for the rest of the run,
// so that a line costs a table look-up per character instead of two whole conversions.
#pragma once

#include <string>
#include <string_view>

namespace storage {

std::u16string decode_cp932(std::string_view bytes);
std::string encode_cp932(std::u16string_view text);
// The same bytes as encode_cp932, appended to `out`.
void append_cp932(std::u16string_view text, std::string& out);

// True when every character of `text` is a real CP932 character that survives a write and a
// read unchanged. Escapes and other lone surrogates do not count: text typed by the user that
// fails this test would be stored as something else.
bool cp932_can_hold(std::u16string_view text);

namespace codec_detail {
// Strict conversions of the platform (glibc iconv or the Win32 code page 932 functions):
// false on any character that has no mapping, with `out` left unspecified.
bool strict_decode(std::string_view bytes, std::u16string& out);
bool strict_encode(std::u16string_view text, std::string& out);

// The same three conversions asked of the platform line by line, without the answers that the
// codec keeps of every character it has met. The kept answers must give the same results.
std::u16string decode_through_platform(std::string_view bytes);
std::string encode_through_platform(std::u16string_view text);
bool can_hold_through_platform(std::u16string_view text);
}  // namespace codec_detail

}  // namespace storage
