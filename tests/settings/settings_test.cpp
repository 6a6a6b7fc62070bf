/*
 * Checks the key=value settings file and the rules for changing a setting. Loading and setting are
 * strict in different ways: load lays the file's lines over the defaults without validating
 * values, while set applies a rule per key and leaves the object alone when it refuses. The file
 * tests write text, load it and look at the result or at what save writes back. The remaining
 * tests work in memory, on set, on the typed lookups and on the quit_mask names.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::settings {
namespace {

// The order in which save writes the keys. The first test compares by position, so a new key has
// to be inserted here at the same place as in the settings table.
constexpr std::string_view TABLE_ORDER[] = {
    "accent",         "theme",        "lang",      "name",         "intro",           "gamepad",
    "rumble",         "swap_ab",      "swap_xy",   "quit_combo",   "quit_hold",       "key_quit",
    "key_full",       "key_mouse",    "key_screen", "key_lock",    "capture_keys",    "res",
    "fps",            "bitrate",      "codec",     "fullscreen",   "audio",           "overlay",
    "adaptive",       "clipboard",    "mic",       "full_color",   "fit_pc",          "autostart_host",
    "run_at_login",   "match_res",    "virtual_display", "mic_device", "relay_server", "cloud_server",
    "cloud_key",      "friends_can_join", "stay_online", "share_exe", "share_title",
};

class SettingsFile : public ::testing::Test {
 protected:
  std::string path() const { return os::join_path(home_.utf8(), "settings.txt"); }
  // An ASSERT needs a function returning void, and on failure it leaves this helper but not the
  // calling test.
  void write(std::string_view text) const { ASSERT_TRUE(os::write_file_atomic(path(), text)); }
  std::string read() const { return os::read_file(path()).value_or("(unreadable)"); }

  test::TempDir home_;
  // Initialised after home_, whose path it needs, so the order of these two members matters.
  test::EnvGuard guard_{"ZEPA_HOME", home_.utf8()};
};

TEST_F(SettingsFile, WithoutAFileSaveWritesEveryDefaultInTableOrder) {
  const Settings loaded = Settings::load();
  EXPECT_EQ(loaded, Settings());
  loaded.save();
  const std::string text = read();
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  // Checked before the loop, which would otherwise index past the end of lines if too few were
  // written.
  ASSERT_EQ(lines.size(), KEY_COUNT);
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    SCOPED_TRACE(TABLE_ORDER[i]);
    const std::string_view line = lines[i];
    // The key ends at the first equals sign, and the rest of the line is the value, which may
    // itself contain more of them.
    ASSERT_EQ(line.substr(0, line.find('=')), TABLE_ORDER[i]);
    EXPECT_EQ(line.substr(line.find('=') + 1), loaded.get(TABLE_ORDER[i]));
  }
  EXPECT_EQ(lines[0], "accent=c9f02e");
  EXPECT_EQ(lines[3], "name=");
  EXPECT_EQ(lines[9], "quit_combo=start_back_lb_rb");
  EXPECT_EQ(lines[33], "mic_device=CABLE Input");
}

TEST_F(SettingsFile, DefaultsPassTheirOwnRules) {
  Settings settings;
  // If a default broke its own key's rule, a user could start with it but never set it again.
  for (const Key& key : keys()) {
    SCOPED_TRACE(key.name);
    EXPECT_TRUE(settings.set(key.name, key.default_value));
  }
  EXPECT_EQ(settings.get("cloud_key").size(), 64u);
  EXPECT_NE(settings.get("relay_server").find(":47820"), std::string::npos);
  EXPECT_NE(settings.get("cloud_server").find(":47821"), std::string::npos);
}

TEST_F(SettingsFile, LoadLaysTheFileOverTheDefaults) {
  struct Case {
    const char* name;
    std::string file;
    std::string_view key, value;
  };
  // Two results need a second look. A byte-order mark becomes part of the first key, which is then
  // unknown, so accent keeps its default while theme on the next line loads. One invalid byte
  // rejects the whole file, so theme=light is lost as well and the default dark comes back.
  // Migration replaces a value just when it equals the old default exactly, so the same accent in
  // capitals stays.
  const Case cases[] = {
      {"blanks around both pieces, later line wins", "fps = 60\nfps=30\n", "fps", "30"},
      {"split at the first equals sign", "name=a=b\n", "name", "a=b"},
      {"carriage returns are trimmed", "theme=light\r\nlang=en\r\n", "lang", "en"},
      {"values are not validated", "fps=999\n", "fps", "999"},
      {"keys are case-sensitive", "FPS=60\n", "fps", ""},
      {"no equals sign", "fps\n", "fps", ""},
      {"last line without a line feed", "codec=h264", "codec", "h264"},
      {"unicode blanks are trimmed", "name=\xc2\xa0Zed\xe3\x80\x80\n", "name", "Zed"},
      {"byte-order mark hides the first key", "\xef\xbb\xbf" "accent=000000\ntheme=light\n", "accent", "c9f02e"},
      {"the line after a byte-order mark loads", "\xef\xbb\xbf" "accent=000000\ntheme=light\n", "theme", "light"},
      {"empty file", "", "lang", "ar"},
      {"empty value", "mic_device=\n", "mic_device", ""},
      {"old cloud default migrates", "cloud_server=198.51.100.24:47821\n", "cloud_server", "cloud.zepa.app:47821"},
      {"old relay default migrates", "relay_server=198.51.100.23:47820\n", "relay_server", "relay.zepa.app:47820"},
      {"old accent migrates", "accent=cdf22b\n", "accent", "c9f02e"},
      {"migration is byte for byte", "accent=CDF22B\n", "accent", "CDF22B"},
      {"not UTF-8: defaults", "theme=light\nname=\xff\n", "theme", "dark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    EXPECT_EQ(Settings::load().get(c.key), c.value);
  }
}

TEST_F(SettingsFile, UnknownKeysAreDroppedAndMigrationsAreSaved) {
  write("colour=red\ncloud_server=198.51.100.24:47821\nfps=60\n");
  // Loading drops the unknown key and replaces the old server, and saving then makes both changes
  // permanent.
  Settings::load().save();
  const std::string text = read();
  EXPECT_EQ(text.find("colour"), std::string::npos);
  // The line feeds on both sides make sure a whole line matches, not the tail of a longer key or
  // the start of a longer value.
  EXPECT_NE(text.find("\ncloud_server=cloud.zepa.app:47821\n"), std::string::npos);
  EXPECT_NE(text.find("\nfps=60\n"), std::string::npos);
}

TEST_F(SettingsFile, AFolderThatIsAFileGivesDefaultsAndSaveIsSilent) {
  ASSERT_TRUE(os::write_file_atomic(os::join_path(home_.utf8(), "file"), "x"));
  // ZEPA_HOME now lies beneath a regular file, so there is no folder to read from or to create.
  test::EnvGuard guard("ZEPA_HOME", os::join_path(os::join_path(home_.utf8(), "file"), "home"));
  Settings settings = Settings::load();
  EXPECT_EQ(settings, Settings());
  ASSERT_TRUE(settings.set("fps", "60"));
  settings.save();
  // The change to fps existed in memory alone, so a new load is back at the defaults.
  EXPECT_EQ(Settings::load(), Settings());
}

TEST(SettingsSet, AppliesEachKeysRule) {
  struct Case {
    std::string_view key;
    std::string value;
    bool accepted;
    std::string_view stored = {};  // when accepted; empty: the value itself
  };
  const std::string name24(24, 'n');
  // Same number of characters as name24 but twice the bytes, which shows that the name limit of 24
  // counts characters.
  const std::string arabic24 = [] {
    std::string s;
    for (int i = 0; i < 24; ++i) s += "\xd8\xb9";  // 24 characters, 48 bytes
    return s;
  }();
  // Values are trimmed first, so " 60 " is stored as 60. 4294967356 is 2 to the power 32 plus 60
  // and would pass as 60 if it wrapped in 32 bits. Rules differ between keys: fps accepts a plus
  // sign but quit_hold does not, and name refuses an equals sign that mic_device allows. Unknown
  // keys, and known ones in another case, are refused.
  const Case cases[] = {
      {"fps", "0", false},          {"fps", "301", false},         {"fps", " 60 ", true, "60"},
      {"fps", "", true},            {"fps", "+60", true},          {"fps", "300", true},
      {"fps", "1", true},           {"fps", "-5", false},          {"fps", "4294967356", false},
      {"bitrate", "6 0", false},    {"res", "1920x1080", true},    {"res", "0x0", true},
      {"res", "1920X1080", false},  {"res", "1920x", false},       {"res", "x1080", false},
      {"res", "", true},            {"res", "4294967296x1", false}, {"res", "1x2x3", false},
      {"key_quit", "q", false},     {"key_quit", "7", true},       {"key_lock", "QQ", false},
      {"key_full", "", false},      {"name", name24, true},        {"name", name24 + "n", false},
      {"name", arabic24, true},     {"name", arabic24 + "\xd8\xb9", false},
      {"name", "a=b", false},       {"name", "", true},            {"name", "say \"hi\"", false},
      {"name", "back\\slash", false}, {"name", "tab\there", false}, {"name", "c1\xc2\x85x", false},
      {"name", "nbsp\xc2\xa0ok", true}, {"name", "del\x7f", false},
      {"name", "  padded  ", true, "padded"},
      {"accent", "C9F02E", true},   {"accent", "#c9f02e", false},  {"accent", "c9f02", false},
      {"theme", "light", true},     {"theme", "Light", false},     {"lang", "en", true},
      {"lang", "fr", false},        {"codec", "hevc", true},       {"codec", "H264", false},
      {"quit_hold", "500", true},   {"quit_hold", "750", false},   {"quit_hold", "+500", false},
      {"quit_combo", "start_back", true}, {"quit_combo", "START_BACK", false},
      {"fit_pc", "", true},         {"fit_pc", "virtual", true},   {"fit_pc", "auto", false},
      {"relay_server", "relay-2.example.net:47820", true},
      {"relay_server", "relay example:1", false}, {"relay_server", "relay/x:1", false},
      {"relay_server", std::string(100, 'a'), true}, {"relay_server", std::string(101, 'a'), false},
      {"cloud_server", "", true},   {"cloud_key", "", true},       {"cloud_key", std::string(64, 'F'), true},
      {"cloud_key", std::string(63, 'f'), false}, {"cloud_key", std::string(63, 'f') + "g", false},
      {"mic_device", "Speakers (Realtek)", true}, {"mic_device", std::string(61, 'm'), false},
      {"mic_device", "a=b", true},  {"share_exe", "game.exe", true}, {"share_exe", "C:game.exe", false},
      {"share_exe", "a/b.exe", false}, {"share_title", "Title: \"quoted\" \\ = ok", true},
      {"share_title", std::string(121, 't'), false}, {"share_title", "line\nbreak", false},
      {"intro", "true", false},     {"intro", "0", true},          {"intro", " 1\r\n", true, "1"},
      {"stay_online", "2", false},  {"volume", "1", false},        {"", "", false},
      {"Intro", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = \"" + c.value + "\"");
    // A fresh object per case, so an accepted value cannot influence the next one.
    Settings settings;
    const Settings before = settings;
    EXPECT_EQ(settings.set(c.key, c.value), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(settings.get(c.key), c.stored.empty() ? std::string_view(c.value) : c.stored);
    } else {
      // Comparing the whole object shows that a refused call changes no setting at all, not just
      // the one named.
      EXPECT_EQ(settings, before);
    }
  }
}

TEST(SettingsSet, RefusesTextThatIsNotUtf8) {
  Settings settings;
  // The byte e9 opens a three-byte sequence in UTF-8, but the text ends there.
  EXPECT_FALSE(settings.set("share_title", "caf\xe9"));
  EXPECT_FALSE(settings.set("name", "\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_EQ(settings, Settings());
}

TEST(SettingsLookups, GetOnAndNumber) {
  // parse does not validate, so the lookups must cope with odd values. A size, an empty value, an
  // unknown key and a number too large for 32 bits all read as 0, and on wants exactly 1 once
  // blanks are trimmed, so yes does not count.
  Settings settings = Settings::parse("fps=+60\nbitrate=\nres=1x1\nintro= 1 \naudio=yes\nquit_hold=99999999999\n");
  EXPECT_EQ(settings.number("fps"), 60u);
  EXPECT_EQ(settings.number("bitrate"), 0u);
  EXPECT_EQ(settings.number("res"), 0u);
  EXPECT_EQ(settings.number("quit_hold"), 0u);
  EXPECT_EQ(settings.number("nothing"), 0u);
  EXPECT_TRUE(settings.on("intro"));
  EXPECT_FALSE(settings.on("audio"));
  EXPECT_FALSE(settings.on("nothing"));
  EXPECT_EQ(settings.get("nothing"), "");
}

TEST(QuitMask, KnowsFourNamesInExactCase) {
  EXPECT_EQ(quit_mask("l3_r3"), 0x00C0);
  EXPECT_EQ(quit_mask("start_back"), 0x0030);
  // The lb_rb part adds 0x0300, so 0x00C0 becomes 0x03C0 here and 0x0030 becomes 0x0330 below.
  EXPECT_EQ(quit_mask("lb_rb_l3_r3"), 0x03C0);
  EXPECT_EQ(quit_mask("start_back_lb_rb"), 0x0330);
  // An unknown name gives no mask instead of 0, so a caller can tell it from a real combination.
  EXPECT_EQ(quit_mask("Start_Back"), std::nullopt);
  EXPECT_EQ(quit_mask(""), std::nullopt);
}

}  // namespace
}  // namespace zepa::settings
