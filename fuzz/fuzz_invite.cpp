// Invite texts: a normalized or found code is 26 code characters (it need not normalize to
// itself: one that begins with "ZEPA" loses those letters again); a parsed link keeps its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/invite.hpp"

namespace {

bool code_characters(const std::string& code) {
  return code.size() == 26 && code.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::link;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto code = normalize_code(text)) {
    if (!code_characters(*code)) std::abort();
    (void)code_room(*code);
  }
  if (const auto found = find_code(text)) {
    if (!code_characters(*found)) std::abort();
  }
  if (const auto invite = parse(text, "relay.test:1")) {
    if (!invite->relay && !invite->host) std::abort();
    if (invite->k.empty() && !invite->c) std::abort();
    if (invite->host && invite->host->size() > 119) std::abort();
    if (invite->relay && (invite->relay->server.empty() || invite->relay->server.size() > 119)) std::abort();
  }
  return 0;
}
