// The Media Foundation encoder of the Windows build (private header of the Windows files):
// picking and activating a hardware transform apart from the wrapper around one activated
// transform, so a test can wrap a scripted one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "host/video/encoder.hpp"
#include "os/com_win.hpp"

#include <d3d11.h>
#include <mfidl.h>
#include <mftransform.h>

namespace zepa::host::encoder {

// An encoder input of the Windows build: a texture of the device the encoder was built on.
struct TexturePicture final : InputPicture {
  os::win::Com<ID3D11Texture2D> texture;
};

struct FoundTransform {
  std::string name;  // "unknown encoder" when the transform has none
  os::win::Com<IMFTransform> transform;
};

// The vendor's hardware encoders first; the first that activates. MF_E_TOPO_CODEC_NOT_FOUND
// when there is none.
Result<FoundTransform> find_encoder(std::uint32_t vendor, bool hevc);

// Settings, output then input type, streaming started. A failure releases everything.
Result<std::shared_ptr<Encoder>> wrap_transform(FoundTransform found, ID3D11Device* device, const Config& config);

// find_encoder, then wrap_transform.
Result<std::shared_ptr<Encoder>> build_encoder(ID3D11Device* device, const Config& config);

}  // namespace zepa::host::encoder
