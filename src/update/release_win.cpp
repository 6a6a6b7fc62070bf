#include "update/release.hpp"

namespace zepa::update {

// Nothing outside the program may choose what a release is checked against.
std::string_view release_key() { return RELEASE_KEY; }
std::string_view release_label() { return RELEASE_LABEL; }

}  // namespace zepa::update
