// The scripts of the native stand-ins: blank-separated key=number words, as in
// ZEPA_SIM_SOUND="rate=44100 channels=6". Words without "=" or a number are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zepa::os {

std::map<std::string, std::uint64_t, std::less<>> sim_words(std::string_view words);

}  // namespace zepa::os
