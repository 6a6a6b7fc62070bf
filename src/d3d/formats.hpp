// DXGI format numbers of the video path's textures, for portable code that names them; the
// Windows build checks them against its headers (device_win.cpp).
#pragma once

#include <cstdint>

namespace zepa::d3d {

inline constexpr std::uint32_t FORMAT_AYUV = 100, FORMAT_Y410 = 101, FORMAT_NV12 = 103, FORMAT_P010 = 104,
                               FORMAT_YUY2 = 107;

}  // namespace zepa::d3d
