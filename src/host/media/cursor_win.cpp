// The system cursor through user32 and its shape through two GDI drawings.
#include <cstring>

#include "host/media/cursor.hpp"
#include "os/win.hpp"

namespace zepa::host::cursor {
namespace {

// Draws the cursor into a top-down 32-bit DIB filled with `brush`; the bytes, or nothing.
std::optional<std::vector<std::uint8_t>> draw(HDC dc, HCURSOR cursor, void* bits, int width, int height, int brush) {
  RECT all{0, 0, width, height};
  // The fill covers the previous drawing, which lets both passes share one bitmap.
  if (FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(brush))) == 0) return std::nullopt;
  if (!DrawIconEx(dc, 0, 0, cursor, width, height, 0, nullptr, DI_NORMAL)) return std::nullopt;
  // GDI may batch the drawing; the bits are only complete after a flush.
  GdiFlush();
  // Rows of 32-bit pixels need no padding, so the bitmap is exactly this many bytes.
  std::vector<std::uint8_t> out(std::size_t{4} * width * height);
  std::memcpy(out.data(), bits, out.size());
  return out;
}

}  // namespace

std::optional<Info> poll() {
  CURSORINFO info{};
  // GetCursorInfo fails unless the structure's size is set beforehand.
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info)) return std::nullopt;
  return Info{(info.flags & CURSOR_SHOWING) != 0, reinterpret_cast<std::uintptr_t>(info.hCursor)};
}

// Measures the cursor's bitmap, draws the cursor on black and on white in a memory bitmap, and
// lets `combine` recover the alpha.
std::optional<Shape> render(std::uint64_t handle) {
  const auto cursor = reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(handle));
  ICONINFO icon{};
  if (!GetIconInfo(cursor, &icon)) return std::nullopt;
  BITMAP measured{};
  // A monochrome cursor has no colour bitmap, only a mask of double height, which `shape_size`
  // halves.
  const bool has_colour = icon.hbmColor != nullptr;
  const int got = GetObjectW(has_colour ? icon.hbmColor : icon.hbmMask, sizeof measured, &measured);
  // GetIconInfo hands the caller copies of both bitmaps. They are released before any further
  // return, or each render would leak GDI objects; `measured` holds its own copy of the
  // dimensions.
  if (icon.hbmColor != nullptr) DeleteObject(icon.hbmColor);
  if (icon.hbmMask != nullptr) DeleteObject(icon.hbmMask);
  if (got == 0) return std::nullopt;
  const auto size = shape_size(has_colour, measured.bmWidth, measured.bmHeight);
  if (!size) return std::nullopt;
  const int width = size->first, height = size->second;

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (dc == nullptr) return std::nullopt;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // A negative height makes the rows run top-down, the order in which `draw` copies them out.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr || bits == nullptr) {
    DeleteDC(dc);
    return std::nullopt;
  }
  HGDIOBJ old = SelectObject(dc, dib);
  const auto on_black = draw(dc, cursor, bits, width, height, BLACK_BRUSH);
  // `draw` has already copied the black pass out of `bits`, so this pass may overwrite it.
  const auto on_white = on_black ? draw(dc, cursor, bits, width, height, WHITE_BRUSH) : std::nullopt;
  // A bitmap cannot be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  if (!on_white) return std::nullopt;
  return Shape{static_cast<std::uint16_t>(icon.xHotspot & 0xFFFF), static_cast<std::uint16_t>(icon.yHotspot & 0xFFFF),
               static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), combine(*on_black, *on_white)};
}

}  // namespace zepa::host::cursor
