// The player's Media Foundation code against Wine's real H.264 decoder (memory samples, a
// sink that keeps the NV12 bytes), and the probes on a PC without an HEVC decoder.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/video/mf_win.hpp"
#include "client/video/probe.hpp"
#include "client/video/video.hpp"
#include "crypto/crypto.hpp"
#include "d3d/d3d_win.hpp"
#include "core/text.hpp"

#include <mferror.h>

namespace zepa::client::video {
namespace {

// Must match the fixture stream: the decoder's input type and the plane sizes in HashingSink are
// both built from it.
constexpr std::uint32_t WIDTH = 160, HEIGHT = 96;

// A missing file gives an empty string, which the tests notice through their counts of 40.
std::string fixture(const char* name) {
  std::ifstream in(std::string(ZEPA_FIXTURE_DIR "/video/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream cut before each access unit delimiter.
std::vector<std::vector<std::uint8_t>> access_units(const std::string& stream) {
  // The length is needed because the text starts with a zero byte; without it the string would be
  // empty and match everywhere.
  const std::string aud("\0\0\0\1\x09", 5);
  std::vector<std::vector<std::uint8_t>> units;
  for (std::size_t at = stream.find(aud); at != std::string::npos;) {
    // With delimiters at 100 and 250 the unit is the 150 bytes from 100. The last unit runs to the
    // end of the stream, and npos then ends the loop.
    const std::size_t next = stream.find(aud, at + aud.size());
    const std::string unit = stream.substr(at, next == std::string::npos ? std::string::npos : next - at);
    units.emplace_back(unit.begin(), unit.end());
    at = next;
  }
  return units;
}

// The order of the members matters: they are destroyed from the last up, so the decoder goes
// before the manager and the device it was given.
struct H264 {
  d3d::Device d3d;
  Com<IMFDXGIDeviceManager> manager;
  std::unique_ptr<MfTransform> decoder;
};

// The player's set-up of the H.264 decoder, as far as its input type.
H264 make_h264(Samples samples) {
  // EXPECT and early returns, because ASSERT cannot be used in a function that returns a value.
  // Callers must check decoder, which stays null if a step before it fails.
  EXPECT_TRUE(start_media());
  H264 out;
  auto d3d = d3d::create_device(nullptr);
  EXPECT_TRUE(d3d) << d3d.error().message;
  if (!d3d) return out;
  out.d3d = std::move(d3d).value();
  auto manager = make_device_manager(out.d3d.device.get());
  EXPECT_TRUE(manager) << manager.error().message;
  if (!manager) return out;
  out.manager = std::move(manager).value();
  auto made = make_h264_decoder();
  EXPECT_TRUE(made) << made.error().message;
  if (!made) return out;
  out.decoder = std::make_unique<MfTransform>(std::move(made).value(), samples);
  Status set = set_input(out.decoder->get(), out.manager.get(), InputType{false, WIDTH, HEIGHT, 30});
  EXPECT_TRUE(set) << set.error().message;
  return out;
}

TEST(MfDecoder, TheH264DecoderTakesTheDeviceAndOffersNv12First) {
  H264 h264 = make_h264(Samples::Memory);
  ASSERT_TRUE(h264.decoder);
  Com<IMFAttributes> attributes;
  ASSERT_TRUE(SUCCEEDED(h264.decoder->get()->GetAttributes(attributes.put())));
  // The default of 0 makes a missing attribute fail just like one that is switched off.
  EXPECT_EQ(MFGetAttributeUINT32(attributes.get(), MF_LOW_LATENCY, 0), 1u);
  std::string names;
  for (const std::string& name : output_names(*h264.decoder)) names += (names.empty() ? "" : ", ") + name;
  EXPECT_EQ(names, "NV12, YV12, IYUV, I420, YUY2");
  ASSERT_TRUE(h264.decoder->pick_output_type());
  Com<IMFMediaType> current;
  ASSERT_TRUE(SUCCEEDED(h264.decoder->get()->GetOutputCurrentType(0, current.put())));
  GUID subtype{};
  ASSERT_TRUE(SUCCEEDED(current->GetGUID(MF_MT_SUBTYPE, &subtype)));
  EXPECT_TRUE(subtype == MFVideoFormat_NV12);
}

// Keeps each picture as the SHA-256 of its planes as libavcodec lays out 4:2:0 (Y, U, V).
class HashingSink final : public DecoderMaker, public PictureSink {
 public:
  Result<std::unique_ptr<Transform>> make(bool) override {
    H264 h264 = make_h264(Samples::Memory);
    if (!h264.decoder) return fail("no decoder");
    // Kept in the sink, or the device and manager would be released on return while the decoder
    // lives on in the loop.
    keep_ = std::move(h264.d3d);
    manager_ = std::move(h264.manager);
    // The output type is set before streaming begins, and a failure of either step reaches the
    // loop as a failed make.
    if (Status picked = h264.decoder->pick_output_type(); !picked) return fail(picked.error());
    if (Status begun = h264.decoder->begin_streaming(true); !begun) return fail(begun.error());
    return std::unique_ptr<Transform>(std::move(h264.decoder));
  }
  void release_views() override { ++releases; }
  Status show(const Picture& picture) override {
    // The picture carries its sample as a plain number. It is only borrowed here, so it is not put
    // in a Com, which would release it.
    auto* sample = reinterpret_cast<IMFSample*>(picture.sample);
    Com<IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.put()))) return fail("no buffer");
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&bytes, nullptr, &length))) return fail("no lock");
    // 160x96 gives 15360 bytes of luma and 3840 for each chroma plane, 23040 in all.
    const std::size_t luma = WIDTH * HEIGHT, chroma = luma / 4;
    // Copies no more than the buffer holds; resize fills what is missing with zeros, so a short
    // picture gives a wrong hash and not a read past the end.
    std::vector<std::uint8_t> planar(bytes, bytes + std::min<std::size_t>(length, luma));
    planar.resize(luma + 2 * chroma);
    for (std::size_t i = 0; i < chroma && luma + 2 * i + 1 < length; ++i) {
      // NV12 stores U and V in turns: the pair at 15360 and 15361 goes to 15360 in the U plane and
      // 19200 in the V plane.
      planar[luma + i] = bytes[luma + 2 * i];
      planar[luma + chroma + i] = bytes[luma + 2 * i + 1];
    }
    (void)buffer->Unlock();
    hashes.push_back(text::to_hex(crypto::sha256(planar)));
    return ok();
  }

  int releases = 0;
  std::vector<std::string> hashes;

 private:
  d3d::Device keep_;
  Com<IMFDXGIDeviceManager> manager_;
};

TEST(MfDecoder, EveryPictureEqualsLibavcodecsFrame) {
  const auto units = access_units(fixture("stream_160x96.h264"));
  ASSERT_EQ(units.size(), 40u);
  std::vector<std::string> expected;
  {
    std::istringstream lines(fixture("stream_160x96.sha256"));
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
  }
  ASSERT_EQ(expected.size(), 40u);
  // Declared before the loop so that it outlives the loop's decoder, which uses the device kept
  // here.
  HashingSink sink;
  DecodeLoop loop(sink, sink);
  std::uint32_t presented = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The time is in microseconds, about 33,333 for each picture at 30 per second.
    auto got = loop.decode(units[i], i * 33'333, false);
    ASSERT_TRUE(got) << i << ": " << got.error().message;
    presented += *got;
  }
  EXPECT_EQ(presented, sink.hashes.size());
  // Wine's decoder holds the last pictures back, and its drain gives none of them.
  EXPECT_GE(sink.hashes.size(), 20u);
  // Only the pictures that came out are compared, but by position, so a skipped or reordered
  // picture fails from there on.
  for (std::size_t i = 0; i < sink.hashes.size(); ++i) EXPECT_EQ(sink.hashes[i], expected[i]) << "picture " << i;
  EXPECT_EQ(sink.releases, 2);  // the first decoder, then one stream change
}

// Holds only where no HEVC decoder is installed; with one, the first check already stops the test.
TEST(Probes, APcWithoutAnHevcDecoderAsksForNormalColour) {
  ASSERT_TRUE(start_media());
  auto found = find_hevc_decoder();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "no HEVC decoder installed");
  EXPECT_EQ(found.error().code, MF_CODEC_NOT_FOUND);
  std::vector<std::string> lines;
  const auto sample = built_in_sample();
  // The whole sample is one access unit, so the stream has a single entry.
  const std::vector<std::vector<std::uint8_t>> units{{sample.begin(), sample.end()}};
  EXPECT_FALSE(decode_probe(units, [&](std::string_view line) { lines.emplace_back(line); }));
  EXPECT_EQ(lines, std::vector<std::string>{"decode test failed: no HEVC decoder installed"});
  EXPECT_FALSE(full_chroma_supported());
}

}  // namespace
}  // namespace zepa::client::video
