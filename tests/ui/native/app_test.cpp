/*
 * Draws single elements through App onto a headless canvas and reads back the operations it
 * recorded as JSON, together with the hit areas and field boxes App keeps for the same frame. The
 * remaining tests call the parts beneath that directly: act numbers, text formats and their cache,
 * JSON readers and form encoding, the dictionary of texts and the in-memory fields. Expected
 * rectangles are worked out for a window 1000 wide, which is what the mirrored Arabic positions
 * depend on.
 */
#include "ui/native/app.hpp"

#include <gtest/gtest.h>

#include "os/file.hpp"
#include "support/fake_clock.hpp"
#include "ui/native/record.hpp"
#include "ui/native/texts.hpp"

namespace zepa::ui::native {
namespace {

using nlohmann::json;

// A window of 1000 by 700 with its frame already begun. Beginning the frame records one operation,
// so what a test draws first is ops()[1], not ops()[0].
struct Fixture {
  test::ManualClock clock;
  Headless handles;
  // Built from handles and clock, so both have to be declared above it; members are initialised in
  // declaration order and destroyed in reverse.
  App app{headless_platform(handles), std::make_shared<SharedState>(), clock};

  Fixture() {
    app.width = 1000;
    app.height = 700;
    // Filled by position. The tests compare recorded colours such as C9F02E for the accent, so
    // swapping two entries breaks them.
    app.palette = {rgb(0x0A0A0A), rgb(0x151515), rgb(0x0D0D0D), rgb(0x262626), rgb(0xF2F2EA),
                   rgb(0xA9AB9F),  rgb(0x5C5E55), rgb(0xC9F02E), rgb(0x0B0D05), rgb(0xFF5A4F)};
    for (Field id = 0; id < FIELD_COUNT; ++id) {
      if (handles.fields->create(id, 120, id == field::PASSWORD)) app.fields[id] = {};
    }
    EXPECT_TRUE(handles.canvas->begin(app.palette.background));
  }
  const json& ops() const { return handles.canvas->ops(); }
};

// An act's number is its place in the declaration, and act_json writes it as "act". Inserting a
// new act ahead of the ones listed here shifts their numbers, so this test fails when the order
// changes.
TEST(NativeActs, NumberedInDeclarationOrderAndEqualByContent) {
  EXPECT_EQ(number(Act{act::ShowView{}}), 0u);
  EXPECT_EQ(number(Act{act::SettingsTab{}}), 1u);
  EXPECT_EQ(number(Act{act::GuestAction{}}), 9u);
  EXPECT_EQ(number(Act{act::SignIn{}}), 15u);
  EXPECT_EQ(number(Act{act::ApproveDevice{}}), 39u);
  EXPECT_EQ(number(Act{act::FocusField{}}), 52u);
  const Act kick_a = act::GuestAction{"a", "kick"}, kick_b = act::GuestAction{"b", "kick"};
  EXPECT_NE(kick_a, kick_b);
  // Built from separate strings, so the two are equal only if the contents are compared.
  EXPECT_EQ(kick_a, (Act{act::GuestAction{std::string("a"), std::string("kick")}}));
  EXPECT_NE(Act{act::ShowView{0}}, Act{act::ShowView{2}});
  EXPECT_EQ(act_json(act::SetSetting{"v", "accent"}), (json{{"act", 49}, {"value", "v"}, {"key", "accent"}}));
  EXPECT_EQ(act_json(act::Quit{}), (json{{"act", 25}}));
}

// Mirroring keeps the size and the vertical place and turns x into width - x - w: 1000 - 20 - 100
// = 880. The drawn box and its hit area must move together, or clicks would miss what is shown.
TEST(NativePrimitives, ArabicMirrorsRectanglesAndHits) {
  Fixture f;
  f.app.arabic = true;
  f.app.fill({20, 10, 100, 40}, 4, f.app.palette.card);
  f.app.hit(act::ShowView{1}, {20, 10, 100, 40});
  EXPECT_EQ(f.ops().back()["r"], json::array({880, 10, 100, 40}));
  EXPECT_EQ(f.app.hits.back().r, (R{880, 10, 100, 40}));
  f.app.arabic = false;
  f.app.fill({20, 10, 100, 40}, 4, f.app.palette.card);
  EXPECT_EQ(f.ops().back()["r"], json::array({20, 10, 100, 40}));
}

// A width of 0 asks for one taken from the label. At height 44 it is the text at size 15 plus 44;
// at height 36 it is the text at size 13 plus 26. The recorded format holds tenths, hence 130.
TEST(NativePrimitives, AutomaticButtonWidthFollowsItsHeight) {
  Fixture f;
  f.app.arabic = false;
  const float large = f.app.button(0, 0, 0, 44, "Join", Style::Accent, act::JoinTyped{});
  EXPECT_FLOAT_EQ(large, f.app.measure("Join", 15, 700) + 44);
  const float small = f.app.button(0, 0, 0, 36, "Join", Style::Accent, act::JoinTyped{});
  EXPECT_FLOAT_EQ(small, f.app.measure("Join", 13, 700) + 26);
  EXPECT_EQ(f.ops().back()["format"]["size"], 130);
}

// The fill of each style idle and active (hovered), as the frames record them.
TEST(NativePrimitives, ButtonStylesFillAsTheirTable) {
  struct Case {
    Style style;
    std::optional<std::string> idle, active;
  };
  const Case cases[] = {
      {Style::Accent, "C9F02E", "C9F02E@0.86"},
      {Style::Plain, "0D0D0D", "262626"},
      {Style::Danger, "0D0D0D", "FF5A4F@0.18"},
      {Style::Quiet, std::nullopt, "0D0D0D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // A new fixture for each combination keeps the button's first operation at index 1.
    for (const bool hovered : {false, true}) {
      Fixture f;
      // Hover is matched by the act's value, so a second NewPin equals the one given to the
      // button.
      f.app.hover = hovered ? std::optional<Act>(act::NewPin{}) : std::nullopt;
      f.app.button(10, 10, 100, 36, "PIN", c.style, act::NewPin{});
      const auto& want = hovered ? c.active : c.idle;
      const json& first = f.ops()[1];
      if (want) {
        EXPECT_EQ(first["op"], "fill");
        EXPECT_EQ(first["colour"], *want);
      } else {
        // With no fill expected, the button's first operation must be of another kind.
        EXPECT_NE(first["op"], "fill");
      }
    }
  }
}

// Focus counts elements in the order they are drawn. Index 2 is the button at x = 10 + 240 = 250,
// and the ring lies 3 outside it on every side: 247, 7, 106, 42. Width 2 tells the ring from other
// outlines. Without keyboard use, the focused element gets none.
TEST(NativePrimitives, OnlyTheFocusedElementShowsTheRing) {
  Fixture f;
  f.app.arabic = false;
  f.app.keyboard = true;
  f.app.focus = 2;
  for (int i = 0; i < 4; ++i) f.app.button(10.0f + 120 * i, 10, 100, 36, "x", Style::Plain, act::SettingsTab{std::size_t(i)});
  int rings = 0;
  for (const json& op : f.ops()) {
    if (op["op"] == "stroke" && op["width"] == 2) {
      ++rings;
      EXPECT_EQ(op["r"], json::array({247, 7, 106, 42}));
    }
  }
  EXPECT_EQ(rings, 1);

  Fixture off;
  off.app.keyboard = false;
  off.app.focus = 0;
  off.app.button(10, 10, 100, 36, "x", Style::Plain, act::NewPin{});
  for (const json& op : off.ops()) EXPECT_FALSE(op["op"] == "stroke" && op["width"] == 2);
}

// The box mirrors to x = 1000 - 100 - 300 = 600. The text area inside is inset by 12 at the left
// and right and is 22 high, centred in 44: 612, 211, 276, 22. Focus is given to the native field,
// not to App, and the next drawing picks it up.
TEST(NativePrimitives, FieldBoxOutlinedInAccentOnlyWithTheCaret) {
  Fixture f;
  f.app.arabic = true;
  f.app.field(field::NAME, {100, 200, 300, 44});
  EXPECT_EQ(f.ops().back()["colour"], "262626");
  EXPECT_EQ(f.app.fields[field::NAME].r, (R{612, 211, 276, 22}));
  EXPECT_EQ(f.app.hits.back(), (Hit{act::FocusField{field::NAME}, {600, 200, 300, 44}}));
  EXPECT_EQ(f.app.placed, std::vector<Field>{field::NAME});
  f.handles.fields->focus(field::NAME);
  f.app.field(field::NAME, {100, 200, 300, 44});
  EXPECT_EQ(f.ops().back()["colour"], "C9F02E");
  EXPECT_EQ(f.ops().back()["width"], 1.5);
}

// The box moves to x = 1000 - 24 - 34.2 = 941.8, but the point at 0 stays on its left edge and the
// point at 1 on its right, so the shape itself is not flipped.
TEST(NativePrimitives, LogoBoxMirrorsButNotItsPoints) {
  Fixture f;
  f.app.logo = {{{0, 0}, {1, 0}, {0.5f, 1}}};
  f.app.arabic = true;
  f.app.draw_logo({24, 18, 34.2f, 30}, f.app.palette.accent);
  const json& points = f.ops().back()["figures"][0];
  EXPECT_FLOAT_EQ(points[0][0].get<float>(), 1000 - 24 - 34.2f);
  EXPECT_FLOAT_EQ(points[1][0].get<float>(), 1000 - 24);
}

TEST(NativePrimitives, ParagraphFallsBackToEstimates) {
  // Each line counts 14 at size 10, so two lines return 28. The recorded rectangle of the single
  // line is 16 high, 2 more than the height returned.
  Fixture f;
  // 20 bytes at size 10 measure 110 wide: two words of 9 bytes fit a 60-wide line each.
  EXPECT_FLOAT_EQ(f.app.para("aaaaaaaaa bbbbbbbbb", {0, 0, 60, 100}, 10, f.app.palette.text), 28);
  EXPECT_FLOAT_EQ(f.app.para("one line", {0, 0, 600, 100}, 10, f.app.palette.text), 14);
  EXPECT_EQ(f.ops().back()["r"][3], 16);
}

// Sizes are cut to tenths, not rounded: 12.56 gives 125. Start and End refer to the interface,
// while Leading and Trailing refer to the text's own direction. Left-to-right text in an Arabic
// interface thus starts at the right edge, which is its Trailing side.
TEST(NativeFormats, KeyTruncatesTenthsAndAlignsToTheInterfaceStart) {
  EXPECT_EQ(make_format(12.5f, 400, Align::Start, Direction::Interface, true, true).size10, 125u);
  EXPECT_EQ(make_format(12.56f, 400, Align::Start, Direction::Interface, true, true).size10, 125u);
  struct Case {
    bool arabic;
    Direction direction;
    Align align;
    bool rtl;
    TextAlignment want;
  };
  const Case cases[] = {
      {false, Direction::Interface, Align::Start, false, TextAlignment::Leading},
      {false, Direction::Interface, Align::End, false, TextAlignment::Trailing},
      {true, Direction::Interface, Align::Start, true, TextAlignment::Leading},
      {true, Direction::LeftToRight, Align::Start, false, TextAlignment::Trailing},
      {true, Direction::LeftToRight, Align::End, false, TextAlignment::Leading},
      {true, Direction::LeftToRight, Align::Centre, false, TextAlignment::Centre},
      {false, Direction::RightToLeft, Align::Start, true, TextAlignment::Trailing},
      {true, Direction::RightToLeft, Align::Start, true, TextAlignment::Leading},
      {false, Direction::LeftToRight, Align::Start, false, TextAlignment::Leading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arabic << " " << static_cast<int>(c.direction) << " "
                                    << static_cast<int>(c.align));
    const Format f = make_format(13, 500, c.align, c.direction, false, c.arabic);
    EXPECT_EQ(f.right_to_left(), c.rtl);
    EXPECT_EQ(text_alignment(f), c.want);
  }
}

// Sizes 13 and 13.04 share the key 130, while the Arabic flag makes a separate one, so 150 lookups
// call make twice.
TEST(NativeFormats, CacheMakesOneFormatPerKey) {
  FormatCache<int> cache;
  int made = 0;
  const auto make = [&](const Format&) { return std::optional<int>(++made); };
  for (int frame = 0; frame < 50; ++frame) {
    cache.get(make_format(13, 700, Align::Centre, Direction::Interface, false, true), make);
    cache.get(make_format(13.04f, 700, Align::Centre, Direction::Interface, false, true), make);
    cache.get(make_format(13, 700, Align::Centre, Direction::Interface, false, false), make);
  }
  EXPECT_EQ(made, 2);
  EXPECT_EQ(cache.size(), 2u);
}

// The readers do not convert: the text "true" is not a true flag, and a number read as text is
// empty. Form encoding leaves only the unreserved characters as they are. Menu labels double each
// ampersand, because a single one would mark a shortcut letter.
TEST(NativeJson, MembersReadByTypeAndFormsPercentEncode) {
  const json doc = json::parse(R"({"on":true,"text":"true","name":"x","n":3})");
  EXPECT_TRUE(b(doc, "on"));
  EXPECT_FALSE(b(doc, "text"));
  EXPECT_FALSE(b(doc, "missing"));
  EXPECT_EQ(s(doc, "name"), "x");
  EXPECT_EQ(s(doc, "n"), "");
  EXPECT_EQ(s_field(json::array({1}), "name"), "");
  EXPECT_EQ(enc("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(enc(" &=\xC3\xA9+"), "%20%26%3D%C3%A9%2B");
  EXPECT_EQ(menu_label("Tom & Jerry && co"), "Tom && Jerry &&&& co");
}

// A key without English text falls back to its Arabic, and a key found nowhere returns itself, so
// a missing text shows up by name. Native rows are added to the same dictionary as the page's.
TEST(NativeTexts, PageSectionsAndNativeRows) {
  const auto page = os::read_file(std::string(ZEPA_FIXTURE_DIR) + "/ui/page.html");
  ASSERT_TRUE(page);
  texts::Dictionary d = texts::load_page(*page);
  EXPECT_EQ(texts::lookup(d, false, "settings"), "Settings");
  EXPECT_EQ(texts::lookup(d, true, "settings"), "الإعدادات");
  EXPECT_EQ(texts::lookup(d, false, "quote"), "Can't get in? Try 'again'");
  EXPECT_EQ(texts::lookup(d, false, "onlyAr"), "بس بالعربي");
  EXPECT_EQ(texts::lookup(d, true, "en_only"), "en_only");
  EXPECT_EQ(texts::lookup(d, false, "nowhere"), "nowhere");
  EXPECT_FALSE(d.contains(std::pair<bool, std::string>{true, "x"}));
  texts::add_native(d);
  EXPECT_EQ(texts::lookup(d, false, "shareTitle"), "Share your game");
  EXPECT_EQ(texts::lookup(d, false, "approveText"),
            "If it is not you, refuse. \"This time\" lets it in now and asks again next time.");
  EXPECT_EQ(texts::native_rows(), 110u);
  EXPECT_TRUE(texts::load_page("no sections here").empty());
}

// 110 rows in two languages make 220 entries, which also rules out a key used twice. Reading with
// at throws if a row lacks its Arabic half.
TEST(NativeTexts, EveryNativeRowHasArabicThatDiffersFromItsEnglish) {
  texts::Dictionary d;
  texts::add_native(d);
  ASSERT_EQ(d.size(), 220u);
  for (const auto& [key, english] : d) {
    if (key.first) continue;
    const std::string& arabic = d.at({true, key.second});
    SCOPED_TRACE(key.second);
    if (key.second == "idle") continue;  // "—" in both
    EXPECT_NE(arabic, english);
    EXPECT_NE(arabic.find("\xD8"), std::string::npos);  // an Arabic letter (U+0600..U+063F)
  }
}

// The limit of 1 applies to typing only, so "qw" leaves "q" while set_text stores all of "long".
// The callback is set after the field took focus, so the one event seen is the loss caused by
// hiding it.
TEST(NativeFields, TypingStopsAtTheLimitButSettingDoesNot) {
  MemoryFields fields;
  ASSERT_TRUE(fields.create(field::KEY_QUIT, 1, false));
  fields.focus(field::KEY_QUIT);
  fields.type("qw");
  EXPECT_EQ(fields.text(field::KEY_QUIT), "q");
  fields.set_text(field::KEY_QUIT, "long");
  EXPECT_EQ(fields.text(field::KEY_QUIT), "long");
  std::vector<std::pair<Field, bool>> seen;
  fields.on_focus = [&](Field id, bool gained) { seen.emplace_back(id, gained); };
  fields.set_shown(field::KEY_QUIT, true);
  fields.set_shown(field::KEY_QUIT, false);
  EXPECT_EQ(seen, (std::vector<std::pair<Field, bool>>{{field::KEY_QUIT, false}}));
  EXPECT_EQ(fields.focused(), std::nullopt);
}

}  // namespace
}  // namespace zepa::ui::native

namespace zepa::ui::native {
namespace {

// Equal counts show that no language has a surplus of keys. A new native row raises both totals
// here, as well as the 110 and 220 checked above.
TEST(NativeTexts, TheBuiltInPageAndTheNativeRowsGive368KeysEach) {
  const texts::Dictionary& d = texts::T();
  std::size_t arabic = 0, english = 0;
  for (const auto& [key, text] : d) (key.first ? arabic : english) += 1;
  EXPECT_EQ(arabic, 368u);
  EXPECT_EQ(english, 368u);
  EXPECT_EQ(texts::lookup(d, false, "settings"), "Settings");
  EXPECT_EQ(texts::lookup(d, false, "shareTitle"), "Share your game");
}

}  // namespace
}  // namespace zepa::ui::native
