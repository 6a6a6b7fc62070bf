/*
 * Runs a decoder over some units until a first picture comes out and reports its texture format.
 * `probe_units` feeds, `probe_output` asks for a picture after each unit. An empty optional means
 * no picture; an error comes back only when no output type could be set.
 */
#include "client/video/probe.hpp"

#include <fmt/format.h>

namespace zepa::client::video {
namespace {
// One 60th of a second in 100 ns units.
constexpr std::int64_t FRAME_TIME = 166'666;

void say(const Print& print, std::string_view line) {
  // Calling an empty std::function would throw.
  if (print) print(line);
}
}  // namespace

Result<std::optional<ProbePicture>> probe_output(Transform& decoder, const Print& print) {
  // A further pass happens only after a format change; the 16th change ends the search without a
  // picture.
  for (int attempt = 0; attempt < MAX_STREAM_CHANGES; ++attempt) {
    auto out = decoder.output();
    if (!out) {
      say(print, fmt::format("decode error: {}", out.error().message));
      return std::optional<ProbePicture>();
    }
    switch (out->step) {
      case Output::Step::NeedMoreInput:
        return std::optional<ProbePicture>();
      case Output::Step::StreamChange:
        say(print, fmt::format("decoder after reading the stream offers: {}", fmt::join(output_names(decoder), ", ")));
        if (Status picked = decoder.pick_output_type(); !picked) return fail(picked.error());
        break;
      case Output::Step::Picture: {
        const Picture& p = out->picture;
        say(print, fmt::format("decoded a picture: {}x{} texture format {} (AYUV = 100, NV12 = 103)", p.width,
                               p.height, p.format));
        return std::optional<ProbePicture>(ProbePicture{p.format});
      }
    }
  }
  return std::optional<ProbePicture>();
}

Result<std::optional<ProbePicture>> probe_units(Transform& decoder, std::span<const std::vector<std::uint8_t>> units,
                                                const Print& print) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The stamps only need to rise: unit 3 gets 499,998.
    auto fed = decoder.feed(units[i], static_cast<std::int64_t>(i) * FRAME_TIME);
    // A refusal ends the probe; there is no drain and second try as in DecodeLoop.
    if (!fed || !*fed) {
      const std::string why = fed ? "the decoder does not accept more input" : fed.error().message;
      say(print, fmt::format("decoder refused frame {}: {}", i, why));
      return std::optional<ProbePicture>();
    }
    auto picture = probe_output(decoder, print);
    // Stops at an error or the first picture; later units are not fed.
    if (!picture || *picture) return picture;
  }
  // Some decoders give their first picture only at the end of the stream.
  decoder.end_stream();
  auto picture = probe_output(decoder, print);
  // Also printed after a decode error, which comes back as an empty optional too.
  if (picture && !*picture) say(print, fmt::format("no picture came out of {} frames", units.size()));
  return picture;
}

}  // namespace zepa::client::video
