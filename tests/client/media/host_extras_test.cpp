/*
 * Feeds cursor packets to a HostExtras and checks what each new shape leads to: a debug line, a
 * file with its pixels in the home folder, and a handle left in window::shared().next_cursor. That
 * shared state is global and outlives a HostExtras, so the fixture resets the handle and client
 * size before each test. ZEPA_HOME points to a temporary folder, which is where the kept files go.
 */
#include "client/media/host_extras.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "client/window/window_shared.hpp"
#include "os/file.hpp"
#include "support/temp_dir.hpp"

namespace zepa::client {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A visible 4 × 2 shape with its hot spot at (1, 1) for a host frame 1920 wide; the first
// three pixels are opaque.
Bytes cursor_payload() {
  // A visible flag, the hot spot and size as 16-bit numbers, then the frame width in four bytes,
  // low byte first: 0x80, 0x07 is 1920. That makes 13 bytes before the pixels.
  Bytes payload = {1, 1, 0, 1, 0, 4, 0, 2, 0, 0x80, 0x07, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t alpha = i < 3 ? 255 : 0;
    payload.insert(payload.end(), {static_cast<std::uint8_t>(i), 2, 3, alpha});
  }
  return payload;
}

class HostExtrasDebug : public testing::Test {
 protected:
  void SetUp() override {
    // The same width as the host frame gives a scale of 1, so the 8x8 in the expected lines comes
    // from the minimum cursor size, not from scaling.
    window::shared().client_w = 1920;
    window::shared().client_h = 1080;
    window::shared().next_cursor = 0;
  }

  HostExtras extras(HostExtras::MakeCursor make_cursor) {
    return HostExtras(window::Handle{}, 1920, 1080, nullptr, std::move(make_cursor),
                      [](std::uint32_t) -> Result<sound::AudioOut> { return fail("no speakers here"); });
  }

  // What one cursor packet prints.
  static std::string printed(HostExtras& extras, const Bytes& payload) {
    testing::internal::CaptureStdout();
    extras.handle(proto::PacketKind::Cursor, payload);
    return testing::internal::GetCapturedStdout();
  }

  // Declared before home_guard, which needs its path; destruction runs in reverse, so the guard
  // ends before the folder does.
  test::TempDir home;
  test::EnvGuard home_guard{"ZEPA_HOME", home.utf8()};
};

TEST_F(HostExtrasDebug, EachBuiltShapeIsDescribedAndKept) {
  const test::EnvGuard debug("ZEPA_DEBUG", "");
  struct Case {
    const char* name;
    HostExtras::MakeCursor make;
    const char* line;
  } cases[] = {
      {"no cursor maker", {}, "[cursor] 4x2 hot 1,1 opaque 3 -> 8x8 handle false\n"},
      {"a handle made", [](const CursorImage&) { return std::optional<std::uintptr_t>(42); },
       "[cursor] 4x2 hot 1,1 opaque 3 -> 8x8 handle true\n"},
  };
  const Bytes payload = cursor_payload();
  const std::string file = home.utf8() + "/cursor_4x2.bgra";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::remove_file(file);
    // Each row needs its own HostExtras, because one that has already built this shape prints
    // nothing for it.
    HostExtras host = extras(c.make);
    EXPECT_EQ(printed(host, payload), c.line);
    const auto kept = os::read_file(file);
    ASSERT_TRUE(kept);
    // Past the 13 header bytes are 4 × 2 × 4 = 32 bytes of pixels, kept at their original size.
    EXPECT_EQ(*kept, std::string(payload.begin() + 13, payload.end()));
    // The same shape at the same size is not built again.
    EXPECT_EQ(printed(host, payload), "");
  }
  EXPECT_EQ(window::shared().next_cursor.load(), 42u);
}

TEST_F(HostExtrasDebug, QuietWithoutTheVariable) {
  const test::EnvGuard debug("ZEPA_DEBUG", std::nullopt);
  HostExtras host = extras({});
  EXPECT_EQ(printed(host, cursor_payload()), "");
  EXPECT_FALSE(os::read_file(home.utf8() + "/cursor_4x2.bgra"));
}

TEST_F(HostExtrasDebug, AShapeTheWindowDidNotTakeIsDestroyedWhenReplaced) {
  const test::EnvGuard debug("ZEPA_DEBUG", std::nullopt);
  const std::size_t alive = window::live_cursors();
  HostExtras host = extras([](const CursorImage& image) -> std::optional<std::uintptr_t> {
    const auto made = window::make_cursor(image.bgra, static_cast<std::int32_t>(image.width),
                                          static_cast<std::int32_t>(image.height), 0, 0);
    return made != 0 ? std::optional(made) : std::nullopt;
  });
  Bytes payload = cursor_payload();
  for (std::uint8_t blue = 0; blue < 3; ++blue) {
    // Byte 13 is the first after the header, so the size and hot spot stay the same and only a
    // pixel differs.
    payload[13] = blue;  // a new shape each time, none taken by the window
    host.handle(proto::PacketKind::Cursor, payload);
  }
  EXPECT_EQ(window::live_cursors(), alive + 1);
  // Swapping in 0 takes the last handle out of the shared state, so no destroyed cursor is left
  // there.
  window::destroy_cursor(window::shared().next_cursor.exchange(0));
  EXPECT_EQ(window::live_cursors(), alive);
}

}  // namespace
}  // namespace zepa::client
