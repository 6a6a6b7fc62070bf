// Access units from outside: the parameter-set probe, the SPS reader and the stand-in
// decoder's check take any bytes and never read past them; what passes the check is
// self-consistent.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/diagnostics/sps.hpp"
#include "host/video/shards.hpp"
#include "sim/sim_unit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::host;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto sps = diag::read_sps(bytes);
  if (sps && (size <= 4 || !diag::find_sps(bytes))) std::abort();
  if (sps && sps->profile_idc > 31) std::abort();
  if (diag::describe_sps(bytes).empty()) std::abort();
  for (const bool hevc : {false, true}) {
    const bool sets = stream::has_parameter_sets(bytes, hevc);
    if (sets && size < 4) std::abort();
    if (sets != stream::has_parameter_sets(bytes.first(std::min<std::size_t>(size, 96)), hevc)) std::abort();
    const auto info = sim::check_unit(bytes, hevc);
    if (!info) continue;
    if (info->keyframe && !info->parameter_sets) std::abort();
    if (info->hevc != hevc) std::abort();
  }
  return 0;
}
