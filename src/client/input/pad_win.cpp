// XInput, loaded at run time: xinput1_4.dll where the system has it, else xinput9_1_0.dll.
// Without either, every slot reads as disconnected.
#include "client/input/pad.hpp"

#include "os/win.hpp"

#include <xinput.h>

namespace zepa::client {
namespace {

using GetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using SetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

template <class Function>
Function find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class XInputPads final : public PadSource {
 public:
  XInputPads() {
    // Only from the system folder, never from beside the program or the working folder.
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
      const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (!module) continue;
      get_state_ = find<GetStateFunction>(module, "XInputGetState");
      set_state_ = find<SetStateFunction>(module, "XInputSetState");
      if (get_state_) break;
    }
  }

  std::optional<PadReading> read(std::uint32_t slot) override {
    XINPUT_STATE state{};
    if (!get_state_ || get_state_(slot, &state) != ERROR_SUCCESS) return std::nullopt;
    const XINPUT_GAMEPAD& pad = state.Gamepad;
    return PadReading{state.dwPacketNumber, pad.wButtons, pad.bLeftTrigger, pad.bRightTrigger,
                      pad.sThumbLX, pad.sThumbLY, pad.sThumbRX, pad.sThumbRY};
  }

  void set_motors(std::uint32_t slot, std::uint16_t large, std::uint16_t small) override {
    XINPUT_VIBRATION vibration{large, small};
    if (set_state_) set_state_(slot, &vibration);
  }

 private:
  GetStateFunction get_state_ = nullptr;
  SetStateFunction set_state_ = nullptr;
};

}  // namespace

PadSource& system_pads() {
  static XInputPads pads;
  return pads;
}

}  // namespace zepa::client
