// The Windows video platform's parts (private header of the Windows files): desktop
// duplication over DXGI and the Direct3D 11 surfaces between the desktop and the encoder.
#pragma once

#include <memory>

#include "d3d/d3d_win.hpp"
#include "host/video/capture.hpp"

namespace zepa::host::stream {

// The first attached output at the desktop origin (else the first attached one), duplicated
// on a device of its adapter.
Result<std::unique_ptr<Capture>> open_duplication();

// The device and context a capture of this build holds (new references).
d3d::Device capture_device(const Capture& capture);

// The converter, the optional full-colour path and the ring, from the capture's size to the
// stream's; failures carry the step's context.
Result<std::unique_ptr<Surfaces>> make_gpu_surfaces(const d3d::Device& device, std::uint32_t capture_width,
                                                    std::uint32_t capture_height, const StreamParams& params);

// The desktop image into the surfaces' screen copy (made on the first image).
Status copy_screen(Surfaces& surfaces, ID3D11Texture2D* desktop);

}  // namespace zepa::host::stream
