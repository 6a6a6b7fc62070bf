// Native stand-ins: the image server from ZEPA_SIM_IMAGE_BASE, and a decoder that only reads
// the picture's size, as the recording canvas needs nothing more.
#include "ui/native/covers/covers.hpp"

#include "os/env.hpp"
#include "os/file.hpp"

namespace zepa::ui::native {
namespace {

// The caller makes sure that at + size stays inside the bytes. The cast keeps a byte above 0x7F
// from being sign-extended where char is signed; 02 58 gives 600.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Size {
  std::uint32_t width = 0, height = 0;
};

// 24 bytes hold the signature, the chunk's length and type, then width and height, so both reads
// below stay in range.
std::optional<Size> png_size(std::string_view bytes) {
  static constexpr std::string_view SIGNATURE = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 24 || bytes.substr(0, 8) != SIGNATURE || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return Size{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

// The first start-of-frame segment (any of the coding processes) before the scan.
std::optional<Size> jpeg_size(std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone; reading a length after one would skip into unrelated data.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const std::size_t length = big_endian(bytes, at + 2, 2);
    // The length counts its own two bytes, so less than 2 is malformed. The second test keeps the
    // whole segment inside the buffer.
    if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
    // C4, C8 and CC lie within the range but do not start a frame.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Seven bytes cover length, precision, height and width. Height is stored before width,
      // hence at + 5 for the height and at + 7 for the width.
      if (length < 7) return std::nullopt;
      return Size{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::string cover_image_base() {
  const auto base = os::get_env_text("ZEPA_SIM_IMAGE_BASE");
  return base && !base->empty() ? *base : "https://" + std::string(COVER_HOST);
}

std::optional<Pixels> decode_cover(const std::string& path) {
  const auto bytes = os::read_file(path);
  if (!bytes) return std::nullopt;
  auto size = png_size(*bytes);
  if (!size) size = jpeg_size(*bytes);
  // A zero side is refused because cover_placement divides by both.
  if (!size || size->width == 0 || size->height == 0) return std::nullopt;
  return Pixels{size->width, size->height, {}};
}

}  // namespace zepa::ui::native
