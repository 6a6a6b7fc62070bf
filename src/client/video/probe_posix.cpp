// The native stand-in of the probes: no decoder runs; the answer is what ZEPA_SIM_DECODE
// lets the stand-in decoder show (caps.hpp).
#include "client/video/probe.hpp"

#include "client/video/caps.hpp"

namespace zepa::client::video {

std::optional<ProbePicture> decode_probe(std::span<const std::vector<std::uint8_t>> units, const Print&) {
  if (units.empty() || !hevc_decodes()) return std::nullopt;
  return ProbePicture{full_chroma_decodes() ? FORMAT_AYUV : FORMAT_NV12};
}

bool full_chroma_supported() {
  const auto picture = decode_probe(std::vector<std::vector<std::uint8_t>>{{}}, Print());
  return picture && picture->format == FORMAT_AYUV;
}

}  // namespace zepa::client::video
