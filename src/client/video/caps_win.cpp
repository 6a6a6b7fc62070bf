#include "client/video/caps.hpp"

#include "os/win.hpp"

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

namespace zepa::client {

void init_com() { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

bool hevc_decodes() {
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) return false;
  MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_HEVC};
  IMFActivate** list = nullptr;
  UINT32 count = 0;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER, &input,
                       nullptr, &list, &count))) {
    return false;
  }
  // Only a probe: the decoder made here is released at once.
  bool found = false;
  for (UINT32 i = 0; i < count; ++i) {
    if (!found) {
      IMFTransform* transform = nullptr;
      if (SUCCEEDED(list[i]->ActivateObject(IID_PPV_ARGS(&transform)))) {
        found = true;
        transform->Release();
        list[i]->ShutdownObject();
      }
    }
    list[i]->Release();
  }
  CoTaskMemFree(list);
  return found;
}

bool full_chroma_decodes() { return false; }

}  // namespace zepa::client
