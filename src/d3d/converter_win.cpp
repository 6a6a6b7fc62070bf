/*
 * Builds a Direct3D 11 video processor for one pair of picture sizes and colour spaces, then
 * drives it one blit at a time. create() fixes everything that stays the same between frames.
 * input_view() and output_view() wrap textures for this processor's enumerator, set_rects() places
 * the picture, and blt() draws it. The rectangles are state kept in the processor, so they must be
 * set before the first blit whose placement matters and they hold until changed.
 */
#include "d3d/d3d_win.hpp"

#include <algorithm>

namespace zepa::d3d {
namespace {

// Unpacks the bit fields in the order the structure declares them. 20 is binary 010100: bit 2
// gives YCbCr_Matrix 1 (BT.709) and bits 4 to 5 give Nominal_Range 1 (16 to 235). 0 leaves each
// field 0, which is full-range RGB.
D3D11_VIDEO_PROCESSOR_COLOR_SPACE colour_space(std::uint32_t bits) {
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
  space.Usage = bits & 1;
  space.RGB_Range = (bits >> 1) & 1;
  space.YCbCr_Matrix = (bits >> 2) & 1;
  space.YCbCr_xvYCC = (bits >> 3) & 1;
  space.Nominal_Range = (bits >> 4) & 3;
  return space;
}

RECT to_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

Result<VideoConverter> VideoConverter::create(ID3D11Device* device, ID3D11DeviceContext* context,
                                              std::uint32_t in_width, std::uint32_t in_height,
                                              std::uint32_t out_width, std::uint32_t out_height, std::uint32_t fps,
                                              std::uint32_t in_colour, std::uint32_t out_colour) {
  VideoConverter out;
  HRESULT hr = device->QueryInterface(IID_PPV_ARGS(out.video_device_.put()));
  if (FAILED(hr)) return fail(hr_error("ID3D11VideoDevice", hr));
  hr = context->QueryInterface(IID_PPV_ARGS(out.video_context_.put()));
  if (FAILED(hr)) return fail(hr_error("ID3D11VideoContext", hr));

  const UINT rate = std::max<std::uint32_t>(fps, 1);
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc{};
  desc.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
  desc.InputFrameRate = {rate, 1};
  desc.InputWidth = in_width;
  desc.InputHeight = in_height;
  desc.OutputFrameRate = {rate, 1};
  desc.OutputWidth = out_width;
  desc.OutputHeight = out_height;
  desc.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
  hr = out.video_device_->CreateVideoProcessorEnumerator(&desc, out.enumerator_.put());
  // A success code without an object is reported as E_POINTER, so callers never get a converter
  // with a null member.
  if (FAILED(hr) || !out.enumerator_) {
    return fail(hr_error("CreateVideoProcessorEnumerator", FAILED(hr) ? hr : E_POINTER));
  }
  // Index 0 picks the first rate conversion the enumerator offers; input and output rates are
  // equal here.
  hr = out.video_device_->CreateVideoProcessor(out.enumerator_.get(), 0, out.processor_.put());
  if (FAILED(hr) || !out.processor_) return fail(hr_error("CreateVideoProcessor", FAILED(hr) ? hr : E_POINTER));

  ID3D11VideoContext* vc = out.video_context_.get();
  ID3D11VideoProcessor* processor = out.processor_.get();
  vc->VideoProcessorSetStreamFrameFormat(processor, 0, D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
  // Turns off the driver's automatic picture processing, which could otherwise alter the image
  // beyond scaling and colour conversion.
  vc->VideoProcessorSetStreamAutoProcessingMode(processor, 0, FALSE);
  const auto in_space = colour_space(in_colour), out_space = colour_space(out_colour);
  vc->VideoProcessorSetStreamColorSpace(processor, 0, &in_space);
  vc->VideoProcessorSetOutputColorSpace(processor, &out_space);
  D3D11_VIDEO_COLOR black{};
  black.RGBA = {0, 0, 0, 1};
  // FALSE means the colour is given as RGBA, not YCbCr, whatever the output's colour space is.
  vc->VideoProcessorSetOutputBackgroundColor(processor, FALSE, &black);
  return out;
}

Result<Com<ID3D11VideoProcessorInputView>> VideoConverter::input_view(ID3D11Texture2D* texture, UINT slice) const {
  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC desc{};
  // Zero makes the view take the texture's own format.
  desc.FourCC = 0;
  desc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MipSlice = 0;
  // Selects one picture of a texture array; a plain texture has only slice 0.
  desc.Texture2D.ArraySlice = slice;
  Com<ID3D11VideoProcessorInputView> view;
  const HRESULT hr = video_device_->CreateVideoProcessorInputView(texture, enumerator_.get(), &desc, view.put());
  if (FAILED(hr) || !view) return fail(hr_error("CreateVideoProcessorInputView", FAILED(hr) ? hr : E_POINTER));
  return view;
}

Result<Com<ID3D11VideoProcessorOutputView>> VideoConverter::output_view(ID3D11Texture2D* texture) const {
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC desc{};
  desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MipSlice = 0;
  Com<ID3D11VideoProcessorOutputView> view;
  const HRESULT hr = video_device_->CreateVideoProcessorOutputView(texture, enumerator_.get(), &desc, view.put());
  if (FAILED(hr) || !view) return fail(hr_error("CreateVideoProcessorOutputView", FAILED(hr) ? hr : E_POINTER));
  return view;
}

// Changes the processor's state even though the method is const, so it must not run alongside a
// blit on another thread.
void VideoConverter::set_rects(const Rect& source, const Rect& dest) const {
  const RECT s = to_rect(source), d = to_rect(dest);
  video_context_->VideoProcessorSetStreamSourceRect(processor_.get(), 0, TRUE, &s);
  video_context_->VideoProcessorSetStreamDestRect(processor_.get(), 0, TRUE, &d);
}

Status VideoConverter::blt(ID3D11VideoProcessorInputView* input, ID3D11VideoProcessorOutputView* output) const {
  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = TRUE;
  stream.OutputIndex = 0;
  stream.InputFrameOrField = 0;
  stream.pInputSurface = input;
  const HRESULT hr = video_context_->VideoProcessorBlt(processor_.get(), output, 0, 1, &stream);
  if (FAILED(hr)) return fail(hr_error("VideoProcessorBlt", hr));
  return ok();
}

}  // namespace zepa::d3d
