/*
 * Answers the decoder questions from an environment variable, read anew at each call; no decoder
 * is made or asked.
 */
#include "client/video/caps.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "os/env.hpp"

namespace zepa::client {
namespace {
bool listed(std::string_view word) {
  const auto list = os::get_env("ZEPA_SIM_DECODE");
  if (!list) return true;
  // The words are views into `list`, which must outlive the search.
  const std::vector<std::string_view> words = text::split(*list, ',');
  return std::find(words.begin(), words.end(), word) != words.end();
}
}  // namespace

void init_com() {}

bool hevc_decodes() { return listed("hevc"); }
bool full_chroma_decodes() { return listed("444"); }

}  // namespace zepa::client
