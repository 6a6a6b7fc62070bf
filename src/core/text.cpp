/*
 * Helpers for text held as UTF-8 bytes: parsing, trimming, splitting, case mapping, UTF-16
 * conversion, hex and comparison. The Unicode work rests on decode_one(), which consumes at least
 * one byte per call, so loops that advance by its size end even on damaged input. Functions that
 * convert text write U+FFFD for what they cannot decode, while trimming and run scanning stop
 * there. Each returned string_view points into the caller's text and must not outlive it.
 */
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

namespace zepa::text {
namespace {

// Takes decimal digits after at most one '+'. A lone sign, a minus, a space or an overflow gives
// nothing.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // Tests for overflow before it happens. For 16 bits with value 6553, digit 5 passes, as (65535
    // - 5) / 10 is 6553, but digit 6 gives 6552 and is refused.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t INVALID = 0xFFFFFFFF;

struct Decoded {
  char32_t code;     // INVALID for a maximal invalid subpart
  std::size_t size;  // bytes consumed, at least 1
};

// One step of a UTF-8 decoder that reports invalid input as maximal subparts.
Decoded decode_one(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code;
  // 0xC0 and 0xC1 are left out, since they could only spell ASCII in two bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F;
    // A smaller second byte would spell a code below U+0800, which has a shorter form. The 0x90
    // bound after 0xF0 does the same for codes below U+10000.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {INVALID, 1};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {INVALID, k};
    const unsigned char c = byte(i + k);
    // The offending byte is not consumed: E2 82 41 reports size 2, and the next call starts at 41.
    if (c < low || c > high) return {INVALID, k};
    // Only the second byte has a narrowed range.
    low = 0x80, high = 0xBF;
    code = (code << 6) | (c & 0x3F);
  }
  // The loop leaves k at need + 1, the full size. E2 82 AC goes from 2 to 0x82 to 0x20AC, with k
  // at 3.
  return {code, k};
}

// Encodes whatever it is given, so callers must replace lone surrogates first, as from_utf16()
// does.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Size of the white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // A UTF-8 character is at most four bytes: find its lead and decode forwards.
  for (std::size_t size = 1; size <= 4 && size <= end; ++size) {
    const auto c = static_cast<unsigned char>(s[end - size]);
    if ((c & 0xC0) == 0x80) continue;
    const Decoded d = decode_one(s, end - size);
    // The sizes must agree, or the character does not end at `end`: for a space followed by a
    // stray 0x80, size is 2 but the space decodes as 1.
    return d.size == size && d.code != INVALID && is_white_space(d.code) ? size : 0;
  }
  return 0;
}

}  // namespace

std::optional<std::uint16_t> parse_u16(std::string_view t) { return parse_unsigned<std::uint16_t>(t); }
std::optional<std::uint32_t> parse_u32(std::string_view t) { return parse_unsigned<std::uint32_t>(t); }

std::optional<std::uint32_t> parse_hex_u32(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars() stops at the first character it cannot use, so the end is compared too. That
  // refuses "12g", and also "0x12", where it stops after the 0.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}
std::optional<std::uint64_t> parse_u64(std::string_view t) { return parse_unsigned<std::uint64_t>(t); }

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_one(text, begin);
    // Damaged bytes count as content and are kept.
    if (d.code == INVALID || !is_white_space(d.code)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t size = white_space_before(text, end);
    if (size == 0) break;
    end -= size;
  }
  return text.substr(begin, end - begin);
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_one(bytes, i);
    if (d.code == INVALID) return false;
    i += d.size;
  }
  return true;
}

std::string utf8_lenient(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes and may stand for a single one, hence the spare room.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_one(bytes, i);
    if (d.code == INVALID) {
      append_utf8(out, REPLACEMENT);
    } else {
      out.append(bytes.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_one(utf8, i);
    const char32_t c = d.code == INVALID ? REPLACEMENT : d.code;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += d.size;
  }
  return out;
}

std::string from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // The low half is already used.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form. The unit after it is still read on its
      // own.
      c = REPLACEMENT;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string_view cut_utf8(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  // bytes[end] is the first byte left out, and it exists because the size is above the limit. For
  // the three bytes of U+20AC and a limit of 2, end steps back to 0 and nothing is kept.
  std::size_t end = limit;
  // Step back over continuation bytes so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return bytes.substr(0, end);
}

namespace {

// Codes from first to last in steps of stride, each mapped by adding delta. A run of 0x100 to
// 0x12E with stride 2 and delta 1 would map 0x100 to 0x101 and leave 0x101 alone.
struct CaseRun {
  char32_t first, last;
  std::int32_t delta;
  char32_t stride;
};

// Both tables must be sorted by `first` without overlaps and have no zero stride, since map_case()
// searches by halves and divides by the stride.
constexpr CaseRun LOWER_RUNS[] = {
#include "core/lower_table.inc"
};
constexpr CaseRun UPPER_RUNS[] = {
#include "core/upper_table.inc"
};

template <std::size_t N>
char32_t map_case(const CaseRun (&runs)[N], char32_t c) {
  // Finds the first run that starts after c, so the run before it is the only one that can hold c.
  const auto* run = std::upper_bound(std::begin(runs), std::end(runs), c,
                                     [](char32_t code, const CaseRun& r) { return code < r.first; });
  if (run == std::begin(runs)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

// One code gives one code, so mappings that would need several characters are not made. The byte
// length can still change.
template <std::size_t N>
std::string map_text(const CaseRun (&runs)[N], std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode_one(utf8, i);
    append_utf8(out, d.code == INVALID ? REPLACEMENT : map_case(runs, d.code));
    i += d.size;
  }
  return out;
}

struct CodeRange {
  char32_t first, last;
};

// Must be sorted and free of overlaps for the binary search below.
constexpr CodeRange ALNUM_RANGES[] = {
#include "core/alnum_table.inc"
};

bool alphanumeric(char32_t c) {
  const auto* range = std::upper_bound(std::begin(ALNUM_RANGES), std::end(ALNUM_RANGES), c,
                                       [](char32_t code, const CodeRange& r) { return code < r.first; });
  return range != std::begin(ALNUM_RANGES) && c <= std::prev(range)->last;
}

}  // namespace

// Returns the offset where the run ends, not its length; this equals `from` when nothing matches.
std::size_t alphanumeric_run(std::string_view utf8, std::size_t from, std::string_view also) {
  std::size_t i = from;
  while (i < utf8.size()) {
    const Decoded d = decode_one(utf8, i);
    // The ASCII test must come before the cast: U+015F cut to one byte is 0x5F and would match an
    // underscore in `also`.
    const bool extra = d.code < 0x80 && also.find(static_cast<char>(d.code)) != std::string_view::npos;
    if (d.code == INVALID || !(extra || alphanumeric(d.code))) break;
    i += d.size;
  }
  return i;
}

// Keeps empty pieces: "a,,b" gives three, and empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_one(text, i);
    if (d.code != INVALID && is_white_space(d.code)) {
      // Empty between two neighbouring white-space characters, so no empty word is added.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + d.size;
    }
    i += d.size;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string lower(std::string_view utf8) { return map_text(LOWER_RUNS, utf8); }
std::string upper(std::string_view utf8) { return map_text(UPPER_RUNS, utf8); }

// On damaged input this is the invalid part that decode_one() would skip.
std::string_view first_character(std::string_view utf8) {
  return utf8.empty() ? utf8 : utf8.substr(0, decode_one(utf8, 0).size);
}

std::string_view first_characters(std::string_view utf8, std::size_t count) {
  std::size_t used = 0;
  for (std::size_t n = 0; n < count && used < utf8.size(); ++n) used += first_character(utf8.substr(used)).size();
  return utf8.substr(0, used);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte characters are all 0x80 or above, so they pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

// Takes digits of either case. Empty text gives an empty string, not a failure.
std::optional<std::string> from_hex_any(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  volatile std::uint8_t difference = 0;
  // Gathers the differences of all bytes without stopping early, so the time taken does not show
  // where the first one is. Volatile keeps the compiler from shortening the loop.
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

bool same(std::string_view a, std::string_view b) {
  return same(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
              std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

std::string clean_name(std::string_view name, std::size_t characters) {
  const std::u16string wide = to_utf16(name);
  std::u16string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < wide.size() && count < characters; ++i) {
    const char16_t unit = wide[i];
    // Control characters are dropped without counting towards the limit.
    if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f)) continue;
    kept.push_back(unit);
    // to_utf16() writes surrogates only in pairs, so the next unit is the low half, and the pair
    // counts as one character.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < wide.size()) kept.push_back(wide[++i]);
    ++count;
  }
  // Trimmed after the cut, so the name can be shorter than the limit, or empty.
  return std::string(trim(from_utf16(kept)));
}

// Only counts nesting and does not check the JSON: "[[1]]" fails a limit of 1 at its second
// bracket.
bool json_depth_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string and expose brackets inside
      // it.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace zepa::text
