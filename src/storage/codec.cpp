#include "storage/codec.h"

#include <atomic>
#include <cstdint>

namespace storage {
namespace {

using codec_detail::strict_decode;
using codec_detail::strict_encode;

constexpr char16_t escape_base = 0xDC00;

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_escape(char16_t u) { return u >= escape_base && u <= escape_base + 0xFF; }

bool has_surrogate(std::u16string_view text) {
  for (char16_t u : text) {
    if (is_surrogate(u)) return true;
  }
  return false;
}

void escape(unsigned char b, std::u16string& out) { out += static_cast<char16_t>(escape_base + b); }

// ---- The platform asked line by line

// One character of CP932, taken only when it comes back to the same bytes.
bool decode_exact(std::string_view bytes, std::u16string& out) {
  std::u16string text;
  std::string back;
  if (!strict_decode(bytes, text) || text.size() != 1 || has_surrogate(text)) return false;
  if (!strict_encode(text, back) || back != bytes) return false;
  out += text;
  return true;
}

std::u16string decode_slowly(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (is_lead_byte(b) && i + 1 < bytes.size()) {
      const std::string_view pair = bytes.substr(i, 2);
      if (decode_exact(pair, out)) {
        i += 2;
        continue;
      }
      std::u16string ignored;
      if (strict_decode(pair, ignored)) {
        // A valid pair that would be written back as other bytes: keep both bytes as they are.
        escape(b, out);
        escape(static_cast<unsigned char>(bytes[i + 1]), out);
        i += 2;
        continue;
      }
      // Not a pair at all: only the lead byte is foreign, the next byte is read on its own.
    } else if (!is_lead_byte(b) && decode_exact(bytes.substr(i, 1), out)) {
      i += 1;
      continue;
    }
    escape(b, out);
    i += 1;
  }
  return out;
}

// ---- The platform's answers, kept per character
//
// An answer is 0 while the platform has not been asked; otherwise its kind in the bits above
// the low 16, which hold the code unit or the bytes. Threads that ask at once store the same
// answer, so relaxed loads and stores suffice.

// What a byte (0x00 to 0xFF) or a byte pair (lead << 8 | trail) reads as.
enum DecodeKind : std::uint32_t {
  decodes_exactly = 1,  // one character that is written back as these bytes: the low 16 bits
  decodes_escaped = 2,  // a character, but one that comes back as other bytes (or a surrogate)
  decodes_not = 3,      // no character of the code page
  decodes_oddly = 4,    // more than one code unit: the line is left to the platform whole
};

// What a code unit outside the surrogates is written as.
enum EncodeKind : std::uint32_t {
  encodes_one = 1,  // one byte, the low 8 bits
  encodes_two = 2,  // two bytes, lead byte in bits 8 to 15
  encodes_not = 3,
  encodes_oddly = 4,  // bytes of another shape: the text is left to the platform whole
};
constexpr std::uint32_t reads_back_alike = 1u << 20;  // its bytes decode to the unit alone

std::atomic<std::uint32_t> decode_answers[0x10000];
std::atomic<std::uint32_t> encode_answers[0x10000];

std::uint32_t kind_of(std::uint32_t answer) { return (answer >> 16) & 0xF; }

std::uint32_t ask_decode(std::string_view bytes) {
  std::u16string text;
  if (!strict_decode(bytes, text)) return decodes_not << 16;
  if (text.size() != 1) return decodes_oddly << 16;
  std::string back;
  if (is_surrogate(text[0]) || !strict_encode(text, back)) return decodes_escaped << 16;
  if (back == bytes) return decodes_exactly << 16 | text[0];
  // Written back with another length, the line's bytes could realign: left to the platform.
  if (back.size() != bytes.size()) return decodes_oddly << 16;
  return decodes_escaped << 16;
}

[[gnu::noinline]] std::uint32_t ask_decode_and_keep(std::atomic<std::uint32_t>& slot,
                                                    const unsigned char* at, unsigned pair) {
  const std::uint32_t answer =
      ask_decode(std::string_view(reinterpret_cast<const char*>(at), pair ? 2 : 1));
  slot.store(answer, std::memory_order_relaxed);
  return answer;
}

// The answer for the byte at `at` (pair 0), or for the pair that starts there (pair 1). The
// slot is found without a branch: lines mix one- and two-byte characters at random.
std::uint32_t decode_answer(const unsigned char* at, unsigned pair) {
  const std::size_t index =
      static_cast<std::size_t>(at[0]) << (8 * pair) | (at[pair] & (0u - pair));
  auto& slot = decode_answers[index];
  const std::uint32_t answer = slot.load(std::memory_order_relaxed);
  return answer != 0 ? answer : ask_decode_and_keep(slot, at, pair);
}

std::uint32_t ask_encode(char16_t unit) {
  const std::u16string_view text(&unit, 1);
  std::string bytes;
  if (!strict_encode(text, bytes)) return encodes_not << 16;
  std::uint32_t answer = 0;
  if (bytes.size() == 1 && !is_lead_byte(static_cast<unsigned char>(bytes[0]))) {
    answer = encodes_one << 16 | static_cast<unsigned char>(bytes[0]);
  } else if (bytes.size() == 2 && is_lead_byte(static_cast<unsigned char>(bytes[0]))) {
    answer = encodes_two << 16 | std::uint32_t{static_cast<unsigned char>(bytes[0])} << 8 |
             static_cast<unsigned char>(bytes[1]);
  } else {
    return encodes_oddly << 16;
  }
  std::u16string back;
  if (strict_decode(bytes, back)) {
    if (back.size() != 1) return encodes_oddly << 16;
    if (back[0] == unit) answer |= reads_back_alike;
  }
  return answer;
}

std::uint32_t encode_answer(char16_t unit) {
  auto& slot = encode_answers[unit];
  std::uint32_t answer = slot.load(std::memory_order_relaxed);
  if (answer == 0) {
    answer = ask_encode(unit);
    slot.store(answer, std::memory_order_relaxed);
  }
  return answer;
}

}  // namespace

namespace codec_detail {

std::u16string decode_through_platform(std::string_view bytes) {
  std::u16string text;
  std::string back;
  if (strict_decode(bytes, text) && !has_surrogate(text) && strict_encode(text, back) &&
      back == bytes) {
    return text;
  }
  return decode_slowly(bytes);
}

std::string encode_through_platform(std::u16string_view text) {
  std::string out;
  if (!has_surrogate(text) && strict_encode(text, out)) return out;
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t u = text[i];
    if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      out += '?';  // a character outside the BMP: CP932 has none
      i += 2;
      continue;
    }
    if (is_escape(u)) {
      out += static_cast<char>(static_cast<unsigned char>(u - escape_base));
    } else {
      std::string one;
      if (!has_surrogate(text.substr(i, 1)) && strict_encode(text.substr(i, 1), one)) {
        out += one;
      } else {
        out += '?';
      }
    }
    i += 1;
  }
  return out;
}

bool can_hold_through_platform(std::u16string_view text) {
  if (has_surrogate(text)) return false;
  std::string bytes;
  std::u16string back;
  return strict_encode(text, bytes) && strict_decode(bytes, back) && back == text;
}

}  // namespace codec_detail

// The kept answers give what the platform gives for the whole line: the code page has no
// state, so a line converts as its characters one by one, and a line that comes back whole is
// one whose every character comes back whole.
std::u16string decode_cp932(std::string_view bytes) {
  // Written through a pointer into room for the longest outcome, one unit per byte.
  std::u16string out(bytes.size(), u'\0');
  char16_t* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = from + bytes.size();
  while (from < end) {
    const unsigned char b = *from;
    const unsigned lead = is_lead_byte(b) ? 1 : 0;
    if (lead && from + 1 == end) {  // a lead byte that ends the line
      *to++ = static_cast<char16_t>(escape_base + b);
      break;
    }
    const std::uint32_t answer = decode_answer(from, lead);
    const std::uint32_t kind = kind_of(answer);
    if (kind == decodes_exactly) {  // nearly always: without a branch on the length
      *to++ = static_cast<char16_t>(answer & 0xFFFF);
      from += 1 + lead;
    } else if (kind == decodes_escaped) {
      *to++ = static_cast<char16_t>(escape_base + b);
      if (lead) *to++ = static_cast<char16_t>(escape_base + from[1]);
      from += 1 + lead;
    } else if (kind == decodes_not) {
      *to++ = static_cast<char16_t>(escape_base + b);  // of a pair, only the lead byte is foreign
      from += 1;
    } else {
      return codec_detail::decode_through_platform(bytes);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

void append_cp932(std::u16string_view text, std::string& out) {
  // Written through a pointer into room for the longest outcome, two bytes per unit.
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* to = out.data() + start;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t u = text[i];
    if (is_surrogate(u)) {
      if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
        *to++ = '?';  // a character outside the BMP: CP932 has none
        i += 2;
        continue;
      }
      *to++ = is_escape(u) ? static_cast<char>(static_cast<unsigned char>(u - escape_base)) : '?';
      i += 1;
      continue;
    }
    const std::uint32_t answer = encode_answer(u);
    const std::uint32_t kind = kind_of(answer);
    if (kind == encodes_one || kind == encodes_two) {  // nearly always: one path for both
      // Two bytes are put down either way (there is room for them); a single byte's second is
      // overwritten by what follows or cut off at the end.
      const unsigned two = kind == encodes_two ? 1 : 0;
      to[0] = static_cast<char>((answer >> (8 * two)) & 0xFF);
      to[1] = static_cast<char>(answer & 0xFF);
      to += 1 + two;
    } else if (kind == encodes_not) {
      *to++ = '?';
    } else {
      out.resize(start);
      out += codec_detail::encode_through_platform(text);
      return;
    }
    i += 1;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string encode_cp932(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  append_cp932(text, out);
  return out;
}

bool cp932_can_hold(std::u16string_view text) {
  if (has_surrogate(text)) return false;
  for (char16_t u : text) {
    const std::uint32_t answer = encode_answer(u);
    const std::uint32_t kind = kind_of(answer);
    if (kind == encodes_oddly) return codec_detail::can_hold_through_platform(text);
    if (kind == encodes_not || (answer & reads_back_alike) == 0) return false;
  }
  return true;
}

}  // namespace storage
