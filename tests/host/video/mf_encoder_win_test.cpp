// The Media Foundation encoder wrapper against a scripted transform: what it sets and in
// which order, what it hands in and takes out, and how it ends.
#include "host/video/mf_encoder_win.hpp"

#include <gtest/gtest.h>

#include <mfapi.h>
#include <mferror.h>
#include <codecapi.h>

#include <future>

#include "d3d/d3d_win.hpp"
#include "support/fake_transform_win.hpp"

namespace zepa::host::encoder {
namespace {

using os::win::Com;
using namespace std::chrono_literals;

constexpr std::uint32_t WIDTH = 320, HEIGHT = 180;

// Gives each test COM, Media Foundation and a Direct3D device, and keeps a reference to the fake
// transform so that its records can be read even after the encoder is gone.
class MfEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
    auto made = d3d::create_device(nullptr);
    ASSERT_TRUE(made) << made.error().message;
    device_ = std::move(*made);
  }
  void TearDown() override {
    // The fake holds Media Foundation objects such as media types and samples, so it is released
    // before the platform shuts down.
    fake_.reset();
    (void)MFShutdown();
  }

  // The wrapper around a new fake; the test keeps a reference of its own to the fake.
  std::shared_ptr<Encoder> wrap(DWORD info_size, bool offers_shutdown, const Config& config) {
    // Two owners each take over one reference: the fixture and the transform handed to the
    // wrapper. Creation supplies the first and AddRef the second; without it the object would be
    // released once too often.
    auto* fake = new test::FakeTransform(info_size, 0, offers_shutdown);
    fake->AddRef();
    *fake_.put() = fake;
    FoundTransform found{"Fake Encoder", {}};
    *found.transform.put() = fake;
    auto built = wrap_transform(std::move(found), device_.device.get(), config);
    EXPECT_TRUE(built) << built.error().message;
    // A failed build yields null, which the callers' ASSERT_TRUE turns into the end of the test.
    return built ? *built : nullptr;
  }

  d3d::Device device_;
  Com<test::FakeTransform> fake_;
};

// A missing attribute fails the test and reads as 0.
std::uint64_t attribute(IMFAttributes* attributes, const GUID& key) {
  UINT64 value = 0;
  EXPECT_HRESULT_SUCCEEDED(attributes->GetUINT64(key, &value));
  return value;
}

std::uint32_t attribute32(IMFAttributes* attributes, const GUID& key) {
  UINT32 value = 0;
  EXPECT_HRESULT_SUCCEEDED(attributes->GetUINT32(key, &value));
  return value;
}

TEST_F(MfEncoderTest, BuildSetsTheCodecThenOutputThenInputAndStartsStreaming) {
  // The rate is one that no longer fits in 32 bits once converted, so the settings and the output
  // type must both carry 4,294,967,295.
  const Config config{WIDTH, HEIGHT, 60, 4'294'968, 0x10DE, true, InputFormat::Ayuv, PROFILE_HEVC_MAIN_444};
  auto encoder = wrap(100, true, config);
  ASSERT_TRUE(encoder);
  std::lock_guard lock(fake_->mutex);
  // An asynchronous transform refuses to work until its client has unlocked it.
  EXPECT_EQ(attribute32(fake_->attributes.get(), MF_TRANSFORM_ASYNC_UNLOCK), 1u);
  EXPECT_EQ(attribute32(fake_->attributes.get(), MF_LOW_LATENCY), 1u);

  // Order is part of the check. Mean and maximum rate are equal, and there are no B pictures,
  // which would have to wait for later frames. A group of 1,000,000 pictures lasts over four and a
  // half hours at 60 fps, so in practice keyframes come on request.
  const struct {
    GUID key;
    VARTYPE type;
    LONGLONG value;
  } want[] = {
      {CODECAPI_AVLowLatencyMode, VT_BOOL, VARIANT_TRUE},
      {CODECAPI_AVEncCommonRateControlMode, VT_UI4, 0},
      {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, 4'294'967'295},
      {CODECAPI_AVEncCommonMaxBitRate, VT_UI4, 4'294'967'295},
      {CODECAPI_AVEncMPVDefaultBPictureCount, VT_UI4, 0},
      {CODECAPI_AVEncMPVGOPSize, VT_UI4, 1'000'000},
      {CODECAPI_AVEncCommonQualityVsSpeed, VT_UI4, 0},
  };
  ASSERT_EQ(fake_->settings.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(IsEqualGUID(fake_->settings[i].key, want[i].key));
    EXPECT_EQ(fake_->settings[i].type, want[i].type);
    EXPECT_EQ(fake_->settings[i].value, want[i].value);
  }

  // The device manager comes before the types, and the output type before the input type, because
  // Media Foundation encoders derive the inputs they accept from the chosen output. Streaming
  // starts once both are set.
  EXPECT_EQ(fake_->calls, (std::vector<std::string>{
                              "message " + std::to_string(MFT_MESSAGE_SET_D3D_MANAGER), "output type", "input type",
                              "message " + std::to_string(MFT_MESSAGE_COMMAND_FLUSH),
                              "message " + std::to_string(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING),
                              "message " + std::to_string(MFT_MESSAGE_NOTIFY_START_OF_STREAM)}));
  IMFMediaType* out = fake_->output_type.get();
  IMFMediaType* in = fake_->input_type.get();
  GUID subtype{};
  ASSERT_HRESULT_SUCCEEDED(out->GetGUID(MF_MT_SUBTYPE, &subtype));
  EXPECT_TRUE(IsEqualGUID(subtype, MFVideoFormat_HEVC));
  ASSERT_HRESULT_SUCCEEDED(in->GetGUID(MF_MT_SUBTYPE, &subtype));
  EXPECT_TRUE(IsEqualGUID(subtype, MFVideoFormat_AYUV));
  for (IMFMediaType* type : {out, in}) {
    // Media Foundation packs two 32-bit numbers into one attribute: width above height, and
    // likewise 60 over 1 for the frame rate.
    EXPECT_EQ(attribute(type, MF_MT_FRAME_SIZE), std::uint64_t{WIDTH} << 32 | HEIGHT);
    EXPECT_EQ(attribute(type, MF_MT_FRAME_RATE), std::uint64_t{60} << 32 | 1);
    // 2 is the progressive mode.
    EXPECT_EQ(attribute32(type, MF_MT_INTERLACE_MODE), 2u);
  }
  EXPECT_EQ(attribute32(out, MF_MT_MPEG2_PROFILE), 6u);
  EXPECT_EQ(attribute32(out, MF_MT_AVG_BITRATE), 4'294'967'295u);
}

TEST_F(MfEncoderTest, FramesGoInAsTexturesAndComeOutWithTheirTimes) {
  auto encoder = wrap(100, true, Config{WIDTH, HEIGHT, 60, 2000, 0, false, InputFormat::Nv12, PROFILE_H264_HIGH});
  ASSERT_TRUE(encoder);
  // Waits at most 5 seconds. An error or a timeout fails the test and returns `Other`, so no
  // caller mistakes it for the event it wants.
  auto next = [&] {
    auto event = encoder->wait_event(5s);
    EXPECT_TRUE(event && *event);
    return event && *event ? **event : Event::Other;
  };
  // An asynchronous transform takes a picture only after asking for one, so this event has to come
  // before `submit`.
  EXPECT_EQ(next(), Event::NeedInput);

  auto texture = d3d::create_texture(device_.device.get(), WIDTH, HEIGHT, DXGI_FORMAT_B8G8R8A8_UNORM,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  ASSERT_TRUE(texture) << texture.error().message;
  TexturePicture picture;
  picture.texture = std::move(*texture);
  ASSERT_TRUE(encoder->submit(picture, 1234));
  {
    std::lock_guard lock(fake_->mutex);
    ASSERT_EQ(fake_->inputs.size(), 1u);
    IMFSample* sample = fake_->inputs[0].get();
    LONGLONG time = 0, duration = 0;
    ASSERT_HRESULT_SUCCEEDED(sample->GetSampleTime(&time));
    ASSERT_HRESULT_SUCCEEDED(sample->GetSampleDuration(&duration));
    // Sample times count units of 100 ns: 1234 us becomes 12,340, and a frame at 60 fps lasts
    // 166,666. The way out divides by ten again.
    EXPECT_EQ(time, 12'340);
    EXPECT_EQ(duration, 10'000'000 / 60);
    Com<IMFMediaBuffer> buffer;
    ASSERT_HRESULT_SUCCEEDED(sample->GetBufferByIndex(0, buffer.put()));
    Com<IMFDXGIBuffer> surface;
    ASSERT_HRESULT_SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(surface.put())));
    Com<ID3D11Texture2D> inside;
    ASSERT_HRESULT_SUCCEEDED(surface->GetResource(IID_PPV_ARGS(inside.put())));
    // The sample wraps the very texture that was submitted, not a copy of it.
    EXPECT_EQ(inside.get(), picture.texture.get());
    // Two results are queued: a stream change without data, then a keyframe stamped 12,340. The
    // sequence header is set here as well, after the encoder was built, so it has to be read from
    // the transform later.
    fake_->outputs.push_back({true, {}, false, 0});
    fake_->outputs.push_back({false, {0, 0, 0, 1, 0x65, 7}, true, 12'340});
    fake_->sequence_header = {0, 0, 0, 1, 0x67, 0x42};
  }
  EXPECT_EQ(next(), Event::HaveOutput);

  // A stream change takes the first offered type and yields nothing.
  auto changed = encoder->take_output();
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_FALSE(*changed);
  auto unit = encoder->take_output();
  ASSERT_TRUE(unit) << unit.error().message;
  ASSERT_TRUE(*unit);
  EXPECT_EQ((*unit)->bytes, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x65, 7}));
  EXPECT_TRUE((*unit)->keyframe);
  EXPECT_EQ((*unit)->time_us, 1234u);
  EXPECT_EQ(encoder->sequence_header(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x67, 0x42}));
  // An empty queue means that the transform wants more input; that is a normal result without a
  // unit, not an error.
  auto nothing = encoder->take_output();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  encoder->set_bitrate(5'000'000);
  encoder->force_keyframe();
  std::lock_guard lock(fake_->mutex);
  // The transform asked for just 100 bytes, so the floor of two bytes per pixel applies: 2 x 320 x
  // 180 = 115,200.
  EXPECT_EQ(fake_->output_capacity, 2u * WIDTH * HEIGHT);
  EXPECT_EQ(attribute32(fake_->output_type.get(), MF_MT_AVG_BITRATE), 1u);  // the offered type
  // The list still begins with the settings made during the build, so the newest three are counted
  // from the end: two for the rate, one for the keyframe.
  const auto& s = fake_->settings;
  ASSERT_GE(s.size(), 3u);
  EXPECT_TRUE(IsEqualGUID(s[s.size() - 3].key, CODECAPI_AVEncCommonMeanBitRate));
  EXPECT_TRUE(IsEqualGUID(s[s.size() - 2].key, CODECAPI_AVEncCommonMaxBitRate));
  EXPECT_EQ(s[s.size() - 2].value, 5'000'000);
  EXPECT_TRUE(IsEqualGUID(s.back().key, CODECAPI_AVEncVideoForceKeyFrame));
  EXPECT_EQ(s.back().type, VT_UI4);
  EXPECT_EQ(s.back().value, 1);
}

TEST_F(MfEncoderTest, DroppingEndsStreamingThenShutsDown) {
  auto encoder = wrap(100, true, Config{WIDTH, HEIGHT, 60, 2000, 0, false, InputFormat::Nv12, PROFILE_H264_HIGH});
  ASSERT_TRUE(encoder);
  // Drops the test's reference to the encoder, whose teardown has to tell the transform that
  // streaming ends before it shuts it down.
  encoder.reset();
  std::lock_guard lock(fake_->mutex);
  const auto& calls = fake_->calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "message " + std::to_string(MFT_MESSAGE_NOTIFY_END_STREAMING));
  EXPECT_EQ(calls.back(), "Shutdown");
}

TEST_F(MfEncoderTest, ShutdownReleasesABlockedWaitWithoutIMFShutdown) {
  // This transform offers no IMFShutdown, so the wrapper cannot rely on the transform to end the
  // wait and has to release it itself.
  auto encoder = wrap(100, false, Config{WIDTH, HEIGHT, 60, 2000, 0, false, InputFormat::Nv12, PROFILE_H264_HIGH});
  ASSERT_TRUE(encoder);
  auto first = encoder->next_event();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Event::NeedInput);
  // A deadline ends a wait with nothing; the request it made stays for the next one.
  auto none = encoder->wait_event(10ms);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto waiting = std::async(std::launch::async, [&] { return encoder->next_event(); });
  // A timeout here shows that the other thread is still waiting when `shutdown` is called.
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  encoder->shutdown();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  // The released wait reports a failure, unlike the deadline above, which succeeded with nothing
  // in it. Shutdown is lasting: the next wait fails too.
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(encoder->wait_event(10ms));
}

}  // namespace
}  // namespace zepa::host::encoder
