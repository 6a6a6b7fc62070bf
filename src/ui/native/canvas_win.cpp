/*
 * Draws the interface with Direct2D and DirectWrite. The base class holds the drawing, the brush
 * and the cached text formats, while its two subclasses supply the target: the window's device
 * context or a picture in memory. A frame is begin, drawing calls, then end, and shapes or text
 * asked for outside a frame are skipped. The target is made by the first begin and again after it
 * was dropped, each time with a new id, because images made on an old target cannot be used on the
 * next. The window's canvas also needs bind before begin.
 */
#include "ui/native/direct2d.hpp"

#include "os/com_win.hpp"
#include "os/error.hpp"
#include "os/win.hpp"

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <array>

namespace zepa::ui::native {
namespace {

using os::win::Com;
using os::win::wide;

D2D1_COLOR_F colour(Colour c) { return {c.r, c.g, c.b, c.a}; }
// Direct2D wants edges, not sizes: x 10, y 20, w 30, h 40 becomes 10, 20, 40, 60.
D2D1_RECT_F rect(R r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }
D2D1_ROUNDED_RECT rounded(R r, float radius) { return {rect(r), radius, radius}; }

// Common to every target: the factories, the brush, the formats and the drawing itself.
class Direct2dBase : public Direct2dCanvas {
 public:
  Direct2dBase(Com<ID2D1Factory> d2d, Com<IDWriteFactory> dwrite) : d2d_(std::move(d2d)), dwrite_(std::move(dwrite)) {}

  // False means that no frame was opened: the drawing calls then do nothing and end returns at
  // once.
  bool begin(Colour background) override {
    if (!target_) {
      if (!make_target()) return false;
      // The smoothing mode belongs to the target, so it is set again on each new one.
      target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
      if (FAILED(target_->CreateSolidColorBrush(colour(background), brush_.put()))) {
        // A target without its brush is not kept, so the next begin tries both again.
        target_.reset();
        return false;
      }
      // The counter is not reset when a target is dropped: the first target is 1 and its successor
      // 2, so an image remembered for 1 is seen to be stale. Zero stands for no target.
      id_ = ++made_;
    }
    // The device context must be bound before BeginDraw.
    if (!prepare()) return false;
    target_->BeginDraw();
    drawing_ = true;
    target_->Clear(colour(background));
    return true;
  }

  void end() override {
    if (!drawing_) return;
    // Direct2D requires a pushed clip to be popped before EndDraw. This must come before
    // `drawing_` is cleared, since clip does nothing outside a frame.
    if (clipped_) clip(std::nullopt);
    drawing_ = false;
    // Direct2D reports a lost device here. The call is virtual, so a subclass lets go of its own
    // reference too, and the next begin builds a new target.
    if (target_->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) drop_target();
  }

  std::uint64_t target() const override { return target_ ? id_ : 0; }
  // The brush was made by the target and goes with it. The text formats come from the DirectWrite
  // factory and stay usable.
  void drop_target() override {
    brush_.reset();
    target_.reset();
  }

  void fill(R r, float radius, Colour c) override {
    if (!paint_with(c)) return;
    target_->FillRoundedRectangle(rounded(r, radius), brush_.get());
  }
  void stroke(R r, float radius, Colour c, float width) override {
    if (!paint_with(c)) return;
    target_->DrawRoundedRectangle(rounded(r, radius), brush_.get(), width, nullptr);
  }
  void ellipse(Point centre, float rx, float ry, Colour c) override {
    if (!paint_with(c)) return;
    target_->FillEllipse({{centre.x, centre.y}, rx, ry}, brush_.get());
  }
  void line(Point from, Point to, Colour c, float width) override {
    if (!paint_with(c)) return;
    target_->DrawLine({from.x, from.y}, {to.x, to.y}, brush_.get(), width, nullptr);
  }
  void figures(std::span<const std::vector<Point>> figures, Colour c) override {
    if (!paint_with(c)) return;
    Com<ID2D1PathGeometry> path;
    Com<ID2D1GeometrySink> sink;
    if (FAILED(d2d_->CreatePathGeometry(path.put())) || FAILED(path->Open(sink.put()))) return;
    // With alternate filling, a figure lying inside another cuts a hole in it, whichever way its
    // points run.
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    for (const auto& figure : figures) {
      if (figure.empty()) continue;
      sink->BeginFigure({figure[0].x, figure[0].y}, D2D1_FIGURE_BEGIN_FILLED);
      for (std::size_t i = 1; i < figure.size(); ++i) sink->AddLine({figure[i].x, figure[i].y});
      sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    }
    // A geometry can be filled only after its sink has been closed without error.
    if (SUCCEEDED(sink->Close())) target_->FillGeometry(path.get(), brush_.get(), nullptr);
  }

  void text(std::string_view content, R r, const Format& f, Colour c) override {
    IDWriteTextFormat* format = text_format(f);
    if (!format || !paint_with(c)) return;
    const std::wstring w = wide(content);
    // The text is cut at the rectangle, so a long caption cannot run over its neighbours.
    target_->DrawText(w.c_str(), static_cast<UINT32>(w.size()), format, rect(r), brush_.get(),
                      D2D1_DRAW_TEXT_OPTIONS_CLIP, DWRITE_MEASURING_MODE_NATURAL);
  }
  void paragraph(std::string_view content, R r, const Format& f, Colour c) override {
    IDWriteTextFormat* format = text_format(f);
    if (!format || !paint_with(c)) return;
    const std::wstring w = wide(content);
    // Nothing is cut here: lines beyond the rectangle's height are still drawn, so the caller must
    // make room by asking paragraph_height with the same width and format.
    target_->DrawText(w.c_str(), static_cast<UINT32>(w.size()), format, rect(r), brush_.get(),
                      D2D1_DRAW_TEXT_OPTIONS_NONE, DWRITE_MEASURING_MODE_NATURAL);
  }
  std::optional<float> paragraph_height(std::string_view content, float width, const Format& f) override {
    // The width decides where lines break, so it must be the one used for drawing. The 1000 is
    // only the layout box; taller text still reports its full height.
    const auto metrics = layout(content, f, width, 1000);
    if (!metrics) return std::nullopt;
    return metrics->height;
  }
  std::optional<float> measure(std::string_view content, const Format& f) override {
    // The wide box leaves a caption room to be measured on one line. Trailing spaces count towards
    // the result.
    const auto metrics = layout(content, f, 4000, 200);
    if (!metrics) return std::nullopt;
    return metrics->widthIncludingTrailingWhitespace;
  }

  std::optional<Image> image(const Pixels& pixels) override {
    // CreateBitmap reads as many bytes as the size and pitch imply, so a buffer of another length
    // is refused: 2 by 3 pixels need exactly 24 bytes.
    if (!target_ || pixels.width == 0 || pixels.height == 0 ||
        pixels.bgra.size() != std::size_t(pixels.width) * pixels.height * 4)
      return std::nullopt;
    // At 96 DPI one pixel is one DIP, which lets picture scale by the pixel size. The colour
    // values must already be multiplied by their alpha.
    const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
    ID2D1Bitmap* bitmap = nullptr;
    if (FAILED(target_->CreateBitmap({pixels.width, pixels.height}, pixels.bgra.data(), pixels.width * 4,
                                     &properties, &bitmap)))
      return std::nullopt;
    // The pointer takes over the reference that CreateBitmap gave. The deleter casts back to the
    // bitmap type, since Release cannot be called through void.
    return Image{std::shared_ptr<void>(bitmap, [](void* p) { static_cast<ID2D1Bitmap*>(p)->Release(); }),
                 static_cast<float>(pixels.width), static_cast<float>(pixels.height)};
  }
  void picture(const Image& image, R clip_r, float radius, R placed) override {
    // The size test also keeps the divisions below from dividing by zero. The image must have been
    // made on the present target.
    if (!drawing_ || !image.native || image.width <= 0 || image.height <= 0) return;
    Com<ID2D1BitmapBrush> pattern;
    // Clamping repeats the edge pixels wherever the clip reaches beyond the placed picture.
    const D2D1_BITMAP_BRUSH_PROPERTIES properties{D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                  D2D1_BITMAP_INTERPOLATION_MODE_LINEAR};
    if (FAILED(target_->CreateBitmapBrush(static_cast<ID2D1Bitmap*>(image.native.get()), &properties, nullptr,
                                          pattern.put())))
      return;
    // A 300 by 400 image placed at 150 by 200 gets a scale of 0.5 both ways, then is moved to the
    // placed corner.
    const float sx = placed.w / image.width, sy = placed.h / image.height;
    pattern->SetTransform(D2D1_MATRIX_3X2_F{sx, 0, 0, sy, placed.x, placed.y});
    target_->FillRoundedRectangle(rounded(clip_r, radius), pattern.get());
  }
  // Clips replace one another and do not nest: the old one is popped before the new one is pushed,
  // and an empty value just removes it. `clipped_` thus tells end whether one pop is still due.
  void clip(std::optional<R> r) override {
    if (!drawing_) return;
    if (clipped_) target_->PopAxisAlignedClip();
    clipped_ = r.has_value();
    if (r) target_->PushAxisAlignedClip(rect(*r), D2D1_ANTIALIAS_MODE_ALIASED);
  }

  void bind(void*, int, int, unsigned) override {}

 protected:
  // Makes `target_`; false when it cannot be made.
  virtual bool make_target() = 0;
  // Before each frame (a DC target binds the paint's device context).
  virtual bool prepare() { return true; }

  Com<ID2D1Factory> d2d_;
  Com<IDWriteFactory> dwrite_;
  Com<ID2D1RenderTarget> target_;

 private:
  // One brush serves all colours, so each drawing call sets its own first.
  bool paint_with(Colour c) {
    if (!drawing_ || !brush_) return false;
    brush_->SetColor(colour(c));
    return true;
  }

  // The cache owns the format and the caller only borrows the pointer. Null means it could not be
  // made; drawing is then skipped and measuring gives no value.
  IDWriteTextFormat* text_format(const Format& key) {
    const auto* made = formats_.get(key, [&](const Format& f) -> std::optional<Com<IDWriteTextFormat>> {
      Com<IDWriteTextFormat> format;
      if (FAILED(dwrite_->CreateTextFormat(text_family().c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(f.weight),
                                           DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, f.size(),
                                           f.arabic ? L"ar-sa" : L"en-us", format.put())))
        return std::nullopt;
      (void)format->SetReadingDirection(f.right_to_left() ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT
                                                          : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
      // The order must match the numeric values of text_alignment's result. Leading and trailing
      // follow the reading direction, so leading is the right edge in right-to-left text.
      static constexpr std::array<DWRITE_TEXT_ALIGNMENT, 3> ALIGN = {
          DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_TEXT_ALIGNMENT_CENTER, DWRITE_TEXT_ALIGNMENT_TRAILING};
      (void)format->SetTextAlignment(ALIGN[static_cast<std::size_t>(text_alignment(f))]);
      // Wrapped text starts at the top of its box. A single line is centred in height, so a button
      // can pass its whole box, and text too wide for it ends in an ellipsis.
      if (f.wrap) {
        (void)format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        (void)format->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
      } else {
        (void)format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        (void)format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        Com<IDWriteInlineObject> ellipsis;
        const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        if (SUCCEEDED(dwrite_->CreateEllipsisTrimmingSign(format.get(), ellipsis.put())))
          (void)format->SetTrimming(&trimming, ellipsis.get());
      }
      return format;
    });
    return made ? made->get() : nullptr;
  }

  // Uses the same cached format as drawing, so measured and drawn text agree. No target is needed,
  // so measuring also works between frames.
  std::optional<DWRITE_TEXT_METRICS> layout(std::string_view content, const Format& f, float width, float height) {
    IDWriteTextFormat* format = text_format(f);
    if (!format) return std::nullopt;
    const std::wstring w = wide(content);
    Com<IDWriteTextLayout> made;
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(dwrite_->CreateTextLayout(w.c_str(), static_cast<UINT32>(w.size()), format, width, height, made.put())) ||
        FAILED(made->GetMetrics(&metrics)))
      return std::nullopt;
    return metrics;
  }

  Com<ID2D1SolidColorBrush> brush_;
  FormatCache<Com<IDWriteTextFormat>> formats_;
  std::uint64_t id_ = 0, made_ = 0;
  bool drawing_ = false, clipped_ = false;
};

// The window's canvas: a DC render target bound to each paint's device context. Under Wine
// an HWND target hides every EDIT child for good; a DC target shows them.
class DcCanvas final : public Direct2dBase {
 public:
  using Direct2dBase::Direct2dBase;
  // The context must stay valid until the frame ends. A size of 0 by 0 becomes 1 by 1, so the
  // bound rectangle is not empty. Size and context count from the next begin, but the DPI is read
  // only when a target is made, so a new value needs drop_target first.
  void bind(void* dc, int width, int height, unsigned dpi) override {
    dc_ = static_cast<HDC>(dc);
    size_ = {0, 0, std::max(width, 1), std::max(height, 1)};
    dpi_ = dpi;
  }
  void drop_target() override {
    Direct2dBase::drop_target();
    // This and `target_` are references to the same object, which is freed only when both are
    // gone.
    dc_target_.reset();
  }

 private:
  bool make_target() override {
    const auto dpi = static_cast<float>(dpi_);
    const D2D1_RENDER_TARGET_PROPERTIES properties{
        D2D1_RENDER_TARGET_TYPE_DEFAULT, {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE}, dpi, dpi,
        D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
    if (FAILED(d2d_->CreateDCRenderTarget(&properties, dc_target_.put()))) return false;
    // The base class draws through the general interface, while BindDC exists only on the DC one,
    // so both are kept.
    return SUCCEEDED(dc_target_->QueryInterface(__uuidof(ID2D1RenderTarget), target_.put_void()));
  }
  // Bound anew for each frame, as each paint brings its own context. Without a bind the frame does
  // not start.
  bool prepare() override { return dc_ && dc_target_ && SUCCEEDED(dc_target_->BindDC(dc_, &size_)); }

  Com<ID2D1DCRenderTarget> dc_target_;
  HDC dc_ = nullptr;
  RECT size_{0, 0, 1, 1};
  unsigned dpi_ = 96;
};

// A picture in memory as the target, for checks without a window.
class BitmapCanvas final : public Direct2dBase {
 public:
  BitmapCanvas(Com<ID2D1Factory> d2d, Com<IDWriteFactory> dwrite, int width, int height, unsigned dpi)
      : Direct2dBase(std::move(d2d), std::move(dwrite)), width_(width), height_(height), dpi_(dpi) {}

 private:
  bool make_target() override {
    Com<IWICImagingFactory> wic;
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // This needs COM on the calling thread. The result of initialising it is not checked, because
    // a thread that already has COM can go on; a real failure shows here.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                wic.put_void())) ||
        FAILED(wic->CreateBitmap(width_, height_, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                 bitmap_.put())))
      return false;
    const auto dpi = static_cast<float>(dpi_);
    // Format and alpha mode must agree with the bitmap's premultiplied BGRA. The size is in
    // pixels, so 200 pixels at 192 DPI give 100 DIP to draw on.
    const D2D1_RENDER_TARGET_PROPERTIES properties{
        D2D1_RENDER_TARGET_TYPE_DEFAULT, {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, dpi, dpi,
        D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
    return SUCCEEDED(d2d_->CreateWicBitmapRenderTarget(bitmap_.get(), &properties, target_.put()));
  }

  Com<IWICBitmap> bitmap_;
  UINT width_, height_;
  unsigned dpi_;
};

Result<std::pair<Com<ID2D1Factory>, Com<IDWriteFactory>>> factories() {
  Com<ID2D1Factory> d2d;
  const D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  // A single-threaded factory does no locking, so it and everything made from it must be used by
  // one thread at a time.
  if (const HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &options,
                                           d2d.put_void());
      FAILED(hr))
    return fail(os::hresult_error("Direct2D", hr));
  Com<IDWriteFactory> dwrite;
  if (const HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                             reinterpret_cast<IUnknown**>(dwrite.put()));
      FAILED(hr))
    return fail(os::hresult_error("DirectWrite", hr));
  return std::pair{std::move(d2d), std::move(dwrite)};
}

}  // namespace

// The search runs once, on the first call, and its answer holds for the life of the process. The
// first installed name wins: with only Tahoma and DejaVu Sans present it is Tahoma. The last
// return covers finding none of them or failing to reach the font list.
const std::wstring& text_family() {
  static const std::wstring FAMILY = [] {
    Com<IDWriteFactory> dwrite;
    Com<IDWriteFontCollection> fonts;
    if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(dwrite.put()))) &&
        SUCCEEDED(dwrite->GetSystemFontCollection(fonts.put(), FALSE))) {
      for (const wchar_t* name : {L"Segoe UI", L"Tahoma", L"DejaVu Sans"}) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        // A missing family is not an error for FindFamilyName; it succeeds and clears `exists`, so
        // both are tested.
        if (SUCCEEDED(fonts->FindFamilyName(name, &index, &exists)) && exists) return std::wstring(name);
      }
    }
    return std::wstring(L"Segoe UI");
  }();
  return FAMILY;
}

// Only the factories can fail here. The target waits for the first begin, when bind has supplied a
// context.
Result<std::unique_ptr<Direct2dCanvas>> Direct2dCanvas::make() {
  auto made = factories();
  if (!made) return fail(std::move(made).error());
  return std::unique_ptr<Direct2dCanvas>(std::make_unique<DcCanvas>(std::move(made->first), std::move(made->second)));
}

// Width and height are pixels. The bitmap is not made yet, so a failure to make it appears as a
// false begin.
Result<std::unique_ptr<Canvas>> offscreen_canvas(int width, int height, unsigned dpi) {
  auto made = factories();
  if (!made) return fail(std::move(made).error());
  return std::unique_ptr<Canvas>(
      std::make_unique<BitmapCanvas>(std::move(made->first), std::move(made->second), width, height, dpi));
}

}  // namespace zepa::ui::native
