// The encoder diagnostics `codecs` and `test444` as reports over small ports, so both builds
// share their texts and bounds: Media Foundation and Direct3D 11 on Windows
// (diagnostics_win.cpp), the stand-in encoder natively (diagnostics_posix.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/diagnostics.hpp"
#include "host/video/encoder.hpp"
#include "os/clock.hpp"

namespace zepa::host::diag {

// Gets each report line with its line feed.
using Print = std::function<void(std::string_view line)>;

// One activated encoder transform.
class EncoderProbe {
 public:
  virtual ~EncoderProbe() = default;
  // The first 32 bits of every input subtype offered once the output type carries
  // `profile`; nothing when that output type is refused.
  virtual std::optional<std::vector<std::uint32_t>> inputs(std::uint32_t profile) = 0;
};

struct FoundEncoder {
  std::string name;
  std::unique_ptr<EncoderProbe> probe;
};

class CodecsPort {
 public:
  virtual ~CodecsPort() = default;
  virtual Result<FoundEncoder> find_encoder(bool hevc) = 0;
  // Every decoder profile of the default device asked about each of `formats` in order: the
  // DXGI formats it outputs, in the order found (repeats allowed). Nothing without a video
  // device.
  virtual std::optional<std::vector<std::uint32_t>> decoder_outputs(std::span<const std::uint32_t> formats) = 0;
};

// An encoder input subtype's FourCC: its printable bytes lowest first, blanks trimmed; else
// the value as 8 lower-case hexadecimal digits.
std::string fourcc_entry(std::uint32_t value);

void probe_codecs(CodecsPort& port, const Print& print);

class Test444Port {
 public:
  virtual ~Test444Port() = default;
  virtual bool open_device() = 0;
  // A texture of that input format (256 x 144 here); nothing when the device cannot make one.
  virtual std::unique_ptr<encoder::InputPicture> make_texture(encoder::InputFormat format, std::uint32_t width,
                                                              std::uint32_t height) = 0;
  virtual Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config) = 0;
};

// Each encoder run ends after 5 s on `clock`, 8 inputs or 4 outputs, whichever comes first.
void test444(Test444Port& port, const FullColourProbes& probes, const os::Clock& clock, const Print& print);

}  // namespace zepa::host::diag
