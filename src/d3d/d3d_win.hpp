// The Direct3D 11 side shared by the host and the player (private header of the Windows
// files): device and texture creation, the video processor that scales, letterboxes and
// converts in one pass, and the shader pair of the full-colour path.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "d3d/geometry.hpp"
#include "os/com_win.hpp"

#include <d3d11.h>
#include <d3dcommon.h>
#include <dxgi1_2.h>

namespace zepa::d3d {

using os::win::Com;

// Colour-space values of the video processor: full-range RGB, and BT.709 limited-range YCbCr.
inline constexpr std::uint32_t COLOUR_RGB_FULL = 0;
inline constexpr std::uint32_t COLOUR_YCBCR_709_LIMITED = 20;

// A failed call as "call: system text (0x...)" with its code.
Error hr_error(std::string_view call, HRESULT hr);

struct Device {
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
};

// On `adapter`, else the default hardware adapter; BGRA and video support, multithread
// protected (the encoder's and decoder's own threads use the device too).
Result<Device> create_device(IDXGIAdapter* adapter);

// One mip level, one slice, one sample, default usage, no CPU access.
Result<Com<ID3D11Texture2D>> create_texture(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                                            DXGI_FORMAT format, UINT bind_flags);

// The built-in full-colour shader text compiled for one entry point; a failure carries the
// compiler's message, else the call's.
Result<Com<ID3DBlob>> compile(std::string_view entry, std::string_view target);

// RGB to AYUV (BT.709, limited range, alpha 255) with one full-screen triangle.
class FullColour {
 public:
  static Result<FullColour> create(ID3D11Device* device);
  // The source must have the target's size; everything is unbound again afterwards.
  void convert(ID3D11DeviceContext* context, ID3D11ShaderResourceView* rgb, ID3D11RenderTargetView* target,
               std::uint32_t width, std::uint32_t height) const;

 private:
  Com<ID3D11VertexShader> vertex_;
  Com<ID3D11PixelShader> pixel_;
};

// The video processor from one picture size to another. One thread at a time.
class VideoConverter {
 public:
  // A frame rate of 0 counts as 1. Colour spaces as COLOUR_*.
  static Result<VideoConverter> create(ID3D11Device* device, ID3D11DeviceContext* context, std::uint32_t in_width,
                                       std::uint32_t in_height, std::uint32_t out_width, std::uint32_t out_height,
                                       std::uint32_t fps, std::uint32_t in_colour, std::uint32_t out_colour);

  Result<Com<ID3D11VideoProcessorInputView>> input_view(ID3D11Texture2D* texture, UINT slice) const;
  Result<Com<ID3D11VideoProcessorOutputView>> output_view(ID3D11Texture2D* texture) const;
  // Stream 0 reads `source` of the input and writes it to `dest` of the output; the rest of
  // the output gets the black background.
  void set_rects(const Rect& source, const Rect& dest) const;
  Status blt(ID3D11VideoProcessorInputView* input, ID3D11VideoProcessorOutputView* output) const;

 private:
  Com<ID3D11VideoDevice> video_device_;
  Com<ID3D11VideoContext> video_context_;
  Com<ID3D11VideoProcessorEnumerator> enumerator_;
  Com<ID3D11VideoProcessor> processor_;
};

}  // namespace zepa::d3d
