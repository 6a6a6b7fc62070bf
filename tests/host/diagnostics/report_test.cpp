/*
 * Checks the text of two diagnostic reports, probe_codecs and test444, line by line. Both get the
 * hardware through a port, so fakes answer in its place, and both write through a Print that
 * collects lines in a vector. For test444, Fake444 hands out scripted encoders that share one
 * Script and one fake clock: a test sets up the script, runs the report, then reads the lines, the
 * capture times and the elapsed time. Those records carry over from one run to the next unless the
 * test clears them.
 */
#include "host/diagnostics/report.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "host/diagnostics/sps.hpp"
#include "os/file.hpp"
#include "support/hex.hpp"
#include "support/temp_dir.hpp"
#include "support/video_fakes.hpp"

namespace zepa::host::diag {
namespace {

using Lines = std::vector<std::string>;
// Both fakes fail with this text, and the expected lines repeat it in parentheses.
constexpr const char* NONE = "no hardware encoder found for this codec";
// The first character sits in the lowest byte: 4E, 56, 31, 32 spell NV12.
constexpr std::uint32_t NV12 = 0x3231564E, AYUV = 0x56555941;

// Keeps a reference, so the vector must outlive the returned Print.
Print into(Lines& lines) {
  return [&lines](std::string_view line) { lines.emplace_back(line); };
}

TEST(Codecs, FourCcEntries) {
  struct Case {
    std::uint32_t value;
    const char* want;
  };
  // A value whose bytes are not all printable is shown as eight hex digits, as with 21 and with
  // the one holding 7F. Blanks at the end are dropped: 49 32 20 20 gives "I2".
  const Case cases[] = {
      {NV12, "NV12"}, {AYUV, "AYUV"}, {21, "00000015"}, {0x20203249, "I2"}, {0x7F323456, "7f323456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fourcc_entry(c.value), c.want);
  }
}

// Answers from a fixed map. A profile that is absent counts as refused, which differs from one
// that is taken with an empty input list.
class FakeProbe final : public EncoderProbe {
 public:
  explicit FakeProbe(std::map<std::uint32_t, std::vector<std::uint32_t>> profiles) : profiles_(std::move(profiles)) {}
  std::optional<std::vector<std::uint32_t>> inputs(std::uint32_t profile) override {
    const auto it = profiles_.find(profile);
    if (it == profiles_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::uint32_t, std::vector<std::uint32_t>> profiles_;
};

struct FakeCodecs final : CodecsPort {
  std::map<bool, std::map<std::uint32_t, std::vector<std::uint32_t>>> encoders;  // by HEVC
  std::optional<std::vector<std::uint32_t>> outputs;
  Result<FoundEncoder> find_encoder(bool hevc) override {
    const auto it = encoders.find(hevc);
    // A codec without an entry has no encoder. The error code travels with the message, but the
    // expected report lines show the message alone.
    if (it == encoders.end()) return fail(NONE, static_cast<long>(0xC00D5212));
    return FoundEncoder{hevc ? "Fake HEVC" : "Fake H.264", std::make_unique<FakeProbe>(it->second)};
  }
  std::optional<std::vector<std::uint32_t>> decoder_outputs(std::span<const std::uint32_t> formats) override {
    // Pins the formats probe_codecs asks about and their order, on each call that reaches this
    // fake.
    EXPECT_EQ(std::vector<std::uint32_t>(formats.begin(), formats.end()),
              (std::vector<std::uint32_t>{103, 104, 107, 100, 101}));
    return outputs;
  }
};

// With outputs unset the decoder has no line at all, so the first report ends after the two
// encoders.
TEST(Codecs, WithoutHardwareEncodersOnlyTheNoneLinesAndTheDecoder) {
  FakeCodecs port;
  Lines lines;
  probe_codecs(port, into(lines));
  EXPECT_EQ(lines, (Lines{"encoder H.264: none (no hardware encoder found for this codec)\n",
                          "encoder HEVC: none (no hardware encoder found for this codec)\n"}));

  // Formats 103 and 100 come twice and 999 was not among those asked for; the line names each
  // known format once and leaves 999 out.
  port.outputs = std::vector<std::uint32_t>{103, 100, 103, 999, 100, 101};
  lines.clear();
  probe_codecs(port, into(lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "decoder (this GPU) outputs: NV12 (4:2:0), AYUV (4:4:4), Y410 (4:4:4 10-bit)\n");
}

TEST(Codecs, RefusedProfilesHaveNoLine) {
  FakeCodecs port;
  // The fake can only be asked about one profile at a time, so printing 66 before 100 is the doing
  // of probe_codecs, not of this map.
  port.encoders[false] = {{100, {NV12}}, {66, {NV12, 21}}};
  port.encoders[true] = {{1, {NV12}}};
  // An empty list is still an answer: the decoder line appears with nothing after its colon.
  port.outputs = std::vector<std::uint32_t>{};
  Lines lines;
  probe_codecs(port, into(lines));
  EXPECT_EQ(lines, (Lines{"encoder H.264: Fake H.264\n", "  profile 66: inputs NV12, 00000015\n",
                          "  profile 100: inputs NV12\n", "encoder HEVC: Fake HEVC\n", "  profile 1: inputs NV12\n",
                          "decoder (this GPU) outputs: \n"}));
}

// An asynchronous transform over the fake clock: it asks for input at once and after every
// input, and has one unit per input; a silent one raises nothing and lets the wait's time
// pass.
struct Script {
  bool silent = false, refuse_input = false, event_fails = false;
  // Every output is a copy of unit, while header is what sequence_header returns, as if kept
  // outside the stream.
  std::vector<std::uint8_t> unit, header;
  std::vector<std::uint64_t> submitted;  // capture times
};

struct Picture final : encoder::InputPicture {};

class ScriptedEncoder final : public encoder::Encoder {
 public:
  // Asking for input at once is what sets a run going. A silent encoder starts with an empty
  // queue, and since no input is asked for, nothing fills it later.
  ScriptedEncoder(Script& script, test::FakeClock& clock) : script_(script), clock_(clock) {
    if (!script.silent) events_.push_back(encoder::Event::NeedInput);
  }
  const std::string& name() const override { return name_; }
  Status submit(const encoder::InputPicture&, std::uint64_t capture_us) override {
    // Refusing comes before recording, so submitted lists just the inputs that were accepted.
    if (script_.refuse_input) return fail("the sample was refused");
    script_.submitted.push_back(capture_us);
    // The Other event comes before the output, so the caller has to step over an event it has no
    // use for.
    events_.insert(events_.end(), {encoder::Event::Other, encoder::Event::HaveOutput, encoder::Event::NeedInput});
    ++ready_;
    return ok();
  }
  Result<std::optional<encoder::Event>> wait_event(std::chrono::milliseconds timeout) override {
    if (script_.event_fails) return fail("the event queue broke");
    if (events_.empty()) {
      // The whole timeout passes on the fake clock and nothing really sleeps, so a limit of
      // seconds is tested at once.
      clock_.advance(timeout);
      return std::optional<encoder::Event>();
    }
    // Events cost time too, but little: a run of four units needs 12 events, so 12 ms, far from
    // the five-second limit.
    clock_.advance(std::chrono::milliseconds(1));
    const auto event = events_.front();
    events_.pop_front();
    return std::optional<encoder::Event>(event);
  }
  Result<std::optional<encoder::AccessUnit>> take_output() override {
    // Output is handed out at most once per accepted input; beyond that the result is an empty
    // optional, not an error.
    if (ready_ == 0) return std::optional<encoder::AccessUnit>();
    --ready_;
    return std::optional<encoder::AccessUnit>(encoder::AccessUnit{script_.unit, true, 0});
  }
  std::vector<std::uint8_t> sequence_header() override { return script_.header; }
  bool has_codec_settings() const override { return false; }
  void set_bitrate(std::uint32_t) override {}
  void force_keyframe() override {}
  void end_of_stream() override {}
  void shutdown() override {}

 private:
  // Held by reference, so changes a test makes to the script also reach the encoder, and the port
  // that owns script and clock must outlive it.
  Script& script_;
  test::FakeClock& clock_;
  std::string name_ = "Scripted";
  std::deque<encoder::Event> events_;
  std::size_t ready_ = 0;
};

struct Fake444 final : Test444Port {
  bool device = true;
  // Formats for which a texture can be made; any other yields a null pointer.
  std::set<encoder::InputFormat> textures{encoder::InputFormat::Ayuv, encoder::InputFormat::Argb32};
  std::set<std::uint32_t> profiles{1, 6};  // the encoder takes these
  Script script;
  test::FakeClock clock;
  // Every configuration asked for, in order, including those that were refused.
  std::vector<encoder::Config> builds;

  bool open_device() override { return device; }
  std::unique_ptr<encoder::InputPicture> make_texture(encoder::InputFormat format, std::uint32_t width,
                                                      std::uint32_t height) override {
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 144u);
    if (!textures.count(format)) return nullptr;
    return std::make_unique<Picture>();
  }
  Result<std::shared_ptr<encoder::Encoder>> build_encoder(const encoder::Config& config) override {
    // Recorded before the profile is checked, so a test can look at the settings of a refused
    // build.
    builds.push_back(config);
    if (!profiles.count(config.profile)) return fail(NONE);
    // Each build gets a new encoder with its own event queue, yet all of them write to the same
    // script, so submitted runs on across builds.
    return std::shared_ptr<encoder::Encoder>(std::make_shared<ScriptedEncoder>(script, clock));
  }
};

// Records what the player's probes were asked.
struct Probes {
  std::vector<std::vector<std::uint8_t>> units;
  // The two probes answer differently, true and false, so the report lines show which answer went
  // where. Both the lambda and the recorded units belong to this object, which must outlive the
  // probes it returns.
  FullColourProbes get() {
    return {[this](std::span<const std::vector<std::uint8_t>> u) {
              // Replaces the earlier contents, so units holds what the latest call was given.
              units.assign(u.begin(), u.end());
              return true;
            },
            [] { return false; }};
  }
};

// Contains an SPS, which IDR below does not, so a stream made of IDR units can name its profile
// only with this header in front.
const auto X265_444 = test::hex(
    "0000000140010c01ffff0408000003009e0800000300003c959809000000014201010408000003009e0800000300003c"
    "9001010122cb2b349265780b4040000003004000000f02000000014401c172860c4624");
const auto IDR = test::hex("000000012601af");

TEST(Test444, WithoutAyuvTexturesOrEncodersEachInputSaysSo) {
  Fake444 port;
  port.textures = {encoder::InputFormat::Argb32};
  port.profiles = {};
  Probes probes;
  Lines lines;
  test444(port, probes.get(), port.clock, into(lines));
  // A texture that cannot be made ends its input before any encoder is tried, hence no profile
  // lines under AYUV.
  EXPECT_EQ(lines, (Lines{"--- input AYUV\n", "cannot make a AYUV texture\n", "--- input RGB\n",
                          "profile 6: refused (no hardware encoder found for this codec)\n",
                          "profile 1: refused (no hardware encoder found for this codec)\n"}));
  // Both builds belong to the RGB input, one for each profile, with 6 tried before 1.
  ASSERT_EQ(port.builds.size(), 2u);
  const auto& c = port.builds[0];
  EXPECT_EQ(std::tuple(c.width, c.height, c.fps, c.kbps, c.vendor, c.hevc, c.input, c.profile),
            std::tuple(256u, 144u, 60u, 2000u, 0x10DEu, true, encoder::InputFormat::Argb32, 6u));

  // Without a device the report is this single line and no input is tried.
  port.device = false;
  lines.clear();
  test444(port, probes.get(), port.clock, into(lines));
  EXPECT_EQ(lines, (Lines{"no device\n"}));
}

TEST(Test444, ParameterSetsOnlyInTheMediaTypeStillGiveTheSps) {
  test::TempDir dir;
  const std::string dump = dir.utf8() + "/first.hevc";
  // Names the file that receives the first unit; the test reads it back below.
  test::EnvGuard env("ZEPA_DUMP444", dump);
  Fake444 port;
  port.profiles = {1};  // profile 6 refused: the lines of profile 1 follow
  Probes probes;
  Lines lines;
  test444(port, probes.get(), port.clock, into(lines));
  EXPECT_EQ(lines[1], "profile 6: refused (no hardware encoder found for this codec)\n");

  port.profiles = {1, 6};
  port.script.unit = IDR;
  port.script.header = X265_444;
  // Drops the times of the first call, so the list checked at the end holds four runs of four
  // inputs. Each run starts again at 0, and its step is 1,000,000 / 60 cut to 16,666 µs, which
  // puts the fourth input at 49,998 and not 50,000.
  port.script.submitted.clear();
  lines.clear();
  test444(port, probes.get(), port.clock, into(lines));
  const std::string says = "stream says profile_idc 4 (range extensions), chroma 4:4:4";
  // The two full colour lines come once, after profile 6 on the AYUV input; neither profile 1 nor
  // the RGB input repeats them.
  EXPECT_EQ(lines, (Lines{"--- input AYUV\n", "profile 6: " + says + "\n", "full colour on this device: true\n",
                          "full colour from the built-in sample: false\n", "profile 1: " + says + "\n",
                          "--- input RGB\n", "profile 6: " + says + "\n", "profile 1: " + says + "\n"}));
  // Four units, the first with the header in front; the dump holds that one.
  std::vector<std::uint8_t> first = X265_444;
  first.insert(first.end(), IDR.begin(), IDR.end());
  // The player's probe receives the units of a whole run, and just the first of them has the
  // header in front.
  ASSERT_EQ(probes.units.size(), 4u);
  EXPECT_EQ(probes.units[0], first);
  EXPECT_EQ(probes.units[3], IDR);
  const auto written = os::read_file(dump);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::vector<std::uint8_t>(written->begin(), written->end()), first);
  // The run stopped after its fourth unit: four inputs, at 16 666 µs steps.
  EXPECT_EQ(port.script.submitted, (std::vector<std::uint64_t>{0, 16'666, 33'332, 49'998, 0, 16'666, 33'332, 49'998,
                                                               0, 16'666, 33'332, 49'998, 0, 16'666, 33'332, 49'998}));
}

TEST(Test444, AnEncoderThatRaisesNoEventEndsEachRunAtFiveSeconds) {
  Fake444 port;
  port.script.silent = true;
  Probes probes;
  Lines lines;
  const auto start = port.clock.now();
  test444(port, probes.get(), port.clock, into(lines));
  // Four runs of exactly five seconds each: a wait that went past the limit would make the sum
  // larger than 20.
  EXPECT_EQ(port.clock.now() - start, std::chrono::seconds(20));  // two inputs, two profiles
  EXPECT_EQ(lines, (Lines{"--- input AYUV\n", "profile 6: no SPS in 0 bytes\n", "profile 1: no SPS in 0 bytes\n",
                          "--- input RGB\n", "profile 6: no SPS in 0 bytes\n", "profile 1: no SPS in 0 bytes\n"}));
  // With no output there is nothing to show the player, so the full colour lines are absent as
  // well.
  EXPECT_TRUE(probes.units.empty());
}

TEST(Test444, FailuresEndOnlyTheirRun) {
  // Each case breaks one step of the run, and want is the line that reports it, with the encoder's
  // own message in it.
  struct Case {
    const char* name;
    bool refuse_input, event_fails;
    const char* want;
  };
  const Case cases[] = {
      {"input refused", true, false, "profile 6: input refused (the sample was refused)\n"},
      {"no event", false, true, "profile 6: the event queue broke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake444 port;
    port.textures = {encoder::InputFormat::Ayuv};
    port.script.refuse_input = c.refuse_input, port.script.event_fails = c.event_fails;
    Probes probes;
    Lines lines;
    test444(port, probes.get(), port.clock, into(lines));
    // Seven lines are the AYUV heading, two for each of the two profiles, the RGB heading and its
    // texture failure: 1 + 2 × 2 + 1 + 1.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], c.want);
    // The error does not replace the summary: the run stops, and the bytes collected so far, here
    // none, are still described. Profile 1 and the RGB input then follow as usual.
    EXPECT_EQ(lines[2], "profile 6: no SPS in 0 bytes\n");
    EXPECT_EQ(lines[6], "cannot make a RGB texture\n");
  }
}

}  // namespace
}  // namespace zepa::host::diag
