// What this PC's video decoder can show, asked before the Hello.
#pragma once

namespace zepa::client {

// COM for this thread (multithreaded), which the decoder probes and the window need; a failure
// is ignored. Nothing natively.
void init_com();

// Whether an HEVC decoder can be made (Media Foundation is started first).
bool hevc_decodes();
// Whether the HEVC decoder hands out full-colour 4:4:4 pictures.
bool full_chroma_decodes();

// The native stand-in decodes what ZEPA_SIM_DECODE lists, comma-separated words "hevc" and
// "444" (unset: both; "h264" alone: neither, H.264 always decodes). On Windows the answers are
// those of find_hevc_decoder and full_chroma_supported (probe.hpp).

}  // namespace zepa::client
