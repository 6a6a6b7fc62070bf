// The Windows side of the window's platform: the Direct2D and DirectWrite canvas
// (canvas_win.cpp), which the window binds to each paint's device context and a test points at
// an off-screen picture, and the EDIT fields (window_win.cpp). Windows build only; window
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "ui/native/platform.hpp"

namespace zepa::ui::native {

// The text family, chosen once: "Segoe UI" when the system has it, else the first of "Tahoma"
// and "DejaVu Sans" (under Wine "Segoe UI" draws nothing and measures 0 wide).
const std::wstring& text_family();

class Direct2dCanvas : public Canvas {
 public:
  // The factories, or "Direct2D: ..." / "DirectWrite: ..." when one cannot be made.
  static Result<std::unique_ptr<Direct2dCanvas>> make();
  // Before each paint: the device context (an HDC) and its client size in pixels at `dpi`.
  virtual void bind(void* dc, int width, int height, unsigned dpi) = 0;
};

// The text fields as EDIT children of `main_window` (an HWND), with the window's edit font.
std::unique_ptr<Fields> edit_fields(void* main_window);

// A canvas drawing into a picture in memory (a WIC bitmap), for checks without a window.
Result<std::unique_ptr<Canvas>> offscreen_canvas(int width, int height, unsigned dpi);

}  // namespace zepa::ui::native
