#include "client/video/caps.hpp"

#include <string>
#include <string_view>

#include "os/env.hpp"

namespace zepa::client {
namespace {
bool listed(std::string_view word) {
  const auto list = os::get_env("ZEPA_SIM_DECODE");
  if (!list) return true;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}
}  // namespace

void init_com() {}

bool hevc_decodes() { return listed("hevc"); }
bool full_chroma_decodes() { return listed("444"); }

}  // namespace zepa::client
