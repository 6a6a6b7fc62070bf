/*
 * Writes two text reports on what the video hardware can encode and decode. probe_codecs asks its
 * port for the encoders, the inputs they offer for each profile and the decoder's output formats.
 * test444 runs one unchanging picture through a small HEVC encoder for each pairing of input and
 * profile, then describes the sequence header of the resulting stream, since an encoder may accept
 * a setting and code something else. Most failures become a line of the report, and the work goes
 * on with the next item.
 */
#include "host/diagnostics/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "d3d/formats.hpp"
#include "host/diagnostics/sps.hpp"
#include "os/env.hpp"
#include "os/file.hpp"

namespace zepa::host::diag {
namespace {

using namespace std::chrono_literals;

struct CodecRow {
  std::string_view label;
  bool hevc;
  std::vector<std::uint32_t> profiles;
};

struct DecoderFormat {
  std::uint32_t dxgi;
  std::string_view label;
};

constexpr std::array<DecoderFormat, 5> DECODER_FORMATS{{
    {d3d::FORMAT_NV12, "NV12 (4:2:0)"},
    {d3d::FORMAT_P010, "P010 (4:2:0 10-bit)"},
    {d3d::FORMAT_YUY2, "YUY2 (4:2:2)"},
    {d3d::FORMAT_AYUV, "AYUV (4:4:4)"},
    {d3d::FORMAT_Y410, "Y410 (4:4:4 10-bit)"},
}};

struct Input444 {
  std::string_view name;
  encoder::InputFormat format;
};

constexpr std::array<Input444, 2> INPUTS_444{{{"AYUV", encoder::InputFormat::Ayuv}, {"RGB", encoder::InputFormat::Argb32}}};
constexpr std::array<std::uint32_t, 2> PROFILES_444{encoder::PROFILE_HEVC_MAIN_444, encoder::PROFILE_HEVC_MAIN};

constexpr std::uint32_t TEST_WIDTH = 256, TEST_HEIGHT = 144, TEST_FPS = 60, TEST_KBPS = 2000;
constexpr auto RUN_LIMIT = 5s;
// There is room for more inputs than outputs because an encoder may hold several pictures back
// before it gives the first unit.
constexpr std::size_t MOST_INPUTS = 8, MOST_OUTPUTS = 4;
// One frame at TEST_FPS: 1,000,000 / 60 microseconds, cut to a whole number. The third picture is
// thus stamped 33,332.
constexpr std::uint64_t FRAME_US = 16'666;

void probe_row(CodecsPort& port, const CodecRow& row, const Print& print) {
  auto found = port.find_encoder(row.hevc);
  if (!found) {
    print(fmt::format("encoder {}: none ({})\n", row.label, found.error().message));
    return;
  }
  print(fmt::format("encoder {}: {}\n", row.label, found->name));
  for (const std::uint32_t profile : row.profiles) {
    const auto inputs = found->probe->inputs(profile);
    // A refused profile leaves no line, so the report shows accepted ones only.
    if (!inputs) continue;
    std::vector<std::string> entries;
    for (const std::uint32_t subtype : *inputs) entries.push_back(fourcc_entry(subtype));
    print(fmt::format("  profile {}: inputs {}\n", profile, fmt::join(entries, ", ")));
  }
}

struct Run {
  std::vector<std::vector<std::uint8_t>> units;
};

// One bounded encoder run; a failure ends it with its line.
Run encode(encoder::Encoder& encoder, const encoder::InputPicture& picture, std::uint32_t profile,
           const os::Clock& clock, const Print& print) {
  Run run;
  const auto deadline = clock.now() + RUN_LIMIT;
  std::size_t submitted = 0;
  // Ends on enough units, on the time limit or on an error. Reaching MOST_INPUTS does not end it:
  // further requests for input are passed over while it waits for the remaining output.
  while (run.units.size() < MOST_OUTPUTS) {
    // Rounded up so that a rest of 0.4 ms still waits 1 ms; rounded down it would become 0 and end
    // the run early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now());
    if (left <= 0ms) break;
    auto event = encoder.wait_event(left);
    if (!event) {
      print(fmt::format("profile {}: {}\n", profile, event.error().message));
      break;
    }
    // No event came within the wait, so the loop goes back to check the deadline.
    if (!*event) continue;
    if (**event == encoder::Event::NeedInput && submitted < MOST_INPUTS) {
      // The count before the increment gives the time stamp, so the first picture is at 0.
      if (auto s = encoder.submit(picture, FRAME_US * submitted); !s) {
        print(fmt::format("profile {}: input refused ({})\n", profile, s.error().message));
        break;
      }
      ++submitted;
    } else if (**event == encoder::Event::HaveOutput) {
      // A failed or empty take adds no unit and prints nothing; the loop simply waits for the next
      // event.
      if (auto unit = encoder.take_output(); unit && *unit) run.units.push_back(std::move((*unit)->bytes));
    }
  }
  return run;
}

void report_profile(Test444Port& port, const Input444& input, const encoder::InputPicture& picture,
                    std::uint32_t profile, const FullColourProbes& probes, const os::Clock& clock,
                    const Print& print) {
  const encoder::Config config{TEST_WIDTH, TEST_HEIGHT, TEST_FPS, TEST_KBPS, encoder::VENDOR_NVIDIA, true, input.format, profile};
  auto built = port.build_encoder(config);
  if (!built) {
    print(fmt::format("profile {}: refused ({})\n", profile, built.error().message));
    return;
  }
  // `built` holds the shared pointer until the function returns, which keeps this reference valid.
  encoder::Encoder& encoder = **built;
  Run run = encode(encoder, picture, profile, clock, print);
  std::vector<std::uint8_t> first;
  if (!run.units.empty()) {
    first = run.units.front();
    // An encoder may hand out its sequence header apart from the stream. It is put in front when
    // the first unit has none, because both describe_sps and a decoder starting here need it.
    if (!find_sps(first)) {
      auto header = encoder.sequence_header();
      first.insert(first.begin(), header.begin(), header.end());
    }
  }
  print(fmt::format("profile {}: {}\n", profile, describe_sps(first)));
  // Only AYUV input with the 4:4:4 profile goes on, so the decoder probes run at most once in a
  // report, and never without a coded unit.
  if (input.format != encoder::InputFormat::Ayuv || profile != encoder::PROFILE_HEVC_MAIN_444 || run.units.empty()) {
    return;
  }
  // The decoder must get the unit with its header. `first` is moved from here, so the dump below
  // reads the bytes from the run instead.
  run.units.front() = std::move(first);
  // When the variable is set, its value is the path of a file that receives the first unit only. A
  // failed write does not change the report.
  if (const auto dump = os::get_env("ZEPA_DUMP444")) {
    const auto& bytes = run.units.front();
    (void)os::write_file_atomic(*dump, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  print(fmt::format("full colour on this device: {}\n", probes.decodes(run.units)));
  print(fmt::format("full colour from the built-in sample: {}\n", probes.built_in_sample()));
}

}  // namespace

std::string fourcc_entry(std::uint32_t value) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // Takes the lowest byte first: 0x3231564E gives 4E, 56, 31, 32 and so "NV12". One unprintable
    // byte turns the whole value to hexadecimal: 21 starts with 0x15 and becomes "00000015".
    // Blanks pass the test, and the trim below removes those that pad a short code.
    const auto c = static_cast<char>(value >> (8 * i) & 0xFF);
    if (c < 0x20 || c > 0x7E) return fmt::format("{:08x}", value);
    text += c;
  }
  return std::string(text::trim(text));
}

void probe_codecs(CodecsPort& port, const Print& print) {
  const CodecRow rows[] = {
      {"H.264", false, {66, 77, 100, 110, 122, 244}},
      {"HEVC", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const auto& row : rows) probe_row(port, row, print);

  std::vector<std::uint32_t> formats;
  for (const auto& f : DECODER_FORMATS) formats.push_back(f.dxgi);
  const auto outputs = port.decoder_outputs(formats);
  if (!outputs) return;
  std::vector<std::string_view> labels;
  for (const std::uint32_t format : *outputs) {
    const auto known = std::find_if(DECODER_FORMATS.begin(), DECODER_FORMATS.end(),
                                    [&](const DecoderFormat& f) { return f.dxgi == format; });
    if (known == DECODER_FORMATS.end()) continue;
    // The port may name a format once per decoder profile; each label is kept once, in the order
    // first found.
    if (std::find(labels.begin(), labels.end(), known->label) == labels.end()) labels.push_back(known->label);
  }
  print(fmt::format("decoder (this GPU) outputs: {}\n", fmt::join(labels, ", ")));
}

void test444(Test444Port& port, const FullColourProbes& probes, const os::Clock& clock, const Print& print) {
  if (!port.open_device()) {
    print("no device\n");
    return;
  }
  for (const auto& input : INPUTS_444) {
    print(fmt::format("--- input {}\n", input.name));
    // One picture serves both profiles, as only the input format decides its layout.
    const auto picture = port.make_texture(input.format, TEST_WIDTH, TEST_HEIGHT);
    if (!picture) {
      print(fmt::format("cannot make a {} texture\n", input.name));
      // The other input format is still tried.
      continue;
    }
    for (const std::uint32_t profile : PROFILES_444) report_profile(port, input, *picture, profile, probes, clock, print);
  }
}

}  // namespace zepa::host::diag
