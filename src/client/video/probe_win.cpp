/*
 * Decodes a few HEVC units on a Direct3D 11 device of its own to learn which format the decoder
 * puts out. A step that fails comes back from run_probe as an error, which decode_probe prints and
 * turns into an empty answer.
 */
#include "client/video/probe.hpp"

#include <fmt/format.h>

#include "client/video/mf_win.hpp"
#include "d3d/d3d_win.hpp"

namespace zepa::client::video {
namespace {

constexpr std::uint32_t PROBE_WIDTH = 256, PROBE_HEIGHT = 144;

Result<std::optional<ProbePicture>> run_probe(std::span<const std::vector<std::uint8_t>> units, const Print& print) {
  (void)MFStartup(MF_VERSION, MFSTARTUP_FULL);
  auto d3d = d3d::create_device(nullptr);
  if (!d3d) return fail(d3d.error());
  auto manager = make_device_manager(d3d->device.get());
  if (!manager) return fail(manager.error());
  auto found = find_hevc_decoder();
  if (!found) return fail(found.error());
  // Declared after the device and its manager, so it is destroyed before them.
  MfTransform decoder(std::move(found).value(), Samples::FromDecoder);
  if (Status set = set_input(decoder.get(), manager->get(), InputType{true, PROBE_WIDTH, PROBE_HEIGHT, 0}); !set) {
    return fail(set.error());
  }
  if (print) print(fmt::format("decoder before the stream offers: {}", fmt::join(output_names(decoder), ", ")));
  // Comes after set_input because a Media Foundation decoder derives its output types from the
  // input type.
  if (Status picked = decoder.pick_output_type(); !picked) return fail(picked.error());
  if (Status begun = decoder.begin_streaming(false); !begun) return fail(begun.error());
  return probe_units(decoder, units, print);
}

}  // namespace

std::optional<ProbePicture> decode_probe(std::span<const std::vector<std::uint8_t>> units, const Print& print) {
  auto picture = run_probe(units, print);
  if (picture) return *picture;
  if (print) print(fmt::format("decode test failed: {}", picture.error().message));
  return std::nullopt;
}

bool full_chroma_supported() {
  // The whole sample goes in as one unit; a failed decode and a picture in another format both
  // give false.
  const auto sample = built_in_sample();
  const std::vector<std::vector<std::uint8_t>> units{{sample.begin(), sample.end()}};
  const auto picture = decode_probe(units, Print());
  return picture && picture->format == FORMAT_AYUV;
}

}  // namespace zepa::client::video
