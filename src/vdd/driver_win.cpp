// The virtual display driver's device through SetupAPI and overlapped DeviceIoControl.
#include "vdd/vdd.hpp"

#include "os/win.hpp"

#include <setupapi.h>

#include <vector>

namespace zepa::vdd {
namespace {

constexpr DWORD ANSWER_WITHIN_MS = 5000;
// Normal, write-through, no buffering, overlapped.
constexpr DWORD DEVICE_ATTRIBUTES = 0xE0000080;
static_assert(DEVICE_ATTRIBUTES ==
              (FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED));
// cbSize must give the size of the structure's fixed part, not of the buffer behind it. That is 8
// in a 64-bit build; a build with another packing stops here.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

class WinDevice final : public Device {
 public:
  explicit WinDevice(HANDLE handle) : handle_(handle) {}
  ~WinDevice() override { CloseHandle(handle_); }
  WinDevice(const WinDevice&) = delete;
  WinDevice& operator=(const WinDevice&) = delete;

  std::optional<std::uint32_t> request(std::uint32_t code, const Request& input) override {
    Request in = input;
    std::uint32_t out = 0;
    // A manual-reset event of its own per call lets several threads wait on the one handle without
    // taking another request's completion for theirs.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return std::nullopt;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD done = 0;
    bool completed = false;
    if (DeviceIoControl(handle_, code, in.data(), static_cast<DWORD>(in.size()), &out, sizeof(out), &done,
                        &overlapped)) {
      completed = true;
    } else if (GetLastError() == ERROR_IO_PENDING) {
      // WAIT_TIMEOUT means the request is still running; another error here means it has already
      // ended, so there is nothing to cancel.
      completed = GetOverlappedResultEx(handle_, &overlapped, &done, ANSWER_WITHIN_MS, FALSE) != 0;
      if (!completed && GetLastError() == WAIT_TIMEOUT) {
        // The buffers and the event are about to go: the request must end before they do.
        CancelIoEx(handle_, &overlapped);
        (void)GetOverlappedResult(handle_, &overlapped, &done, TRUE);
      }
    }
    CloseHandle(event);
    // A request that finishes between the timeout and the cancel still counts as unanswered,
    // because completed is not set again.
    if (!completed) return std::nullopt;
    return out;
  }

 private:
  HANDLE handle_;
};

class WinDriver final : public Driver {
 public:
  std::optional<Handle> open() override {
    GUID guid{INTERFACE_CLASS.data1, INTERFACE_CLASS.data2, INTERFACE_CLASS.data3, {}};
    std::copy(std::begin(INTERFACE_CLASS.data4), std::end(INTERFACE_CLASS.data4), guid.Data4);
    const HDEVINFO info = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<Handle> found;
    for (DWORD number = 0; !found; ++number) {
      SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof(data);
      if (!SetupDiEnumDeviceInterfaces(info, nullptr, &guid, number, &data)) break;
      DWORD needed = 0;
      // This first call is meant to fail: it only fills in needed, the bytes that the structure
      // and its path take.
      SetupDiGetDeviceInterfaceDetailW(info, &data, nullptr, 0, &needed, nullptr);
      // Room beyond the asked size, so the size field always fits.
      std::vector<std::uint64_t> buffer((needed + 8 + 7) / 8);
      // The 64-bit elements keep the structure aligned. With needed = 100 there are 14 of them,
      // 112 bytes, enough for the 108 passed below; with needed = 0 there is one, just large
      // enough for the fixed part.
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      // An interface whose path cannot be read, or that does not open below, is passed over and
      // the loop tries the next number.
      if (!SetupDiGetDeviceInterfaceDetailW(info, &data, detail, needed + 8, nullptr, nullptr)) continue;
      const HANDLE device = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, DEVICE_ATTRIBUTES,
                                        nullptr);
      if (device != INVALID_HANDLE_VALUE) found = std::make_shared<WinDevice>(device);
    }
    SetupDiDestroyDeviceInfoList(info);
    return found;
  }
};

}  // namespace

Driver& system_driver() {
  static WinDriver driver;
  return driver;
}

}  // namespace zepa::vdd
