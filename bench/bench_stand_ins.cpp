// What the native stand-ins cost per 1920 x 1080 frame: the synthetic screen drawing its next
// image, the CPU converter on the rows that image changed (and on a whole picture, as after
// the shared part moves), the stand-in encoder taking a converted picture and giving its
// access unit, each in 4:2:0 and 4:4:4, and the stand-in decoder's check of that unit. The
// native build's stream latency includes them, so they must stay small beside ZEPA's own
// path. Prints milliseconds per frame of each after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "client/video/video.hpp"
#include "d3d/colour.hpp"
#include "host/video/capture.hpp"
#include "host/video/sim_video.hpp"
#include "os/env.hpp"

namespace {

using namespace zepa;
using namespace zepa::host;

constexpr std::uint32_t WIDTH = 1920, HEIGHT = 1080, FPS = 60, KBPS = 20'000;

template <typename T>
T must(Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "bench_stand_ins: %s\n", result.error().message.c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// A 1080p screen that has a new image at every acquire, with its surfaces.
struct Screen {
  std::unique_ptr<stream::VideoPlatform> platform = must(stream::make_platform());
  std::unique_ptr<stream::Capture> capture;
  std::unique_ptr<stream::Surfaces> surfaces;

  explicit Screen(bool full444) {
    os::set_env("ZEPA_SIM_SCREENS", "1920x1080@0,0");
    os::set_env("ZEPA_SIM_SCREEN_FPS", "1000000");
    capture = must(platform->open_capture());
    stream::StreamParams params;
    params.width = WIDTH, params.height = HEIGHT, params.fps = FPS, params.kbps = KBPS;
    params.hevc = full444, params.full444 = full444;
    surfaces = must(platform->make_surfaces(*capture, params));
    surfaces->set_rects({0, 0, WIDTH, HEIGHT}, {0, 0, WIDTH, HEIGHT});
    grab();
  }
  void grab() {
    if (must(capture->acquire(*surfaces, std::chrono::milliseconds(4))) != stream::Grab::NewImage) std::exit(1);
  }
};

std::shared_ptr<encoder::Encoder> make_encoder() {
  return must(sim::build_encoder({WIDTH, HEIGHT, FPS, KBPS, 0, true}));
}

// One input to the encoder and its access unit back, as the event thread takes it.
std::vector<std::uint8_t> encode(encoder::Encoder& encoder, const encoder::InputPicture& input) {
  if (!encoder.submit(input, 0)) std::exit(1);
  for (;;) {
    const auto event = must(encoder.next_event());
    if (event != encoder::Event::HaveOutput) continue;
    if (auto unit = must(encoder.take_output())) return std::move(unit->bytes);
  }
}

void screen(benchmark::State& state) {
  Screen s(false);
  for (auto _ : state) s.grab();
}

// A frame of the stream: a new image, then the next ring entry converted where it changed.
void convert(benchmark::State& state, bool full444) {
  Screen s(full444);
  std::size_t entry = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.grab();
    state.ResumeTiming();
    if (!s.surfaces->convert(entry)) std::exit(1);
    entry = (entry + 1) % stream::RING_SIZE;
    benchmark::ClobberMemory();
  }
}

// A whole picture: the first frame, or one after the shared part of the screen moved.
void convert_whole(benchmark::State& state) {
  d3d::Picture screen = d3d::make_picture(d3d::PixelFormat::Bgra, WIDTH, HEIGHT);
  for (std::size_t i = 0; i < screen.bytes.size(); ++i) {
    screen.bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  }
  d3d::Picture out = d3d::make_picture(d3d::PixelFormat::Nv12, WIDTH, HEIGHT);
  for (auto _ : state) {
    d3d::convert(screen, {0, 0, WIDTH, HEIGHT}, out, {0, 0, WIDTH, HEIGHT});
    benchmark::ClobberMemory();
  }
}

void encoder_stand_in(benchmark::State& state, bool full444) {
  Screen s(full444);
  if (!s.surfaces->convert(0)) std::exit(1);
  const auto encoder = make_encoder();
  for (auto _ : state) benchmark::DoNotOptimize(encode(*encoder, s.surfaces->input(0)));
}

// P-frames of one stream, each following the one before, as the decoder sees them.
void decoder_check(benchmark::State& state) {
  Screen s(false);
  if (!s.surfaces->convert(0)) std::exit(1);
  const auto encoder = make_encoder();
  auto video = must(client::video::Video::create(0, WIDTH, HEIGHT, FPS, WIDTH, HEIGHT));
  std::vector<std::vector<std::uint8_t>> units;
  for (int i = 0; i < 256; ++i) units.push_back(encode(*encoder, s.surfaces->input(0)));
  if (!video->decode(units[0], 0, true)) std::exit(1);
  std::size_t next = 1;
  for (auto _ : state) {
    if (next == units.size()) {
      state.PauseTiming();
      for (auto& unit : units) unit = encode(*encoder, s.surfaces->input(0));
      next = 0;
      state.ResumeTiming();
    }
    if (!video->decode(units[next++], 0, true)) std::exit(1);
  }
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) ms[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("screen", screen)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("converter", convert, false)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("converter_444", convert, true)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("converter_whole", convert_whole)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("encoder", encoder_stand_in, false)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("encoder_444", encoder_stand_in, true)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::RegisterBenchmark("decoder_check", decoder_check)->Unit(benchmark::kNanosecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  auto& ms = recorder.ms;
  // A filter that leaves some out prints no summary.
  for (const char* name :
       {"screen", "converter", "converter_444", "converter_whole", "encoder", "encoder_444", "decoder_check"}) {
    if (!ms.contains(name)) return 0;
  }
  std::printf(
      "stand-ins per 1920x1080 frame: screen %.2f ms, converter %.2f ms (4:4:4 %.2f ms, a whole picture %.2f ms), "
      "encoder %.2f ms (4:4:4 %.2f ms), decoder check %.2f ms (goal: each under 2 ms)\n",
      ms["screen"], ms["converter"], ms["converter_444"], ms["converter_whole"], ms["encoder"], ms["encoder_444"],
      ms["decoder_check"]);
  return 0;
}
