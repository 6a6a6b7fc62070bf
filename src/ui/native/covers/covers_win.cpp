// The image server over HTTPS, and WIC for the decoding.
#include "ui/native/covers/covers.hpp"

#include <limits>

#include "core/text.hpp"
#include "os/com_win.hpp"
#include "os/win.hpp"

#include <wincodec.h>

namespace zepa::ui::native {

std::string cover_image_base() { return "https://" + std::string(COVER_HOST); }

// Passes the file through decoder, first frame and converter into memory; a failed step from the
// factory on gives none. COM is initialised on the calling thread before the factory is created.
std::optional<Pixels> decode_cover(const std::string& path) {
  using os::win::Com;
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.put_void())))
    return std::nullopt;
  const std::u16string wide = text::to_utf16(path);
  Com<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromFilename(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.put())))
    return std::nullopt;
  Com<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
  // Whatever the file's own pixel format, the converter delivers premultiplied BGRA at four bytes
  // a pixel, which the size and the row stride below rely on.
  Com<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return std::nullopt;
  // Widened to 64 bits before multiplying: 40000 x 40000 needs 6,400,000,000 bytes, which does not
  // fit the UINT that CopyPixels takes and is refused instead of wrapping to a small number.
  const std::uint64_t size = std::uint64_t{width} * height * 4;
  if (size > std::numeric_limits<UINT>::max()) return std::nullopt;
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
  // The null rectangle copies the whole picture, in rows of width * 4 bytes with no padding.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(size), pixels.bgra.data())))
    return std::nullopt;
  return pixels;
}

}  // namespace zepa::ui::native
