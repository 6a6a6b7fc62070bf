#include "client/video/video.hpp"

namespace zepa::client::video {

// The Direct3D 11 and Media Foundation session is not part of this build yet.
Result<std::unique_ptr<Video>> Video::create(std::uintptr_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                             std::uint32_t, std::uint32_t) {
  return fail("the hardware decoder is not available in this version");
}

}  // namespace zepa::client::video
