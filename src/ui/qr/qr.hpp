// QR codes (ISO/IEC 18004) for texts the window shows as a picture: the text's bytes in byte
// mode at error-correction level M, in the smallest of versions 1 to 40 that holds them, with
// the mask of the lowest penalty. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zepa::ui::qr {

// size x size modules, row by row; true is dark. No quiet zone: the drawer leaves its own.
struct Matrix {
  int size = 0;
  std::vector<bool> dark;

  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The symbol's version (1-40) for a size, for callers that report it.
inline int version_of(const Matrix& matrix) { return (matrix.size - 17) / 4; }

// Nothing when the text is longer than version 40 holds at level M (2331 bytes).
std::optional<Matrix> encode(std::string_view text);

}  // namespace zepa::ui::qr
