#include "client/video/caps.hpp"

#include "client/video/mf_win.hpp"
#include "client/video/probe.hpp"

namespace zepa::client {

void init_com() { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

bool hevc_decodes() {
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) return false;
  // Only a probe: the decoder made here is released at once.
  return video::find_hevc_decoder().has_value();
}

bool full_chroma_decodes() { return video::full_chroma_supported(); }

}  // namespace zepa::client
