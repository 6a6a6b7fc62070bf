/*
 * Checks the text helpers against tables of inputs and exact outputs: number parsing, trimming,
 * splitting, UTF-8 and UTF-16 conversion, hex and letter case. Most tests loop over such a table
 * and name the failing row with SCOPED_TRACE. Non-ASCII text is written as byte escapes, so the
 * expected values do not depend on the source encoding. Two policies run through the cases: strict
 * parsers refuse the whole input with nullopt, while the conversions replace bad sequences with
 * U+FFFD and go on.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace zepa::text {
namespace {

// One leading plus and leading zeros are accepted; a minus, spaces and any other character are
// not. Range is judged per width: 65536 fits 32 bits but gives nullopt for 16. A value that is too
// large is refused, never wrapped or clamped.
TEST(Numbers, StrictUnsignedDecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint16_t> u16;
  };
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"+60", 60, 60, 60},
      {"65535", 65535, 65535, 65535},
      {"65536", 65536, 65536, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u, std::nullopt},
      {"4294967296", 4294967296u, std::nullopt, std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"007", 7, 7, 7},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"\xd9\xa1", std::nullopt, std::nullopt, std::nullopt},  // Arabic-Indic digit one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_u64(c.text), c.u64);
    EXPECT_EQ(parse_u32(c.text), c.u32);
    EXPECT_EQ(parse_u16(c.text), c.u16);
  }
}

// Unlike the decimal parsers, this one refuses a plus sign, and a 0x prefix too. Eight digits fill
// 32 bits, so "100000000" is one too many.
TEST(Numbers, StrictHexadecimal) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"0", 0},          {"1C", 0x1C},        {"ff", 0xFF},         {"FFFFFFFF", 0xFFFFFFFF},
      {"100000000", {}}, {"", {}},            {"0x1", {}},          {"-1", {}},
      {"+1", {}},        {"1g", {}},          {" 1", {}},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_hex_u32(text), value);
  }
}

// White space is recognised by character, not byte, so multi-byte spaces go whole. In " \x80" the
// stray continuation byte must stop the scan from the end and stay. Spaces between invalid bytes
// are inner text and are kept.
TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  12345\r\n", "12345"},
      {"\t a b \v\f", "a b"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},         // no-break space, ideographic space
      {"\xe2\x80\x83x\xe2\x80\xa8", "x"},     // em space, line separator
      {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},     // a byte-order mark is not white space
      {"\xff x \xff", "\xff x \xff"},         // invalid bytes stay
      {" \x80", "\x80"},
      {"", ""},
      {" \n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(trim(c.in), c.out);
  }
}

// The number of pieces is the number of separators plus one: "a,,b," has three commas and four
// pieces, and the empty text has one empty piece. Nothing is trimmed.
TEST(Split, KeepsEveryPieceEmptyOnesToo) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> out;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {",", {"", ""}},
      {"a,,b,", {"a", "", "b", ""}},
      {" a , b", {" a ", " b"}},
      {"abc", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(split(c.in, ','), c.out);
  }
}

// The escaped quote must not end its string, or the brackets after it would count and exceed the
// limit of 1. The second text is unfinished JSON and is refused for its two open brackets.
TEST(Json, DepthCountsBracketsOutsideStringsOnly) {
  EXPECT_TRUE(json_depth_within(R"(["[[[", "\"[[["])", 1));
  EXPECT_FALSE(json_depth_within("[[", 1));
}

// A truncated but so far valid sequence gives one U+FFFD, so E2 82 becomes a single replacement.
// Where the second byte is already impossible, as in ED A0 80, no prefix holds together and each
// of the three bytes gets its own. NUL is an ordinary character, which is why that row states its
// length.
TEST(Utf8, LenientDecodingReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string_view in, out;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "plain", true},
      {"\xd8\xb2\xd9\x8a\xd8\xa8\xd8\xa7", "\xd8\xb2\xd9\x8a\xd8\xa8\xd8\xa7", true},  // Arabic
      {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae", true},                                  // U+1F3AE
      {"a\xffz", "a\xef\xbf\xbdz", false},
      {"\xe2\x82", "\xef\xbf\xbd", false},                 // truncated: one replacement
      {"\xe2\x82x", "\xef\xbf\xbdx", false},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false},  // encoded surrogate
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", false},     // overlong
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false},  // > U+10FFFF
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd", false},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(valid_utf8(c.in), c.valid);
    EXPECT_EQ(utf8_lenient(c.in), c.out);
    // Whatever came in, the repaired text must itself be valid.
    EXPECT_TRUE(valid_utf8(utf8_lenient(c.in)));
  }
}

// U+1F3AE less 0x10000 is 0xF3AE; its upper ten bits, 0x3C, give D83C and its lower ten, 0x3AE,
// give DFAE. Surrogates in the wrong order do not pair, so DC00 D800 becomes two replacements.
TEST(Utf16, RoundTripsAndReplacesUnpairedSurrogates) {
  const std::string mixed = "ZEPA \xd8\xb2\xd9\x8a \xf0\x9f\x8e\xae";
  EXPECT_EQ(from_utf16(to_utf16(mixed)), mixed);
  EXPECT_EQ(to_utf16("\xf0\x9f\x8e\xae"), std::u16string(u"\xD83C\xDFAE"));

  EXPECT_EQ(from_utf16(u"a\xD800z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(from_utf16(u"\xDC00\xD800"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(from_utf16(std::u16string(1, u'\xD83C')), "\xef\xbf\xbd");
  EXPECT_EQ(to_utf16("a\xff"), std::u16string(u"a\xFFFD"));
}

// The limit is in bytes. Five bytes would end inside the third letter, so the cut moves back to
// four; a first character longer than the limit leaves nothing.
TEST(Utf8, CutNeverSplitsACharacter) {
  const std::string arabic = "\xd8\xb2\xd9\x8a\xd8\xa8";  // three two-byte characters
  EXPECT_EQ(cut_utf8(arabic, 6), arabic);
  EXPECT_EQ(cut_utf8(arabic, 5), arabic.substr(0, 4));
  EXPECT_EQ(cut_utf8(arabic, 1), "");
  EXPECT_EQ(cut_utf8("\xf0\x9f\x8e\xae!", 3), "");
  EXPECT_EQ(cut_utf8("abc", 2), "ab");
}

TEST(Hex, LowercaseOutAndEitherCaseIn) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x10};
  EXPECT_EQ(to_hex(bytes), "00ab10");
  EXPECT_EQ(to_hex({}), "");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(from_hex_any("00aB10"), std::string("\x00\xab\x10", 3));
  EXPECT_EQ(from_hex_any("0"), std::nullopt);
  EXPECT_EQ(from_hex_any("0g"), std::nullopt);
}

// The differences sit in the last byte, the length and the first byte, so neither a common prefix
// nor a common ending is enough.
TEST(Same, ComparesLengthAndEveryByte) {
  EXPECT_FALSE(same("abc", "abd"));
  EXPECT_FALSE(same("abc", "ab"));
  EXPECT_TRUE(same("", ""));
  EXPECT_TRUE(same("abc", "abc"));
  EXPECT_FALSE(same("xbc", "abc"));
}

// The two bytes of É pass through unchanged, though lower() would map that letter.
TEST(Lower, AsciiOnly) { EXPECT_EQ(ascii_lower("ZEPA-Setup.EXE \xc3\x89"), "zepa-setup.exe \xc3\x89"); }

// One character maps to one character, but the byte length can change: the three-byte Kelvin sign
// becomes a one-byte k. Some literals are split because a following letter such as D would be read
// as part of the hex escape.
TEST(Lower, SimpleMappingsOfEveryScript) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"CABLE Input", "cable input"},
      {"KOPFH\xc3\x96RER \xc3\x97 \xc3\x9f", "kopfh\xc3\xb6rer \xc3\x97 \xc3\x9f"},      // the times sign stays
      {"\xc5\x81\xc3\x93" "D\xc5\xb9 \xc5\xb8 \xc4\xb0", "\xc5\x82\xc3\xb3" "d\xc5\xba \xc3\xbf i"},  // Latin Ext.-A
      {"\xce\x97\xce\xa7\xce\x95\xce\x8a\xce\x91", "\xce\xb7\xcf\x87\xce\xb5\xce\xaf\xce\xb1"},  // Greek, tonos
      {"\xd0\x94\xd0\xb8\xd0\x9d\xd0\x90\xd0\x9c\xd0\x98\xd0\x9a\xd0\x98 \xd0\x81 \xd2\x92",
       "\xd0\xb4\xd0\xb8\xd0\xbd\xd0\xb0\xd0\xbc\xd0\xb8\xd0\xba\xd0\xb8 \xd1\x91 \xd2\x93"},  // Cyrillic
      {"\xe4\xb8\x96\xf0\x9f\x94\x8a", "\xe4\xb8\x96\xf0\x9f\x94\x8a"},  // no case: unchanged
      {"\xe1\xba\x9e \xe2\x84\xaa \xe2\x84\xa6", "\xc3\x9f k \xcf\x89"},  // capital sharp s, Kelvin, Ohm
      {"\xd4\xb1 \xe1\x82\xa0 \xe1\x8e\xa0", "\xd5\xa1 \xe2\xb4\x80 \xea\xad\xb0"},  // Armenian, Georgian, Cherokee
      {"\xf0\x90\x90\x80 \xf0\x9e\xa4\x80", "\xf0\x90\x90\xa8 \xf0\x9e\xa4\xa2"},  // Deseret, Adlam: beyond 16 bits
      {"\xc7\x85 \xe1\xbe\x88", "\xc7\x86 \xe1\xbe\x80"},  // title-case letters have simple lower forms too
      {"A\xff\xc3", "a\xef\xbf\xbd\xef\xbf\xbd"},  // invalid bytes become U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lower(c.in), c.out);
  }
}

// Letters whose upper form would need two characters stay as they are, so ß is kept and not turned
// into SS.
TEST(Upper, SimpleMappingsAndTheFirstCharacter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xc3\xa9lise", "\xc3\x89LISE"},                             // é gives É
      {"stra\xc3\x9f" "e \xc3\xbf", "STRA\xc3\x9f" "E \xc5\xb8"},   // ß has no simple upper form; ÿ gives Ÿ
      {"\xc2\xb5 \xc4\xb1 \xc7\x85", "\xce\x9c I \xc7\x84"},       // micro sign, dotless i, title case
      {"\xd9\x86\xd9\x88\xd8\xb1 42", "\xd9\x86\xd9\x88\xd8\xb1 42"},  // Arabic and digits: no case
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},                     // Deseret: beyond 16 bits
      {"a\xff", "A\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(upper(c.in), c.out);
  }
  EXPECT_EQ(first_character("\xc3\xa9lise"), "\xc3\xa9");
  EXPECT_EQ(first_character("\xf0\x9f\x8e\xae!"), "\xf0\x9f\x8e\xae");
  // An incomplete sequence is returned as it stands, not replaced as upper() would do.
  EXPECT_EQ(first_character("\xc3"), "\xc3");
  EXPECT_EQ(first_character(""), "");
  EXPECT_EQ(first_characters("\xd8\xb9\xd8\xb1\xd8\xa8", 2), "\xd8\xb9\xd8\xb1");  // never half a letter
  // The count is in characters, so two of them take five bytes here. A count beyond the end gives
  // the whole text.
  EXPECT_EQ(first_characters("\xf0\x9f\x8e\xae" "ab", 2), "\xf0\x9f\x8e\xae" "a");
  EXPECT_EQ(first_characters("ab", 40), "ab");
  EXPECT_EQ(first_characters("ab", 0), "");
}

}  // namespace
}  // namespace zepa::text
