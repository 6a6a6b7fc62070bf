// Media Foundation behind the decoder loop's transform interface (private header of the
// Windows files): the decoders, their set-up, and the transform itself.
#pragma once

#include <cstdint>

#include "client/video/decoder.hpp"
#include "core/result.hpp"
#include "os/com_win.hpp"

#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>

namespace zepa::client::video {

using os::win::Com;

// The decoder (MFT_ENUM_FLAG_SYNCMFT | SORTANDFILTER) that first activates; MF_CODEC_NOT_FOUND
// "no HEVC decoder installed" when none is listed, else the last activation's error.
Result<Com<IMFTransform>> find_hevc_decoder();
// The system's H.264 decoder, in process.
Result<Com<IMFTransform>> make_h264_decoder();

// A DXGI device manager reset to `device`.
Result<Com<IMFDXGIDeviceManager>> make_device_manager(ID3D11Device* device);

struct InputType {
  bool hevc = false;
  std::uint32_t width = 0, height = 0;
  std::uint32_t frame_rate = 0;  // 0: neither a frame rate nor an interlace mode is set
};

// Low latency (a refusal is ignored), the device manager when given, the input type.
Status set_input(IMFTransform* decoder, IMFDXGIDeviceManager* manager, const InputType& type);

// Who supplies the output samples: the decoder (the player's hardware decoders, textures in
// IMFDXGIBuffers), or the caller as memory samples of the stream's size, for decoders that
// supply none (Wine's); their pictures carry no texture.
enum class Samples { FromDecoder, Memory };

class MfTransform final : public Transform {
 public:
  MfTransform(Com<IMFTransform> decoder, Samples samples) : decoder_(std::move(decoder)), samples_(samples) {}
  IMFTransform* get() const { return decoder_.get(); }

  // BEGIN_STREAMING, and START_OF_STREAM when asked.
  Status begin_streaming(bool start_of_stream);

  Result<bool> feed(std::span<const std::uint8_t> unit, std::int64_t sample_time) override;
  Result<Output> output() override;
  std::vector<std::uint32_t> output_subtypes() override;
  Status pick_output_type() override;
  void end_stream() override;

 private:
  Result<Com<IMFSample>> memory_sample();

  Com<IMFTransform> decoder_;
  Samples samples_;
  Com<IMFSample> sample_;  // the last picture's, kept until the next output
};

}  // namespace zepa::client::video
