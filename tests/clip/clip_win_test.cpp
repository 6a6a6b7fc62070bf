// The system clipboard under Wine, filled and read with the Win32 calls themselves, so the
// module is checked against the real format rather than against its own other half.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "clip/clip.hpp"
#include "os/win.hpp"

namespace zepa::clip {
namespace {

// What another program copies: `bytes` in a block of `format`.
void put(UINT format, const void* bytes, std::size_t size) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}

// The clipboard's CF_UNICODETEXT units up to and including the first zero.
std::optional<std::u16string> units_on_clipboard() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> units;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(data));
    const std::size_t capacity = GlobalSize(data) / 2;
    units.emplace();
    for (std::size_t i = 0; i < capacity; ++i) {
      units->push_back(p[i]);
      if (p[i] == 0) break;
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  return units;
}

TEST(ClipOnWindows, TakesTextAnotherProgramCopiedAndIgnoresImages) {
  // A surrogate pair, an unpaired surrogate and bytes after the terminating zero.
  const char16_t units[] = {u'A', 0xD83D, 0xDE00, 0xD800, u'B', 0, u'j', u'u', u'n', u'k'};
  put(CF_UNICODETEXT, units, sizeof units);
  EXPECT_EQ(read(), "A\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");
  EXPECT_EQ(take_change(), "A\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");

  BITMAPINFOHEADER image{};
  image.biSize = sizeof image;
  image.biWidth = image.biHeight = 1;
  image.biPlanes = 1;
  image.biBitCount = 32;
  image.biCompression = BI_RGB;
  unsigned char dib[sizeof image + 4] = {};
  std::memcpy(dib, &image, sizeof image);
  put(CF_DIB, dib, sizeof dib);
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(take_change(), std::nullopt);
}

TEST(ClipOnWindows, SetLeavesTerminatedUnicodeTextThatIsNotTakenBack) {
  const std::string text = "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 from the peer";
  set(text);
  const std::u16string expected = u"gr\u00FC\u00DFe \U0001F600 from the peer";
  EXPECT_EQ(units_on_clipboard(), expected + u'\0');
  EXPECT_EQ(take_change(), std::nullopt);
}

}  // namespace
}  // namespace zepa::clip
