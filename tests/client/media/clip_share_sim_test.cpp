// The clipboard watcher's sends, over the native build's clipboard stand-in.
#include "client/media/clip_share.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "clip/clip.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

TEST(ClipboardShare, EachNewTextGoesThreeTimesUnderTheNextId) {
  test::TempDir dir;
  const std::string path = (dir.path() / "clipboard").string();
  // send_clipboard_change is given no text or path, so this variable is how it finds the file read
  // as the clipboard.
  test::EnvGuard env("ZEPA_SIM_CLIPBOARD", path);
  const auto copy = [&](const std::string& ascii) {
    // A zero byte after each character makes UTF-16 little-endian, which holds for ASCII only:
    // "first" becomes 10 bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const char c : ascii) out << c << '\0';
  };
  std::vector<std::pair<proto::PacketKind, std::vector<std::uint8_t>>> sent;
  const SendPacket send = [&](proto::PacketKind kind, std::span<const std::uint8_t> payload) {
    sent.emplace_back(kind, std::vector<std::uint8_t>(payload.begin(), payload.end()));
  };
  // Supplies the message ids: the two texts take 1 and 2, and the call that finds nothing new uses
  // up no number.
  std::atomic<std::uint32_t> counter{0};

  copy("first");
  send_clipboard_change(send, counter);
  send_clipboard_change(send, counter);  // nothing new: nothing sent
  copy("second");
  send_clipboard_change(send, counter);

  // Two texts at three sends each; the repeats share an id, so i < 3 selects the first text's
  // packets.
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].first, proto::PacketKind::Clipboard);
    const auto message = clip::decode(sent[i].second);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, i < 3 ? 1u : 2u);
    EXPECT_EQ(message->text, i < 3 ? "first" : "second");
  }
}

}  // namespace
}  // namespace zepa::client
