// The diagnostics over the native stand-ins: the stand-in encoder as the only hardware
// encoder (NV12 input; AYUV and ARGB32 for profile 6) and a decoder that outputs NV12.
#include "host/diagnostics.hpp"

#include "d3d/formats.hpp"
#include "host/diagnostics/report.hpp"
#include "host/video/sim_video.hpp"
#include "os/console.hpp"

namespace zepa::host {
namespace {

// Same numbering as the subtypes' first 32 bits, so fourcc_entry prints the first two as their
// names and 21, which has no printable bytes, as 00000015.
constexpr std::uint32_t NV12 = 0x3231564E, AYUV = 0x56555941, ARGB32 = 21;

class StandInProbe final : public diag::EncoderProbe {
 public:
  explicit StandInProbe(bool hevc) : hevc_(hevc) {}
  // Nothing stands for a refused profile, and the report then prints no line for it.
  std::optional<std::vector<std::uint32_t>> inputs(std::uint32_t profile) override {
    if (!sim::takes_profile(hevc_, profile)) return std::nullopt;
    // The codec is checked along with the number because H.264 and HEVC number their profiles
    // separately.
    if (profile == encoder::PROFILE_HEVC_MAIN_444 && hevc_) return std::vector<std::uint32_t>{AYUV, ARGB32};
    return std::vector<std::uint32_t>{NV12};
  }

 private:
  bool hevc_;
};

class StandInCodecs final : public diag::CodecsPort {
 public:
  Result<diag::FoundEncoder> find_encoder(bool hevc) override {
    auto name = sim::find_encoder(encoder::VENDOR_NVIDIA, hevc);
    // The error is passed on, and the report shows its message in the encoder's "none" line.
    if (!name) return fail(name.error());
    return diag::FoundEncoder{std::move(*name), std::make_unique<StandInProbe>(hevc)};
  }
  // The requested formats are not looked at; the answer is the same for any list.
  std::optional<std::vector<std::uint32_t>> decoder_outputs(std::span<const std::uint32_t>) override {
    return std::vector<std::uint32_t>{d3d::FORMAT_NV12};
  }
};

class StandIn444 final : public diag::Test444Port {
 public:
  // With no device to open, the "no device" ending of test444 cannot occur here.
  bool open_device() override { return true; }
  std::unique_ptr<encoder::InputPicture> make_texture(encoder::InputFormat format, std::uint32_t width,
                                                      std::uint32_t height) override {
    // The picture lives in main memory. Every input format other than Ayuv gets a Bgra picture.
    auto picture = std::make_unique<sim::CpuPicture>();
    picture->picture = d3d::make_picture(format == encoder::InputFormat::Ayuv ? d3d::PixelFormat::Ayuv
                                                                              : d3d::PixelFormat::Bgra,
                                         width, height);
    return picture;
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config) override {
    return sim::build_encoder(config);
  }
};

// The write result is dropped, so a closed output does not stop a report.
void print(std::string_view line) { (void)os::write_stdout(line); }

}  // namespace

Status probe_codecs() {
  StandInCodecs port;
  diag::probe_codecs(port, print);
  return ok();
}

Status test444(const FullColourProbes& probes) {
  StandIn444 port;
  // A real clock, so the time limit on each encoder run counts actual seconds.
  const os::SystemClock clock;
  diag::test444(port, probes, clock, print);
  return ok();
}

}  // namespace zepa::host
