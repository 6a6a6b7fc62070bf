// The native cursor stand-in renders through the same black/white rules as GDI drawings.
#include <gtest/gtest.h>

#include "host/media/cursor.hpp"
#include "support/temp_dir.hpp"

namespace zepa::host::cursor {
namespace {

TEST(CursorSim, RendersScriptedShapesUpTo96Pixels) {
  {
    test::EnvGuard script("ZEPA_SIM_CURSOR", "handle=5 size=32");
    ASSERT_EQ(poll()->handle, 5u);
    const auto shape = render(5);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->bgra.size(), 4096u);
    // Row 3 is half-opaque white, row 4 inverting.
    const std::size_t row = 32 * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(shape->bgra.begin() + 3 * row, shape->bgra.begin() + 3 * row + 4),
              (std::vector<std::uint8_t>{255, 255, 255, 128}));
    EXPECT_EQ(std::vector<std::uint8_t>(shape->bgra.begin() + 4 * row, shape->bgra.begin() + 4 * row + 4),
              (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF}));
  }
  test::EnvGuard big("ZEPA_SIM_CURSOR", "handle=5 size=128");
  EXPECT_FALSE(render(5));
}

}  // namespace
}  // namespace zepa::host::cursor
