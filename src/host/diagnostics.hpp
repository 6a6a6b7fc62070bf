// Encoder diagnostics commands. Both print their own report and always succeed once built.
#pragma once

#include "core/result.hpp"

namespace zepa::host {

Status probe_codecs();
Status test444();

}  // namespace zepa::host
