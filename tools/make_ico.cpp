// Writes window::app_icon() as a Windows .ico file: one 32 x 32 image of 8 bits per pixel
// (256 palette colours) with its 1-bit AND mask, the form the icon resource of the program
// takes. All numbers in the file are little-endian.
#include <cstdint>
#include <cstdio>
#include <string>

#include "window/icon.h"

namespace {

class Bytes {
 public:
  void u8(unsigned v) { out_ += static_cast<char>(v & 0xFF); }
  void u16(unsigned v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

constexpr unsigned size = window::icon_size;
constexpr unsigned colours = 256;
constexpr unsigned header_bytes = 40;                        // BITMAPINFOHEADER
constexpr unsigned pixel_bytes = size * size;                // 32 bytes a row: already 4-aligned
constexpr unsigned mask_row_bytes = ((size + 31) / 32) * 4;  // 1 bit a pixel, rows 4-aligned
constexpr unsigned image_bytes = header_bytes + colours * 4 + pixel_bytes + mask_row_bytes * size;
constexpr unsigned directory_bytes = 6 + 16;  // ICONDIR and its one ICONDIRENTRY

std::string ico(const window::Icon& icon) {
  Bytes b;
  b.u16(0);  // reserved
  b.u16(1);  // 1: icon
  b.u16(1);  // one image
  b.u8(size);
  b.u8(size);
  b.u8(0);  // 0: 256 colours or more
  b.u8(0);
  b.u16(1);  // planes
  b.u16(8);  // bits per pixel
  b.u32(image_bytes);
  b.u32(directory_bytes);

  b.u32(header_bytes);
  b.u32(size);
  b.u32(size * 2);  // the colour image and the mask, stacked
  b.u16(1);
  b.u16(8);
  b.u32(0);  // BI_RGB
  b.u32(pixel_bytes + mask_row_bytes * size);
  b.u32(0);
  b.u32(0);
  b.u32(colours);
  b.u32(0);
  for (const window::Rgb& c : icon.palette) {
    b.u8(c.blue);
    b.u8(c.green);
    b.u8(c.red);
    b.u8(0);
  }
  // Rows run bottom-up. A transparent pixel is black in the colour image and set in the mask.
  for (unsigned row = size; row-- > 0;) {
    for (unsigned x = 0; x < size; ++x) {
      const unsigned at = row * size + x;
      b.u8(icon.opaque[at] ? icon.pixels[at] : 0u);
    }
  }
  for (unsigned row = size; row-- > 0;) {
    for (unsigned byte = 0; byte < mask_row_bytes; ++byte) {
      unsigned bits = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        const unsigned x = byte * 8 + bit;
        if (x < size && !icon.opaque[row * size + x]) bits |= 0x80u >> bit;
      }
      b.u8(bits);
    }
  }
  return b.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ico OUTPUT.ico\n");
    return 2;
  }
  const std::string bytes = ico(window::app_icon());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
