// The full-colour path's shader pair: one triangle over the viewport, and a pixel shader that
// reads the RGB texel at its own position (so the source has the target's size) and writes
// BT.709 limited-range 4:4:4 as AYUV sees it in RGBA (R = V, G = U, B = Y, A = alpha).
#include "d3d/d3d_win.hpp"

#include <d3dcompiler.h>

#include <string>

#include "core/text.hpp"

namespace zepa::d3d {
namespace {

// Vertex ids 0, 1 and 2 give uv (0,0), (2,0) and (0,2), so positions (-1,1), (3,1) and (-1,-3):
// one triangle that covers the whole viewport without a vertex buffer. Dividing by 255 turns byte
// values into the 0..1 range of the target. Pure red has y = 0.2126 and v = 0.5, so V is 128 + 112
// = 240. The constants must match those in colour.cpp, the CPU reference.
constexpr std::string_view FULL_COLOUR_SHADER = R"(Texture2D src : register(t0);
struct V { float4 pos : SV_Position; };
V vs(uint id : SV_VertexID) {
  V o;
  float2 uv = float2((id << 1) & 2, id & 2);
  o.pos = float4(uv.x * 2 - 1, uv.y * -2 + 1, 0, 1);
  return o;
}
float4 ps(V i) : SV_Target {
  float3 c = src.Load(int3(i.pos.xy, 0)).rgb;
  float y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  float u = (c.b - y) / 1.8556;
  float v = (c.r - y) / 1.5748;
  return float4((128 + 224 * v) / 255, (128 + 224 * u) / 255, (16 + 219 * y) / 255, 1);
}
)";

}  // namespace

Result<Com<ID3DBlob>> compile(std::string_view entry, std::string_view target) {
  Com<ID3DBlob> code, errors;
  // D3DCompile needs null-terminated names, which a string_view does not promise.
  const std::string entry_z(entry), target_z(target);
  const HRESULT hr = D3DCompile(FULL_COLOUR_SHADER.data(), FULL_COLOUR_SHADER.size(), nullptr, nullptr, nullptr,
                                entry_z.c_str(), target_z.c_str(), 0, 0, code.put(), errors.put());
  if (FAILED(hr) || !code) {
    if (errors && errors->GetBufferSize() > 0) {
      // The compiler's text may end in line breaks and a null byte; they are trimmed so the
      // message can be embedded in other text.
      std::string text = text::utf8_lenient(
          std::string_view(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
      while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return fail(std::move(text), static_cast<long>(FAILED(hr) ? hr : E_POINTER));
    }
    return fail(hr_error("D3DCompile", FAILED(hr) ? hr : E_POINTER));
  }
  return code;
}

// Compiles both stages before creating either shader; the first failure is returned and what was
// already made is released by its Com holder.
Result<FullColour> FullColour::create(ID3D11Device* device) {
  auto vs = compile("vs", "vs_4_0");
  if (!vs) return fail(vs.error());
  auto ps = compile("ps", "ps_4_0");
  if (!ps) return fail(ps.error());
  FullColour out;
  HRESULT hr = device->CreateVertexShader((*vs)->GetBufferPointer(), (*vs)->GetBufferSize(), nullptr,
                                          out.vertex_.put());
  if (FAILED(hr) || !out.vertex_) return fail(hr_error("CreateVertexShader", FAILED(hr) ? hr : E_POINTER));
  hr = device->CreatePixelShader((*ps)->GetBufferPointer(), (*ps)->GetBufferSize(), nullptr, out.pixel_.put());
  if (FAILED(hr) || !out.pixel_) return fail(hr_error("CreatePixelShader", FAILED(hr) ? hr : E_POINTER));
  return out;
}

void FullColour::convert(ID3D11DeviceContext* context, ID3D11ShaderResourceView* rgb, ID3D11RenderTargetView* target,
                         std::uint32_t width, std::uint32_t height) const {
  context->OMSetRenderTargets(1, &target, nullptr);
  const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  context->RSSetViewports(1, &viewport);
  // The vertex shader reads only the vertex id, so no layout or buffer is bound.
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vertex_.get(), nullptr, 0);
  context->PSSetShader(pixel_.get(), nullptr, 0);
  context->PSSetShaderResources(0, 1, &rgb);
  context->Draw(3, 0);
  // The next video-processor pass writes the intermediate texture again.
  ID3D11ShaderResourceView* no_view = nullptr;
  context->PSSetShaderResources(0, 1, &no_view);
  // Releases the target from the output stage too, so that a later pass can read the texture;
  // Direct3D does not let one be bound for reading and writing at once.
  context->OMSetRenderTargets(0, nullptr, nullptr);
}

}  // namespace zepa::d3d
