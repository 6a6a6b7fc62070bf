/*
 * Turns encoded access units into presented pictures. `decode` makes a decoder when the codec
 * changes and feeds it the unit; `drain` then pulls out what is ready and hands it to the sink.
 * The first error ends the call, even when pictures were already shown.
 */
#include "client/video/decoder.hpp"

#include <fmt/format.h>

namespace zepa::client::video {
namespace {
bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

std::string format_name(std::uint32_t subtype) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    // 0x3231564E gives the bytes 4E 56 31 32, so "NV12"; 0x00000014 fails at its first byte and
    // gives "00000014".
    const char c = static_cast<char>((subtype >> (8 * i)) & 0xFF);
    if (!letter_or_digit(c)) return fmt::format("{:08x}", subtype);
    name += c;
  }
  return name;
}

Result<std::size_t> choose_output(std::span<const std::uint32_t> offered) {
  if (offered.empty()) return fail("the decoder offers no picture format", MF_INVALID_MEDIA_TYPE);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == SUBTYPE_NV12 || offered[i] == SUBTYPE_AYUV) return i;
  }
  return std::size_t{0};
}

std::vector<std::string> output_names(Transform& decoder) {
  std::vector<std::string> names;
  for (const std::uint32_t subtype : decoder.output_subtypes()) names.push_back(format_name(subtype));
  return names;
}

Result<std::uint32_t> DecodeLoop::decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us, bool hevc) {
  // `hevc_` is empty before the first unit and so differs from either value: the first call makes
  // a decoder too.
  if (hevc_ != hevc) {
    // The old decoder's textures go with it; no view of them may outlive the switch.
    sink_.release_views();
    auto made = maker_.make(hevc);
    if (!made) return fail(made.error());
    decoder_ = std::move(made).value();
    hevc_ = hevc;
  }
  // Microseconds to 100 ns units: 1,000 becomes 10,000.
  const auto sample_time = static_cast<std::int64_t>(capture_us * 10);
  std::uint32_t presented = 0;
  for (int refusals = 0;; ++refusals) {
    auto fed = decoder_->feed(unit, sample_time);
    if (!fed) return fail(fed.error());
    if (*fed) break;
    // Four refusals are each answered with a drain; the fifth fails.
    if (refusals == MAX_REFUSALS) return fail("the decoder does not accept more input", MF_NOT_ACCEPTING);
    auto drained = drain();
    if (!drained) return fail(drained.error());
    presented += *drained;
  }
  // Drained at once, so a finished picture does not wait for the next unit.
  auto drained = drain();
  if (!drained) return fail(drained.error());
  return presented + *drained;
}

Result<std::uint32_t> DecodeLoop::drain() {
  std::uint32_t presented = 0;
  // Not reset by a picture: 16 changes in one drain are followed, the 17th fails.
  int changes = 0;
  for (;;) {
    auto out = decoder_->output();
    if (!out) return fail(out.error());
    switch (out->step) {
      case Output::Step::NeedMoreInput:
        return presented;
      case Output::Step::StreamChange:
        // A decoder that keeps announcing changes would hold the receive thread forever.
        if (++changes > MAX_STREAM_CHANGES) return fail("the decoder keeps changing its picture format");
        if (Status picked = decoder_->pick_output_type(); !picked) return fail(picked.error());
        sink_.release_views();
        break;
      case Output::Step::Picture:
        // Shown before the next `output` call, which ends the life of the picture's sample.
        if (Status shown = sink_.show(out->picture); !shown) return fail(shown.error());
        ++presented;
        break;
    }
  }
}

}  // namespace zepa::client::video
