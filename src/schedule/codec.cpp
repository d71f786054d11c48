#include "schedule/codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace schedule {
namespace {

using codec_detail::strict_decode;
using codec_detail::strict_encode;

constexpr char16_t escape_base = 0xDC00;

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_escape(char16_t u) { return u >= escape_base && u <= escape_base + 0xFF; }

bool has_surrogate(std::u16string_view text) {
  for (char16_t u : text) {
    if (u >= 0xD800 && u <= 0xDFFF) return true;
  }
  return false;
}

// One character of CP932, taken only when it comes back to the same bytes.
bool decode_exact(std::string_view bytes, std::u16string& out) {
  std::u16string text;
  std::string back;
  if (!strict_decode(bytes, text) || text.size() != 1 || has_surrogate(text)) return false;
  if (!strict_encode(text, back) || back != bytes) return false;
  out += text;
  return true;
}

void escape(unsigned char b, std::u16string& out) { out += static_cast<char16_t>(escape_base + b); }

// What the platform's conversions make of one byte, one byte pair or one UTF-16 unit, asked once
// and then remembered: a call into the platform per line, or per character where a line holds
// foreign bytes, made a 10 MB clock.ini take seconds to read. The answers do not depend on what
// stands around the character.
class Memo {
 public:
  enum Kind : std::uint8_t { unknown, exact, valid_pair, foreign };
  struct Decoded {
    Kind kind = unknown;
    char16_t unit = 0;
  };

  // A single byte that is not a lead byte: exact or foreign.
  Decoded single(unsigned char b) {
    Decoded& d = singles_[b];
    if (d.kind == unknown) d = ask(std::string(1, static_cast<char>(b)), false);
    return d;
  }
  // A lead byte and the byte after it: exact, a valid pair that encodes back otherwise, or
  // foreign (only the lead byte is, the next one is read on its own).
  Decoded pair(unsigned char lead, unsigned char trail) {
    Decoded& d = pairs_[static_cast<std::size_t>(lead) * 256 + trail];
    if (d.kind == unknown) {
      const char both[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      d = ask(std::string(both, 2), true);
    }
    return d;
  }
  // The bytes of one UTF-16 unit that is not a surrogate: one or two bytes, or none ("?").
  std::string_view encoded(char16_t u) {
    Encoded& e = encoded_[u];
    if (e.kind == unknown) {
      std::string one;
      e.kind = foreign;
      if (strict_encode(std::u16string_view(&u, 1), one) && one.size() <= 2) {
        e.kind = exact;
        e.size = static_cast<std::uint8_t>(one.size());
        std::copy(one.begin(), one.end(), e.bytes.begin());
      }
    }
    if (e.kind != exact) return "?";
    return std::string_view(e.bytes.data(), e.size);
  }

 private:
  struct Encoded {
    Kind kind = unknown;
    std::uint8_t size = 0;
    std::array<char, 2> bytes{};
  };

  static Decoded ask(const std::string& bytes, bool is_pair) {
    std::u16string out;
    if (decode_exact(bytes, out)) return {exact, out[0]};
    std::u16string ignored;
    if (is_pair && strict_decode(bytes, ignored)) return {valid_pair, 0};
    return {foreign, 0};
  }

  std::array<Decoded, 256> singles_{};
  std::array<Decoded, 256 * 256> pairs_{};
  std::array<Encoded, 65536> encoded_{};
};

Memo& memo() {
  // One per thread, as the platform's converters are.
  thread_local const std::unique_ptr<Memo> each = std::make_unique<Memo>();
  return *each;
}

std::u16string decode_by_character(std::string_view bytes) {
  Memo& known = memo();
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (is_lead_byte(b) && i + 1 < bytes.size()) {
      const auto trail = static_cast<unsigned char>(bytes[i + 1]);
      const Memo::Decoded d = known.pair(b, trail);
      if (d.kind == Memo::exact) {
        out += d.unit;
        i += 2;
        continue;
      }
      if (d.kind == Memo::valid_pair) {
        // A valid pair that would be written back as other bytes: keep both bytes as they are.
        escape(b, out);
        escape(trail, out);
        i += 2;
        continue;
      }
      // Not a pair at all: only the lead byte is foreign, the next byte is read on its own.
    } else if (!is_lead_byte(b)) {
      const Memo::Decoded d = known.single(b);
      if (d.kind == Memo::exact) {
        out += d.unit;
        i += 1;
        continue;
      }
    }
    escape(b, out);
    i += 1;
  }
  return out;
}

}  // namespace

// Character by character through the memo: the platform's conversions are stateless for CP932,
// so this gives what converting the whole text at once gives wherever that succeeds, and the
// careful reading wherever it does not, at the cost of a table look-up per character.
std::u16string decode_cp932(std::string_view bytes) { return decode_by_character(bytes); }

std::string encode_cp932(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  append_cp932(text, out);
  return out;
}

void append_cp932(std::u16string_view text, std::string& out) {
  Memo& known = memo();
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
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += '?';
    } else {
      out += known.encoded(u);
    }
    i += 1;
  }
}

bool cp932_can_hold(std::u16string_view text) {
  if (has_surrogate(text)) return false;
  std::string bytes;
  std::u16string back;
  return strict_encode(text, bytes) && strict_decode(bytes, back) && back == text;
}

}  // namespace schedule
