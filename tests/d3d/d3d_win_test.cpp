// Wine's software Direct3D 11 device runs the shader pair of the full-colour path; the
// video device and the NV12 / AYUV ring textures it lacks must fail cleanly.
#include "d3d/d3d_win.hpp"

#include <gtest/gtest.h>

#include "d3d/colour.hpp"
#include "os/error.hpp"

namespace zepa::d3d {
namespace {

// COM offers no call that just reads a reference count, but Release() returns the count left after
// it, so a matched AddRef() and Release() yields the current value unchanged.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(D3dWin, FailuresNameTheCallAndTheCodeInHex) {
  EXPECT_EQ(os::hresult_error("DuplicateOutput", E_NOTIMPL).message, "DuplicateOutput: Not implemented (0x80004001)");
  // For this code just the start, the end and the absence of "unknown" are checked, which leaves
  // the wording of the system's description free.
  const Error no_interface = os::hresult_error("ID3D11VideoDevice", E_NOINTERFACE);
  EXPECT_EQ(no_interface.code, static_cast<long>(E_NOINTERFACE));
  EXPECT_TRUE(no_interface.message.starts_with("ID3D11VideoDevice")) << no_interface.message;
  EXPECT_TRUE(no_interface.message.ends_with("(0x80004002)")) << no_interface.message;
  EXPECT_EQ(no_interface.message.find("unknown"), std::string::npos) << no_interface.message;
}

TEST(D3dWin, CompileGivesTheCompilersTextOrTheCall) {
  EXPECT_TRUE(compile("vs", "vs_4_0"));
  EXPECT_TRUE(compile("ps", "ps_4_0"));
  // Two ways to fail: an entry point that the shader source lacks, and below it a target profile
  // that does not exist. Both must leave some text in the error, whichever step produced it.
  const auto missing = compile("nowhere", "ps_4_0");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
  const auto target = compile("ps", "zz_9_9");
  ASSERT_FALSE(target);
  EXPECT_FALSE(target.error().message.empty());
  EXPECT_NE(target.error().code, 0);
}

// Every 24-bit colour once, converted on the GPU into AYUV's bytes (an R8G8B8A8 target:
// Wine cannot make AYUV textures) and read back: within 1 of the CPU reference.
TEST(D3dWin, FullColourMatchesTheCpuConverter) {
  // 4096 x 4096 is 16,777,216 pixels, exactly 2^24, so the pixel index itself can serve as the
  // colour.
  constexpr std::uint32_t SIDE = 4096;
  auto device = create_device(nullptr);
  ASSERT_TRUE(device) << device.error().message;
  ID3D11Device* d = device->device.get();
  ID3D11DeviceContext* c = device->context.get();

  Picture source = make_picture(PixelFormat::Bgra, SIDE, SIDE);
  for (std::uint32_t i = 0; i < SIDE * SIDE; ++i) {
    // The index is split into three bytes: pixel 0x010203 gets B = 1, G = 2, R = 3, so no colour
    // repeats and none is left out.
    source.bytes[i * 4 + 0] = static_cast<std::uint8_t>(i >> 16);  // B
    source.bytes[i * 4 + 1] = static_cast<std::uint8_t>(i >> 8);   // G
    source.bytes[i * 4 + 2] = static_cast<std::uint8_t>(i);        // R
    source.bytes[i * 4 + 3] = 255;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = SIDE;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // The second value is the row pitch: 4096 pixels of 4 bytes, with no padding between rows.
  const D3D11_SUBRESOURCE_DATA initial{source.bytes.data(), SIDE * 4, 0};
  Com<ID3D11Texture2D> rgb;
  ASSERT_HRESULT_SUCCEEDED(d->CreateTexture2D(&desc, &initial, rgb.put()));
  Com<ID3D11ShaderResourceView> rgb_view;
  ASSERT_HRESULT_SUCCEEDED(d->CreateShaderResourceView(rgb.get(), nullptr, rgb_view.put()));
  auto target = create_texture(d, SIDE, SIDE, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ASSERT_TRUE(target) << target.error().message;
  Com<ID3D11RenderTargetView> target_view;
  ASSERT_HRESULT_SUCCEEDED(d->CreateRenderTargetView(target->get(), nullptr, target_view.put()));

  auto shaders = FullColour::create(d);
  ASSERT_TRUE(shaders) << shaders.error().message;
  shaders->convert(c, rgb_view.get(), target_view.get(), SIDE, SIDE);
  ID3D11RenderTargetView* bound_target = nullptr;
  ID3D11ShaderResourceView* bound_view = nullptr;
  // convert() must unbind its views. A target still bound for output could not be read as a shader
  // input in a later pass. Both getters add a reference to what they return, so the expected nulls
  // also leave nothing to release.
  c->OMGetRenderTargets(1, &bound_target, nullptr);
  c->PSGetShaderResources(0, 1, &bound_view);
  EXPECT_EQ(bound_target, nullptr);
  EXPECT_EQ(bound_view, nullptr);

  // The render target cannot be mapped by the CPU, so its contents go through a staging copy. The
  // description is reused to keep the size, while the format becomes the target's, as
  // CopyResource() needs; a staging texture must have no bind flags.
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture2D> staging;
  ASSERT_HRESULT_SUCCEEDED(d->CreateTexture2D(&desc, nullptr, staging.put()));
  c->CopyResource(staging.get(), target->get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping for reading without flags waits until the GPU has finished the draw and the copy.
  ASSERT_HRESULT_SUCCEEDED(c->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));

  Picture want = make_picture(PixelFormat::Ayuv, SIDE, SIDE);
  const Rect all{0, 0, static_cast<std::int32_t>(SIDE), static_cast<std::int32_t>(SIDE)};
  convert(source, all, want, all);
  // Mismatches are counted and checked once at the end, because the loop visits 67,108,864 bytes
  // and one expectation for each would be slow and could flood the log.
  std::size_t off_by_one = 0, worse = 0, alpha = 0;
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    // The driver may pad rows, so the GPU side advances by RowPitch, while the CPU picture is
    // tightly packed at SIDE * 4 bytes.
    const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch;
    const std::uint8_t* cpu = want.bytes.data() + std::size_t{y} * SIDE * 4;
    for (std::uint32_t i = 0; i < SIDE * 4; ++i) {
      // Every fourth byte is alpha, which must be exactly 255 and gets no tolerance.
      if (i % 4 == 3) {
        alpha += row[i] != 255;
        continue;
      }
      // Widened to int so that 15 against 16 gives 1 rather than wrapping round.
      const int diff = std::abs(int{row[i]} - int{cpu[i]});
      off_by_one += diff == 1;
      worse += diff > 1;
    }
  }
  c->Unmap(staging.get(), 0);
  EXPECT_EQ(worse, 0u);
  EXPECT_EQ(alpha, 0u);
  // A difference of 1 is accepted as rounding, but on fewer than 167,772 bytes (16,777,216 / 100)
  // among the three colour channels together.
  EXPECT_LT(off_by_one, std::size_t{SIDE} * SIDE / 100);
}

TEST(D3dWin, WithoutVideoSupportTheRingAndConverterFailLeavingNothing) {
  auto device = create_device(nullptr);
  ASSERT_TRUE(device) << device.error().message;
  ID3D11Device* d = device->device.get();
  // Device children hold references on their device, so comparing this count at the end shows
  // whether a failed creation left an object behind.
  const ULONG before = references(d);
  for (const DXGI_FORMAT format : {DXGI_FORMAT_NV12, DXGI_FORMAT_AYUV}) {
    SCOPED_TRACE(static_cast<int>(format));
    const auto ring = create_texture(d, 1280, 720, format, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ASSERT_FALSE(ring);
    EXPECT_EQ(ring.error().code, static_cast<long>(E_INVALIDARG));
  }
  const auto converter =
      VideoConverter::create(d, device->context.get(), 1920, 1080, 1280, 720, 0, COLOUR_RGB_FULL, COLOUR_YCBCR_709_LIMITED);
  ASSERT_FALSE(converter);
  // The error code and the name in the message show that creation stopped at the request for the
  // video interface.
  EXPECT_EQ(converter.error().code, static_cast<long>(E_NOINTERFACE));
  EXPECT_TRUE(converter.error().message.starts_with("ID3D11VideoDevice")) << converter.error().message;
  EXPECT_EQ(references(d), before);
}

}  // namespace
}  // namespace zepa::d3d
