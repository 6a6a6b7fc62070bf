/*
 * Creates the Direct3D 11 device and plain textures that the rest of the video path works with.
 * Each function returns either a complete object or an error naming the failed call, and a success
 * code with a null result counts as E_POINTER.
 */
#include "d3d/d3d_win.hpp"

#include "d3d/formats.hpp"
#include "os/error.hpp"

#include <d3d10.h>

namespace zepa::d3d {

static_assert(FORMAT_AYUV == DXGI_FORMAT_AYUV && FORMAT_Y410 == DXGI_FORMAT_Y410 && FORMAT_NV12 == DXGI_FORMAT_NV12 &&
              FORMAT_P010 == DXGI_FORMAT_P010 && FORMAT_YUY2 == DXGI_FORMAT_YUY2);

Error hr_error(std::string_view call, HRESULT hr) { return os::hresult_error(call, static_cast<long>(hr)); }

Result<Device> create_device(IDXGIAdapter* adapter) {
  Device out;
  // Direct3D rejects an explicit adapter combined with any driver type but UNKNOWN.
  const D3D_DRIVER_TYPE driver = adapter != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE;
  const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
  // The null feature-level list asks for the runtime's default order of levels.
  HRESULT hr = D3D11CreateDevice(adapter, driver, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION, out.device.put(),
                                 nullptr, out.context.put());
  if (FAILED(hr)) return fail(hr_error("D3D11CreateDevice", hr));
  if (!out.device || !out.context) return fail(hr_error("D3D11CreateDevice", E_POINTER));
  Com<ID3D10Multithread> multithread;
  hr = out.device->QueryInterface(IID_PPV_ARGS(multithread.put()));
  if (FAILED(hr)) return fail(hr_error("ID3D10Multithread", hr));
  // Makes the runtime lock around each context call. A sequence of calls is still not atomic, so
  // threads sharing the context can interleave their state changes.
  multithread->SetMultithreadProtected(TRUE);
  return out;
}

Result<Com<ID3D11Texture2D>> create_texture(ID3D11Device* device, std::uint32_t width, std::uint32_t height,
                                            DXGI_FORMAT format, UINT bind_flags) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind_flags;
  Com<ID3D11Texture2D> texture;
  const HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.put());
  if (FAILED(hr)) return fail(hr_error("CreateTexture2D", hr));
  if (!texture) return fail(hr_error("CreateTexture2D", E_POINTER));
  return texture;
}

}  // namespace zepa::d3d
