// Text helpers shared by every module: strict numbers, trimming, UTF-8 and UTF-16, hex.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepa::text {

// Unsigned decimal: digits with at most one leading "+", no blanks, no "-", no overflow.
// The whole text must be the number; an empty text (or a lone "+") is not a number.
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
// Hexadecimal digits only (either case), the whole text, at most 0xFFFFFFFF.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits);

// Removes Unicode white space (White_Space property, decoded from UTF-8) at both ends.
// Bytes that are not valid UTF-8 are never removed.
std::string_view trim(std::string_view text);

// The pieces of `text` between `separator`s, as they are: n separators give n + 1 pieces, so an
// empty text gives one empty piece. The pieces view `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

// The pieces of `text` between runs of Unicode white space, none empty; they view `text`.
std::vector<std::string_view> words(std::string_view text);

bool valid_utf8(std::string_view bytes);

// Invalid UTF-8 becomes U+FFFD, one per maximal invalid subpart (as WHATWG decoders do).
std::string utf8_lenient(std::string_view bytes);

// UTF-16 <-> UTF-8. From UTF-16, unpaired surrogates become U+FFFD; to UTF-16, invalid UTF-8
// is first replaced the same way.
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view utf16);

// A name from the network or a file made fit to show in a line or a title: control characters
// (U+0000..U+001F, U+007F..U+009F) removed, at most `characters` characters kept (a surrogate
// pair counts as one), white space trimmed at both ends.
std::string clean_name(std::string_view name, std::size_t characters);

// The longest prefix of `bytes` of at most `limit` bytes that ends on a whole UTF-8 character.
std::string_view cut_utf8(std::string_view bytes, std::size_t limit);

std::string ascii_lower(std::string_view text);
// Unicode lower-casing by the simple (one-to-one) mappings of UnicodeData, so "\u0130" gives
// "i" and the result never changes length in code points. Invalid UTF-8 becomes U+FFFD.
std::string lower(std::string_view utf8);
// The same by the simple upper-case mappings: "\u00e9" gives "\u00c9", "\u00df" stays.
std::string upper(std::string_view utf8);
// The bytes of the first code point (one byte when that is not valid UTF-8); empty for "".
std::string_view first_character(std::string_view utf8);
// The first `count` code points (counted as `first_character` does), so a cut never splits a
// letter: a window title shown in 40 or 50 characters.
std::string_view first_characters(std::string_view utf8, std::size_t count);
// Where the run starting at byte `from` of letters and numbers of any script (Unicode L* and N*)
// and the ASCII characters of `also` ends; invalid UTF-8 ends it.
std::size_t alphanumeric_run(std::string_view utf8, std::size_t from, std::string_view also);

// Two lowercase hex digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Exact hex of any even length (either case); nothing on a bad digit or odd length.
std::optional<std::string> from_hex_any(std::string_view text);

// Whether arrays and objects of JSON text nest at most `limit` deep (strings skipped), checked
// before parsing: copying or printing a deep value recurses once per level.
bool json_depth_within(std::string_view text, int limit);

// Constant-time equality: the time does not depend on where the first difference lies.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool same(std::string_view a, std::string_view b);

}  // namespace zepa::text
