/*
 * Turns text into a QR code matrix at error-correction level M, always in byte mode. encode picks
 * the smallest version that fits and builds the padded bit stream; with_error_correction splits it
 * into blocks, adds check codewords and interleaves them. Symbol first reserves the fixed patterns
 * and then puts the codewords into the modules left over. That order matters, because data and
 * masks both skip what is marked as reserved. Finally all eight masks are tried and the one with
 * the lowest penalty stays.
 */
#include "ui/qr/qr.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace zepa::ui::qr {
namespace {

constexpr int MIN_VERSION = 1, MAX_VERSION = 40;

// Level M, by version: error-correction codewords per block and the number of blocks.
constexpr std::array<int, 41> EC_PER_BLOCK = {
    0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
    26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> BLOCKS = {
    0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
    17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

constexpr unsigned LEVEL_M_BITS = 0;  // the format information's two level bits for M
constexpr unsigned MODE_BYTE = 0x4;
constexpr std::uint8_t PAD_BYTES[2] = {0xEC, 0x11};

constexpr int size_of(int version) { return version * 4 + 17; }

// Modules left for codewords once every function pattern is placed, in whole codewords.
int raw_codewords(int version) {
  // Version 1 has 208 free modules, 26 codewords. Version 2 starts from 384 and loses 25 to its
  // one alignment pattern: 359 make 44 codewords, and the division drops the 7 left over. The 36
  // are two 18-module version fields.
  int modules = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const int aligns = version / 7 + 2;
    modules -= (25 * aligns - 10) * aligns - 55;
    if (version >= 7) modules -= 36;
  }
  return modules / 8;
}

int data_codewords(int version) {
  return raw_codewords(version) - EC_PER_BLOCK[version] * BLOCKS[version];
}

int count_bits(int version) { return version <= 9 ? 8 : 16; }

std::vector<int> alignment_positions(int version) {
  if (version == 1) return {};
  const int count = version / 7 + 2;
  // The step is forced even, so centres fall on dark modules of the timing lines and the patterns
  // overlay them without conflict. Version 7 has step 16 and gives 6, 22, 38.
  const int step = (version * 8 + count * 3 + 5) / (count * 4 - 4) * 2;
  std::vector<int> positions(count);
  positions[0] = 6;
  for (int i = count - 1, at = size_of(version) - 7; i >= 1; --i, at -= step) positions[i] = at;
  return positions;
}

// Bits in writing order, highest first. bytes() drops an unfinished last byte, so the stream must
// be padded to whole bytes before.
class Bits {
 public:
  void put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  std::size_t size() const { return bits_.size(); }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(bits_.size() / 8);
    for (std::size_t i = 0; i < out.size() * 8; ++i)
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  // Works through b from its top bit, doubling the product each round. When doubling passes 255,
  // the XOR with 0x11D clears bit 8 and brings it back to a byte: 0x80 times 2 is 0x100, then
  // 0x1D.
  unsigned product = 0;
  for (int i = 7; i >= 0; --i) {
    product = (product << 1) ^ ((product >> 7) * 0x11D);
    product ^= ((b >> i) & 1) * a;
  }
  return static_cast<std::uint8_t>(product);
}

// The generator polynomial's coefficients below its leading 1, highest first.
std::vector<std::uint8_t> generator(int degree) {
  // Starts from the polynomial 1 and multiplies by x minus each power of 2 in turn, subtraction
  // being XOR here. Degree 2 goes from {0, 1} to {1, 1} to {3, 2}. The inner loop must run upward,
  // since it reads the next coefficient's old value.
  std::vector<std::uint8_t> coefficients(degree, 0);
  coefficients[degree - 1] = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (int j = 0; j < degree; ++j) {
      coefficients[j] = gf_multiply(coefficients[j], root);
      if (j + 1 < degree) coefficients[j] ^= coefficients[j + 1];
    }
    root = gf_multiply(root, 0x02);
  }
  return coefficients;
}

// Long division one byte at a time: the divisor's unwritten leading 1 cancels the front byte, the
// rest shifts up, and the scaled divisor is XORed in. The result is as long as the divisor.
std::vector<std::uint8_t> remainder(const std::vector<std::uint8_t>& data,
                                    const std::vector<std::uint8_t>& divisor) {
  std::vector<std::uint8_t> result(divisor.size(), 0);
  for (std::uint8_t byte : data) {
    const std::uint8_t factor = byte ^ result.front();
    result.erase(result.begin());
    result.push_back(0);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= gf_multiply(divisor[i], factor);
  }
  return result;
}

// Splits the data into blocks, adds each block's error correction and interleaves them.
std::vector<std::uint8_t> with_error_correction(const std::vector<std::uint8_t>& data, int version) {
  const int blocks = BLOCKS[version], ec = EC_PER_BLOCK[version], raw = raw_codewords(version);
  // Blocks differ by at most one data codeword, short ones first. Version 8 has 242 codewords in 4
  // blocks with 22 for correction each: 242 % 4 = 2, so two blocks carry 38 data codewords and two
  // carry 39.
  const int short_blocks = blocks - raw % blocks, short_length = raw / blocks;
  const auto divisor = generator(ec);
  std::vector<std::vector<std::uint8_t>> parts;
  for (int i = 0, at = 0; i < blocks; ++i) {
    const int size = short_length - ec + (i < short_blocks ? 0 : 1);
    std::vector<std::uint8_t> block(data.begin() + at, data.begin() + at + size);
    at += size;
    const auto check = remainder(block, divisor);
    // Short blocks get a gap so every block's correction starts at the same index.
    if (i < short_blocks) block.push_back(0);
    block.insert(block.end(), check.begin(), check.end());
    parts.push_back(std::move(block));
  }
  std::vector<std::uint8_t> out;
  // Each round takes one byte from every block, passing over the gap in short blocks, index 38 in
  // version 8.
  for (std::size_t i = 0; i < parts[0].size(); ++i)
    for (int j = 0; j < blocks; ++j)
      if (i != static_cast<std::size_t>(short_length - ec) || j >= short_blocks) out.push_back(parts[j][i]);
  return out;
}

// Two grids of the same size: dark_ holds the colours, and function_ marks the modules that
// codewords and masks must not touch.
class Symbol {
 public:
  explicit Symbol(int version)
      : version_(version), size_(size_of(version)), dark_(cells(), false), function_(cells(), false) {
    place_function_patterns();
  }

  void place_codewords(const std::vector<std::uint8_t>& codewords) {
    std::size_t bit = 0;
    // Walks two-column strips from the right edge, up and down in turn. Modules left after the
    // last bit stay light until a mask flips them.
    for (int right = size_ - 1; right >= 1; right -= 2) {
      if (right == 6) right = 5;  // the vertical timing pattern's column
      const bool upward = ((right + 1) & 2) == 0;
      for (int step = 0; step < size_; ++step) {
        const int y = upward ? size_ - 1 - step : step;
        for (int x = right; x >= right - 1; --x) {
          if (function_[index(x, y)] || bit >= codewords.size() * 8) continue;
          dark_[index(x, y)] = ((codewords[bit / 8] >> (7 - bit % 8)) & 1) != 0;
          ++bit;
        }
      }
    }
  }

  void apply_mask(int mask) {
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x)
        if (!function_[index(x, y)] && masked(mask, x, y)) dark_[index(x, y)] = !dark_[index(x, y)];
  }

  void place_format(int mask) {
    const unsigned data = LEVEL_M_BITS << 3 | static_cast<unsigned>(mask);
    unsigned rest = data;
    // Appends ten check bits to the five data bits. For level M with mask 0 all fifteen are 0, and
    // the fixed XOR turns that blank pattern into 0x5412.
    for (int i = 0; i < 10; ++i) rest = (rest << 1) ^ ((rest >> 9) * 0x537);
    const unsigned bits = (data << 10 | rest) ^ 0x5412;
    const auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i) set_function(8, i, bit(i));
    set_function(8, 7, bit(6));
    set_function(8, 8, bit(7));
    set_function(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) set_function(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) set_function(size_ - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) set_function(8, size_ - 15 + i, bit(i));
    set_function(8, size_ - 8, true);
  }

  long penalty() const {
    long total = 0;
    for (int line = 0; line < size_; ++line) {
      total += line_penalty([&](int i) { return dark(i, line); });
      total += line_penalty([&](int i) { return dark(line, i); });
    }
    for (int y = 0; y + 1 < size_; ++y)
      for (int x = 0; x + 1 < size_; ++x) {
        const bool colour = dark(x, y);
        if (colour == dark(x + 1, y) && colour == dark(x, y + 1) && colour == dark(x + 1, y + 1)) total += 3;
      }
    const long cells_total = static_cast<long>(cells());
    const long darks = std::count(dark_.begin(), dark_.end(), true);
    // Ten points for each 5% step passed on the way from an even split: 250 dark of 441 is 56.7%,
    // so k is 1. The cell count is odd, so the split is never exact and k never becomes -1.
    const long k = (std::labs(darks * 20 - cells_total * 10) + cells_total - 1) / cells_total - 1;
    return total + k * 10;
  }

  Matrix matrix() const { return Matrix{size_, dark_}; }

 private:
  std::size_t cells() const { return static_cast<std::size_t>(size_) * size_; }
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * size_ + x; }
  bool dark(int x, int y) const { return dark_[index(x, y)]; }

  void set_function(int x, int y, bool dark) {
    dark_[index(x, y)] = dark;
    function_[index(x, y)] = true;
  }

  void place_function_patterns() {
    // The timing lines go first, over the full width, so that the finders can overwrite their
    // ends.
    for (int i = 0; i < size_; ++i) {
      set_function(6, i, i % 2 == 0);
      set_function(i, 6, i % 2 == 0);
    }
    place_finder(3, 3);
    place_finder(size_ - 4, 3);
    place_finder(3, size_ - 4);
    const auto positions = alignment_positions(version_);
    const std::size_t count = positions.size();
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = 0; j < count; ++j) {
        const bool under_finder = (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
        if (!under_finder) place_alignment(positions[i], positions[j]);
      }
    place_format(0);  // reserves the format areas; the chosen mask rewrites them
    place_version();
  }

  void place_finder(int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = cx + dx, y = cy + dy;
        if (x < 0 || x >= size_ || y < 0 || y >= size_) continue;
        const int ring = std::max(std::abs(dx), std::abs(dy));
        set_function(x, y, ring != 2 && ring != 4);
      }
  }

  void place_alignment(int cx, int cy) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) set_function(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
  }

  void place_version() {
    if (version_ < 7) return;
    unsigned rest = static_cast<unsigned>(version_);
    // Twelve check bits follow the six version bits, and the 18 are placed twice, mirrored across
    // the diagonal.
    for (int i = 0; i < 12; ++i) rest = (rest << 1) ^ ((rest >> 11) * 0x1F25);
    const unsigned bits = static_cast<unsigned>(version_) << 12 | rest;
    for (int i = 0; i < 18; ++i) {
      const bool bit = ((bits >> i) & 1) != 0;
      const int a = size_ - 11 + i % 3, b = i / 3;
      set_function(a, b, bit);
      set_function(b, a, bit);
    }
  }

  static bool masked(int mask, int x, int y) {
    switch (mask) {
      case 0: return (x + y) % 2 == 0;
      case 1: return y % 2 == 0;
      case 2: return x % 3 == 0;
      case 3: return (x + y) % 3 == 0;
      case 4: return (x / 3 + y / 2) % 2 == 0;
      case 5: return x * y % 2 + x * y % 3 == 0;
      case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
      default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
  }

  // Runs of five or more of one colour, and the finder-like 1:1:3:1:1 with four light
  // modules on either side (the outside of the symbol counts as light).
  template <class Get>
  long line_penalty(Get get) const {
    long total = 0;
    int run = 0;
    for (int i = 0; i < size_; ++i) {
      // A run of 7 costs 3 + 1 + 1 = 5.
      run = (i > 0 && get(i) == get(i - 1)) ? run + 1 : 1;
      if (run == 5) total += 3;
      else if (run > 5) total += 1;
    }
    static constexpr bool FINDER_AFTER[11] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
    const auto at = [&](int i) { return i >= 0 && i < size_ && get(i); };
    // Starting 4 before the edge and ending 4 after it lets a finder at the border match with the
    // outside as its light side. A pattern with light on both sides scores twice, 80.
    for (int start = -4; start + 11 <= size_ + 4; ++start) {
      bool after = true, before = true;
      for (int k = 0; k < 11; ++k) {
        after = after && at(start + k) == FINDER_AFTER[k];
        before = before && at(start + k) == FINDER_AFTER[10 - k];
      }
      total += (after ? 40 : 0) + (before ? 40 : 0);
    }
    return total;
  }

  int version_, size_;
  std::vector<bool> dark_, function_;
};

}  // namespace

std::optional<Matrix> encode(std::string_view text) {
  int version = MIN_VERSION;
  // The length field widens from 8 to 16 bits at version 10, so the need is computed per version.
  // Version 1 holds 128 bits: 14 bytes need 124 and fit, 15 need 132 and move to version 2.
  const auto needed = [&](int v) { return 4 + count_bits(v) + 8 * static_cast<long>(text.size()); };
  while (version <= MAX_VERSION && needed(version) > data_codewords(version) * 8L) ++version;
  if (version > MAX_VERSION) return std::nullopt;

  const std::size_t capacity = static_cast<std::size_t>(data_codewords(version)) * 8;
  Bits bits;
  bits.put(MODE_BYTE, 4);
  bits.put(static_cast<unsigned>(text.size()), count_bits(version));
  for (char c : text) bits.put(static_cast<unsigned char>(c), 8);
  // The header is 12 or 20 bits and the text whole bytes, so these four zeros already end on a
  // byte boundary and the next line adds none.
  bits.put(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.size())));
  bits.put(0, static_cast<int>((8 - bits.size() % 8) % 8));
  for (int i = 0; bits.size() < capacity; ++i) bits.put(PAD_BYTES[i % 2], 8);

  Symbol symbol(version);
  symbol.place_codewords(with_error_correction(bits.bytes(), version));
  int best = 0;
  long best_penalty = std::numeric_limits<long>::max();
  for (int mask = 0; mask < 8; ++mask) {
    symbol.apply_mask(mask);
    // The format modules count toward the penalty, so they are written before scoring.
    symbol.place_format(mask);
    const long penalty = symbol.penalty();
    // On a tie the lower mask number stays.
    if (penalty < best_penalty) best = mask, best_penalty = penalty;
    symbol.apply_mask(mask);  // a mask is its own inverse
  }
  symbol.apply_mask(best);
  symbol.place_format(best);
  return symbol.matrix();
}

}  // namespace zepa::ui::qr
