// Sound payloads from peers and arbitrary capture buffers: decoding stays inside the payload
// and conversion appends exactly two values per whole frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/pcm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::sound;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto view = decode_audio(bytes)) {
    if (view->samples.size() + AUDIO_HEADER_SIZE != size) std::abort();
  }
  if (size < 3) return 0;
  const std::uint32_t block_align = data[0] % 33;
  const std::uint32_t channels = data[1] % 9;
  const std::uint32_t bits = data[2] & 1 ? 16 : data[2] & 2 ? 32 : data[2];
  std::vector<std::int16_t> out;
  to_stereo16(bytes.subspan(3), block_align, channels, bits, out);
  const std::size_t frames = block_align == 0 ? 0 : (size - 3) / block_align;
  if (out.size() != 2 * frames) std::abort();
  return 0;
}
