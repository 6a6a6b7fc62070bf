/*
 * Checks how vdf turns Valve's key-value text into JSON by comparing its result with a parsed JSON
 * literal. Damaged text is expected to yield whatever was read up to the damage, not an error. The
 * last test builds nested blocks around VDF_MAX_DEPTH to show where the parse stops.
 */
#include "games/vdf.hpp"

#include <gtest/gtest.h>

namespace zepa::games {
namespace {

using nlohmann::json;

// Braces inside the comment must not open a block, and a final key without a value leaves no
// member.
TEST(Vdf, NestedBlockWithEscapesCommentAndDanglingKey) {
  const json parsed = vdf("\"AppState\"\n{\n\t\"Name\"\t\"Say \\\"hi\\\"\" // a comment { }\n}\n\"Dangling\"");
  EXPECT_EQ(parsed, json::parse(R"({"appstate": {"name": "Say \"hi\""}})"));
}

TEST(Vdf, ReaderTraps) {
  const struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"quoted braces are braces", R"("a" "{" "b" "c" "}" "d" "e")", R"({"a": {"b": "c"}, "d": "e"})"},
      {"a stray top-level brace ends the parse", R"("a" "1" } "b" "2")", R"({"a": "1"})"},
      {"the last of equal keys wins, keys lower-cased", R"("Key" "1" "KEY" {"x" "y"} "key" "3")", R"({"key": "3"})"},
      {"escapes", R"("k" "a\nb\tc\\d\qe")", "{\"k\": \"a\\nb\\tc\\\\dqe\"}"},
      {"a backslash at the very end is dropped", "\"k\" \"v\\", R"({"k": "v"})"},
      {"an unterminated string ends at the end", "\"k\" \"open", R"({"k": "open"})"},
      {"words, single slashes and blanks are skipped", R"(key / "k" value "v" //"x" "y")", R"({"k": "v"})"},
      {"an unclosed block keeps what it read", R"("a" { "b" { "c" "d")", R"({"a": {"b": {"c": "d"}}})"},
      {"values keep their case, keys fold beyond ASCII", "\"\xc3\x89T\xc3\x89\" \"\xc3\x89t\xc3\xa9\"",
       "{\"\xc3\xa9t\xc3\xa9\": \"\xc3\x89t\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vdf(c.text), json::parse(c.expected));
  }
}

// Two levels around X give "k" {"k" {X}}; the root object is not counted.
std::string nested(int levels, std::string_view inner) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "\"k\" {";
  text += inner;
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

TEST(Vdf, NestingDeeperThanTheCapEndsTheParse) {
  // The cap itself parses whole.
  json deepest = vdf(nested(VDF_MAX_DEPTH, R"("leaf" "1")"));
  const json* at = &deepest;
  // On a null, operator[] makes an object, so a parse that stopped too early shows up at the
  // comparison below.
  for (int i = 0; i < VDF_MAX_DEPTH; ++i) at = &(*at)["k"];
  EXPECT_EQ(*at, json::parse(R"({"leaf": "1"})"));

  // One level more: the parse ends there, members read before it stay.
  json cut = vdf(R"("first" "1" )" + nested(VDF_MAX_DEPTH + 1, "") + R"( "after" "2")");
  EXPECT_EQ(cut["first"], "1");
  // The parse must not pick up again once the braces have closed.
  EXPECT_FALSE(cut.contains("after"));
  EXPECT_NO_FATAL_FAILURE((void)cut.dump());

  const json hostile = vdf(nested(100000, R"("leaf" "1")"));
  EXPECT_TRUE(hostile.is_object());
  // A level prints as at least six bytes, so keeping all 100000 would take over 600000.
  EXPECT_LT(hostile.dump().size(), 4000u);
}

}  // namespace
}  // namespace zepa::games
