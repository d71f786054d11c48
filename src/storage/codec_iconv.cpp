// Strict CP932 conversions through glibc iconv.
#include <errno.h>
#include <iconv.h>

#include <bit>
#include <cstring>

#include "storage/codec.h"

namespace storage::codec_detail {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is the in-memory order");

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; false when any input has no mapping or is incomplete.
  bool run(const char* in, std::size_t in_size, std::string& out) {
    if (!valid()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in_size * 4 + 16);
    char* in_ptr = const_cast<char*>(in);
    std::size_t in_left = in_size;
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
      if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
        continue;
      }
      if (errno != E2BIG) return false;
      const std::size_t used = out.size() - out_left;
      out.resize(out.size() * 2);
      out_ptr = out.data() + used;
      out_left = out.size() - used;
    }
    out.resize(out.size() - out_left);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool strict_decode(std::string_view bytes, std::u16string& out) {
  thread_local Converter decoder("UTF-16LE", "CP932");
  std::string raw;
  if (!decoder.run(bytes.data(), bytes.size(), raw) || raw.size() % 2 != 0) return false;
  out.resize(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), raw.size());
  return true;
}

bool strict_encode(std::u16string_view text, std::string& out) {
  thread_local Converter encoder("CP932", "UTF-16LE");
  return encoder.run(reinterpret_cast<const char*>(text.data()), text.size() * 2, out);
}

}  // namespace storage::codec_detail
