// The diagnostics over Media Foundation and Direct3D 11.
#include "host/diagnostics.hpp"

#include "os/win.hpp"

#include <mfapi.h>
#include <mferror.h>

#include "d3d/d3d_win.hpp"
#include "host/diagnostics/report.hpp"
#include "host/video/mf_encoder_win.hpp"
#include "os/console.hpp"

namespace zepa::host {
namespace {

using d3d::Com;

void print(std::string_view line) { (void)os::write_stdout(line); }

// The COM and Media Foundation calls below need both started, so each entry point calls this
// before it makes its port. The results are dropped; CoInitializeEx, for one, also reports failure
// when the thread already has another threading mode.
void start_media() {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  (void)MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

// Keeps one transform for all profiles asked about. Each call to inputs sets a new output type on
// it, so the answer holds for the latest profile only.
class TransformProbe final : public diag::EncoderProbe {
 public:
  TransformProbe(Com<IMFTransform> transform, bool hevc) : transform_(std::move(transform)), hevc_(hevc) {}
  // The output type is set before inputs are listed because an encoder's input types depend on it.
  // Everything but codec and profile is fixed at 1920 x 1080, 60 frames a second and 20 Mbit/s, so
  // differing answers for one encoder come from the profile.
  std::optional<std::vector<std::uint32_t>> inputs(std::uint32_t profile) override {
    Com<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(type.put()))) return std::nullopt;
    // Single attributes that fail are left out; the transform judges the whole type.
    (void)type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    (void)type->SetGUID(MF_MT_SUBTYPE, hevc_ ? MFVideoFormat_HEVC : MFVideoFormat_H264);
    (void)type->SetUINT32(MF_MT_AVG_BITRATE, 20'000'000);
    (void)type->SetUINT64(MF_MT_FRAME_SIZE, std::uint64_t{1920} << 32 | 1080);
    (void)type->SetUINT64(MF_MT_FRAME_RATE, std::uint64_t{60} << 32 | 1);
    (void)type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    (void)type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
    // The refusal of a profile shows here, as a failed call.
    if (FAILED(transform_->SetOutputType(0, type.get(), 0))) return std::nullopt;
    std::vector<std::uint32_t> subtypes;
    // There is no call for the number of types, so the index runs until the transform reports no
    // more.
    for (DWORD i = 0;; ++i) {
      Com<IMFMediaType> offered;
      if (FAILED(transform_->GetInputAvailableType(0, i, offered.put())) || !offered) break;
      GUID subtype{};
      // Data1 is the part of a video subtype GUID that tells formats apart: a FourCC or, for RGB
      // types, a small format number.
      if (SUCCEEDED(offered->GetGUID(MF_MT_SUBTYPE, &subtype))) subtypes.push_back(subtype.Data1);
    }
    return subtypes;
  }

 private:
  Com<IMFTransform> transform_;
  bool hevc_;
};

class MfCodecs final : public diag::CodecsPort {
 public:
  Result<diag::FoundEncoder> find_encoder(bool hevc) override {
    auto found = encoder::find_encoder(encoder::VENDOR_NVIDIA, hevc);
    if (!found) return fail(found.error());
    // Hardware encoder transforms are asynchronous and refuse most calls until unlocked, so this
    // must happen before the probe sets a type.
    Com<IMFAttributes> attributes;
    if (SUCCEEDED(found->transform->GetAttributes(attributes.put())) && attributes) {
      (void)attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
    }
    return diag::FoundEncoder{found->name, std::make_unique<TransformProbe>(std::move(found->transform), hevc)};
  }
  std::optional<std::vector<std::uint32_t>> decoder_outputs(std::span<const std::uint32_t> formats) override {
    auto device = d3d::create_device(nullptr);
    if (!device) return std::nullopt;
    Com<ID3D11VideoDevice> video;
    // Not every device offers the video interface. Nothing is returned then, which the report
    // treats differently from an empty list: it prints no decoder line at all.
    if (FAILED(device->device->QueryInterface(IID_PPV_ARGS(video.put())))) return std::nullopt;
    std::vector<std::uint32_t> found;
    const UINT profiles = video->GetVideoDecoderProfileCount();
    for (UINT i = 0; i < profiles; ++i) {
      GUID profile{};
      if (FAILED(video->GetVideoDecoderProfile(i, &profile))) continue;
      for (const std::uint32_t format : formats) {
        BOOL supported = FALSE;
        // The call can succeed and still answer no, so both the result and the flag count. A
        // format is added once for each profile that supports it; probe_codecs removes the
        // repeats.
        if (SUCCEEDED(video->CheckVideoDecoderFormat(&profile, static_cast<DXGI_FORMAT>(format), &supported)) &&
            supported) {
          found.push_back(format);
        }
      }
    }
    return found;
  }
};

// open_device must succeed before the other two methods are called, since both use device_.
// Textures and encoder share that one device because Direct3D 11 resources cannot be used directly
// on another.
class Mf444 final : public diag::Test444Port {
 public:
  bool open_device() override {
    auto device = d3d::create_device(nullptr);
    if (!device) return false;
    device_ = std::move(*device);
    return true;
  }
  std::unique_ptr<encoder::InputPicture> make_texture(encoder::InputFormat format, std::uint32_t width,
                                                      std::uint32_t height) override {
    const DXGI_FORMAT dxgi = format == encoder::InputFormat::Ayuv ? DXGI_FORMAT_AYUV : DXGI_FORMAT_B8G8R8A8_UNORM;
    auto texture = d3d::create_texture(device_.device.get(), width, height, dxgi, D3D11_BIND_SHADER_RESOURCE);
    // Null makes test444 print a line and go on with the next input format.
    if (!texture) return nullptr;
    auto picture = std::make_unique<encoder::TexturePicture>();
    picture->texture = std::move(*texture);
    return picture;
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config) override {
    return encoder::build_encoder(device_.device.get(), config);
  }

 private:
  d3d::Device device_;
};

}  // namespace

Status probe_codecs() {
  // Comes before the port is used, as find_encoder already works with Media Foundation objects.
  start_media();
  MfCodecs port;
  diag::probe_codecs(port, print);
  return ok();
}

Status test444(const FullColourProbes& probes) {
  start_media();
  Mf444 port;
  const os::SystemClock clock;
  diag::test444(port, probes, clock, print);
  return ok();
}

}  // namespace zepa::host
