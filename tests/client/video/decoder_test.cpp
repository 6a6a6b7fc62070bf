/*
 * Tests the decode loop, the view cache, the choice of output format and the stream probe against
 * scripted objects, so the order of calls can be checked without a real decoder. Fixture is both
 * the maker and the sink of its loop: the loop gets a FakeDecoder from it, feeds that decoder and
 * hands the pictures back to the fixture. Fixture and decoder write to one shared log, which the
 * tests compare or count. The probe tests drive a FakeDecoder directly, with a log of their own.
 */
#include "client/video/decoder.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/video/probe.hpp"

namespace zepa::client::video {
namespace {

using Log = std::vector<std::string>;
using Step = Output::Step;

// A decoder that refuses a set number of inputs, then plays its scripted outputs once per
// output call (NeedMoreInput when the script runs out), and logs what it is asked.
class FakeDecoder final : public Transform {
 public:
  FakeDecoder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  ~FakeDecoder() override { log_.push_back("destroy " + name_); }

  Result<bool> feed(std::span<const std::uint8_t>, std::int64_t time) override {
    // Logged before the refusal check, so the log counts attempts, not accepted units.
    log_.push_back("feed " + name_ + " " + std::to_string(time));
    if (refusals > 0) {
      --refusals;
      return false;
    }
    return true;
  }
  Result<Output> output() override {
    // A NeedMoreInput placed inside the script ends one drain early and leaves the later entries
    // for the next.
    if (script.empty()) return Output{Step::NeedMoreInput, {}};
    Output out = script.front();
    script.pop_front();
    return out;
  }
  std::vector<std::uint32_t> output_subtypes() override { return offered; }
  Status pick_output_type() override {
    log_.push_back("pick " + name_);
    return ok();
  }
  void end_stream() override {
    log_.push_back("end " + name_);
    // Moves the held-back outputs into the script, so they can only come out once the stream has
    // ended.
    for (const Output& out : at_end) script.push_back(out);
  }

  int refusals = 0;
  std::deque<Output> script;
  std::vector<Output> at_end;
  std::vector<std::uint32_t> offered{SUBTYPE_NV12};

 private:
  std::string name_;
  Log& log_;
};

Output picture(std::uintptr_t texture, std::uint32_t format = FORMAT_NV12) {
  return Output{Step::Picture, Picture{texture, 0, 64, 32, format, 0}};
}

Output change() { return Output{Step::StreamChange, {}}; }

class Fixture : public DecoderMaker, public PictureSink {
 public:
  Result<std::unique_ptr<Transform>> make(bool hevc) override {
    const std::string name = hevc ? "hevc" : "h264";
    log.push_back("make " + name);
    if (fail_makes > 0) {
      --fail_makes;
      return fail("no decoder");
    }
    auto decoder = std::make_unique<FakeDecoder>(name, log);
    // Not owned: the pointer is good only until the loop replaces or destroys this decoder.
    last = decoder.get();
    if (prepare) prepare(*decoder);
    return std::unique_ptr<Transform>(std::move(decoder));
  }
  void release_views() override { log.push_back("release"); }
  Status show(const Picture& p) override {
    log.push_back("show " + std::to_string(p.texture));
    return ok();
  }

  // Must stay declared before loop. Members are destroyed in reverse order, and the loop's decoder
  // still writes its "destroy" entry here.
  Log log;
  int fail_makes = 0;
  FakeDecoder* last = nullptr;
  std::function<void(FakeDecoder&)> prepare;
  DecodeLoop loop{*this, *this};
};

// FakeDecoder never looks at these bytes; only the time and the codec flag matter to the loop
// tests.
const std::vector<std::uint8_t> UNIT{0, 0, 0, 1, 9};

TEST(DecodeLoop, DrainsAndFeedsAgainAtMostFourTimes) {
  for (const int refusals : {0, 4, 5}) {
    SCOPED_TRACE(refusals);
    Fixture f;
    f.prepare = [&](FakeDecoder& d) {
      d.refusals = refusals;
      for (int i = 0; i < 6; ++i) d.script.push_back(picture(100 + i));
      // Puts a NeedMoreInput after each picture (positions 1, 3, 5 and so on), so that one drain
      // yields exactly one picture.
      for (int i = 0; i < 6; ++i) d.script.insert(d.script.begin() + 2 * i + 1, Output{Step::NeedMoreInput, {}});
    };
    auto presented = f.loop.decode(UNIT, 7, false);
    // The first feed and its four repeats are all refused, so the loop gives up and returns the
    // refusal as an error.
    if (refusals == 5) {
      ASSERT_FALSE(presented);
      EXPECT_EQ(presented.error().code, MF_NOT_ACCEPTING);
    } else {
      ASSERT_TRUE(presented) << presented.error().message;
      // One picture per drain: one after each refusal and one at the end.
      EXPECT_EQ(*presented, static_cast<std::uint32_t>(refusals + 1));
    }
    // The time 7 reaches the decoder as 70: the loop multiplies it by ten, which turns
    // microseconds into Media Foundation's 100 ns units.
    const auto feeds = std::count(f.log.begin(), f.log.end(), "feed h264 70");
    EXPECT_EQ(feeds, std::min(refusals, 5) + (refusals == 5 ? 0 : 1));
  }
}

TEST(DecodeLoop, ACodecChangeReleasesTheOldViewsBeforeTheNewDecoderDecodes) {
  Fixture f;
  f.prepare = [](FakeDecoder& d) { d.script = {picture(1)}; };
  ASSERT_TRUE(f.loop.decode(UNIT, 1, false));
  f.log.clear();
  ASSERT_TRUE(f.loop.decode(UNIT, 2, true));
  // The old decoder is destroyed only after the new one has been made, so a failed make can leave
  // it in place.
  EXPECT_EQ(f.log, (Log{"release", "make hevc", "destroy h264", "feed hevc 20", "show 1"}));
  f.log.clear();
  ASSERT_TRUE(f.loop.decode(UNIT, 3, true));
  // Same codec, so nothing is made or released; the script is used up, so nothing is shown.
  EXPECT_EQ(f.log, (Log{"feed hevc 30"}));
}

TEST(DecodeLoop, AFailedNewDecoderKeepsTheOldOneAndTheNextUnitTriesAgain) {
  Fixture f;
  ASSERT_TRUE(f.loop.decode(UNIT, 1, false));
  f.fail_makes = 1;
  f.log.clear();
  auto failed = f.loop.decode(UNIT, 2, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no decoder");
  EXPECT_EQ(f.log, (Log{"release", "make hevc"}));  // the H.264 decoder lives on
  f.log.clear();
  ASSERT_TRUE(f.loop.decode(UNIT, 3, true));
  // The failed switch was not recorded as done, so the same codec flag goes through release and
  // make once more.
  EXPECT_EQ(f.log, (Log{"release", "make hevc", "destroy h264", "feed hevc 30"}));
  // Back to the old codec while its decoder was still recorded: a decoder for it again.
  f.log.clear();
  ASSERT_TRUE(f.loop.decode(UNIT, 4, false));
  EXPECT_EQ(f.log.at(1), "make h264");
}

TEST(DecodeLoop, AStreamChangePicksTheTypeAgainAndDropsTheViews) {
  Fixture f;
  f.prepare = [](FakeDecoder& d) { d.script = {change(), picture(5), picture(6)}; };
  auto presented = f.loop.decode(UNIT, 0, false);
  ASSERT_TRUE(presented);
  EXPECT_EQ(*presented, 2u);
  // The first release comes before any decoder exists; the second belongs to the stream change and
  // follows the new type, ahead of the next picture.
  EXPECT_EQ(f.log, (Log{"release", "make h264", "feed h264 0", "pick h264", "release", "show 5", "show 6"}));
}

TEST(DecodeLoop, ASeventeenthStreamChangeInOneCallIsAnError) {
  for (const int changes : {16, 17}) {
    SCOPED_TRACE(changes);
    Fixture f;
    f.prepare = [&](FakeDecoder& d) {
      for (int i = 0; i < changes; ++i) d.script.push_back(change());
      d.script.push_back(picture(9));
    };
    auto presented = f.loop.decode(UNIT, 0, false);
    EXPECT_EQ(presented.has_value(), changes == 16);
    // The count is 16 in both cases, because the seventeenth change fails before a type is picked
    // for it.
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "pick h264"), 16);
  }
  // The bound is per call: the next unit may follow changes again.
  Fixture f;
  f.prepare = [](FakeDecoder& d) {
    for (int i = 0; i < 12; ++i) d.script.push_back(change());
  };
  ASSERT_TRUE(f.loop.decode(UNIT, 0, false));
  // 12 and 12 make 24 changes, above the bound of 16 if it were carried over. The codec is the
  // same, so last still points to the loop's decoder.
  for (int i = 0; i < 12; ++i) f.last->script.push_back(change());
  EXPECT_TRUE(f.loop.decode(UNIT, 1, false));
}

TEST(ViewCache, EmptiesItselfAboveSixtyFourViews) {
  ViewCache<int> cache;
  int made = 0;
  const auto make = [&] { return Result<int>(++made); };
  // View n is made for texture n. The 65th still fits, because the size is tested before an insert
  // and 64 is not above the limit.
  for (std::uintptr_t texture = 1; texture <= 65; ++texture) ASSERT_TRUE(cache.find_or_make(texture, 0, make));
  EXPECT_EQ(cache.size(), 65u);
  auto again = cache.find_or_make(7, 0, make);
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 7);  // found, not made
  EXPECT_EQ(made, 65);
  auto other_slice = cache.find_or_make(7, 1, make);  // a new pair: the full cache is emptied
  ASSERT_TRUE(other_slice);
  EXPECT_EQ(**other_slice, 66);
  EXPECT_EQ(cache.size(), 1u);
  // The failed make must leave no entry behind, or a later lookup would find a view that does not
  // exist.
  auto refused = cache.find_or_make(8, 0, [] { return Result<int>(fail("no view")); });
  EXPECT_FALSE(refused);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(OutputTypes, NamesAndChoice) {
  EXPECT_EQ(format_name(SUBTYPE_NV12), "NV12");
  EXPECT_EQ(format_name(SUBTYPE_AYUV), "AYUV");
  // The letters are read from the low byte up: 0x50, 0x30, 0x31, 0x30 give P, 0, 1, 0.
  EXPECT_EQ(format_name(0x30313050), "P010");
  EXPECT_EQ(format_name(0x00000015), "00000015");  // an RGB subtype by number
  EXPECT_EQ(format_name(0x20203859), "20203859");  // blanks are not letters

  const std::uint32_t yv12 = 0x32315659, yuy2 = 0x32595559;
  struct Case {
    std::vector<std::uint32_t> offered;
    std::size_t chosen;
  } cases[] = {
      {{yv12, SUBTYPE_NV12, yuy2}, 1},
      {{yuy2, SUBTYPE_AYUV, SUBTYPE_NV12}, 1},
      {{yv12, yuy2}, 0},  // only other formats: the first offered
  };
  for (const Case& c : cases) {
    auto chosen = choose_output(c.offered);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, c.chosen);
  }
  auto none = choose_output({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the decoder offers no picture format");
  EXPECT_EQ(none.error().code, MF_INVALID_MEDIA_TYPE);
}

// The probe over the fake: its lines and what counts as a picture.
struct ProbeRun {
  Log log, lines;
  // Empty both after an error and when no picture came out; failed tells the two apart.
  std::optional<ProbePicture> result;
  bool failed = false;
};

ProbeRun probe(const std::function<void(FakeDecoder&)>& prepare, std::size_t units = 1) {
  // Declared before the decoder, whose destructor still writes to run.log.
  ProbeRun run;
  FakeDecoder decoder("hevc", run.log);
  prepare(decoder);
  const std::vector<std::vector<std::uint8_t>> stream(units, UNIT);
  auto got = probe_units(decoder, stream, [&](std::string_view line) { run.lines.emplace_back(line); });
  run.failed = !got;
  if (got) run.result = *got;
  return run;
}

TEST(Probe, ReportsThePictureFormatAndFollowsAtMostSixteenChanges) {
  const auto ayuv = probe([](FakeDecoder& d) {
    d.offered = {SUBTYPE_AYUV, SUBTYPE_NV12};
    d.script = {change(), picture(1, FORMAT_AYUV)};
  });
  ASSERT_TRUE(ayuv.result);
  EXPECT_EQ(ayuv.result->format, FORMAT_AYUV);
  EXPECT_EQ(ayuv.lines, (Log{"decoder after reading the stream offers: AYUV, NV12",
                             "decoded a picture: 64x32 texture format 100 (AYUV = 100, NV12 = 103)"}));

  const auto restless = probe([](FakeDecoder& d) {
    // Forty is more than the 32 changes the probe follows, so its own limit stops it and not an
    // empty script.
    for (int i = 0; i < 40; ++i) d.script.push_back(change());
  });
  EXPECT_FALSE(restless.failed);
  EXPECT_FALSE(restless.result);
  EXPECT_EQ(restless.lines.size(), 32u + 1);  // 16 per ask, after the unit and after the end
  EXPECT_EQ(restless.lines.back(), "no picture came out of 1 frames");
}

TEST(Probe, FindsAPictureHeldBackUntilTheEndOfTheStream) {
  const auto late = probe([](FakeDecoder& d) { d.at_end = {picture(1)}; }, 3);
  ASSERT_TRUE(late.result);
  EXPECT_EQ(late.result->format, FORMAT_NV12);
  // The step is 10,000,000 / 60 rounded down, 166666, and the third time is twice that, 333332,
  // not 333333.
  EXPECT_EQ(late.log, (Log{"feed hevc 0", "feed hevc 166666", "feed hevc 333332", "end hevc", "destroy hevc"}));

  // Unlike DecodeLoop, the probe does not drain and feed again: one refusal ends it at frame 0.
  const auto refused = probe([](FakeDecoder& d) { d.refusals = 1; }, 2);
  EXPECT_FALSE(refused.result);
  EXPECT_EQ(refused.lines, (Log{"decoder refused frame 0: the decoder does not accept more input"}));
}

}  // namespace
}  // namespace zepa::client::video
