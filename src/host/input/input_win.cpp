// SendInput for keyboard and mouse, and a client of the ViGEmBus driver for virtual Xbox 360
// wired pads: find the bus by its device interface, check its version, plug a target under
// the first free serial, wait until it is ready, submit reports, and keep one notification
// request pending on a thread of its own for the rumble.
#include "host/input/input.hpp"

#include "os/win.hpp"

#include <setupapi.h>

#include <thread>
#include <vector>

#include "host/input/vigem.hpp"
#include "os/error.hpp"

namespace zepa::host::input {
namespace {

// 40 bytes is the size of INPUT on 64-bit Windows, so a 32-bit build stops here.
static_assert(sizeof(INPUT) == 40);
// The sink copies our flags into the Windows structures unconverted, so each constant must equal
// its system counterpart.
static_assert(KEY_EXTENDED == KEYEVENTF_EXTENDEDKEY && KEY_UP == KEYEVENTF_KEYUP &&
              KEY_SCANCODE == KEYEVENTF_SCANCODE);
static_assert(MOUSE_MOVE == MOUSEEVENTF_MOVE && MOUSE_LEFT_DOWN == MOUSEEVENTF_LEFTDOWN &&
              MOUSE_LEFT_UP == MOUSEEVENTF_LEFTUP && MOUSE_RIGHT_DOWN == MOUSEEVENTF_RIGHTDOWN &&
              MOUSE_RIGHT_UP == MOUSEEVENTF_RIGHTUP && MOUSE_MIDDLE_DOWN == MOUSEEVENTF_MIDDLEDOWN &&
              MOUSE_MIDDLE_UP == MOUSEEVENTF_MIDDLEUP && MOUSE_X_DOWN == MOUSEEVENTF_XDOWN &&
              MOUSE_X_UP == MOUSEEVENTF_XUP && MOUSE_WHEEL == MOUSEEVENTF_WHEEL &&
              MOUSE_HWHEEL == MOUSEEVENTF_HWHEEL && MOUSE_VIRTUAL_DESK == MOUSEEVENTF_VIRTUALDESK &&
              MOUSE_ABSOLUTE == MOUSEEVENTF_ABSOLUTE && XBUTTON_1 == XBUTTON1 && XBUTTON_2 == XBUTTON2);

class SendInputSink final : public InputSink {
 public:
  // Asked afresh on each call, so a changed monitor layout applies from the next absolute event.
  Desktop desktop() const override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
  void send(const SystemInput& record) override {
    // Zeroed so that unused fields have a meaning: time 0 lets the system stamp the event itself.
    INPUT input{};
    if (record.type == SystemInput::Type::Keyboard) {
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = record.scan;
      input.ki.dwFlags = record.flags;
    } else {
      input.type = INPUT_MOUSE;
      input.mi.dx = record.dx;
      input.mi.dy = record.dy;
      input.mi.mouseData = record.mouse_data;
      input.mi.dwFlags = record.flags;
    }
    SendInput(1, &input, sizeof(INPUT));
  }
};

// Sole owner of a Windows handle. CreateFileW reports failure as INVALID_HANDLE_VALUE and
// CreateEventW as null; both are stored as null, so one test covers them.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    // Without this test a self-move would close the handle and lose it.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// Auto-reset and initially unset: a satisfied wait clears it, so one event serves one request
// after another.
Handle make_event() { return Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }

// Starts one request on the overlapped bus handle; false (with the system's code kept) when it
// failed at once.
bool start_request(HANDLE device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                   OVERLAPPED& overlapped) {
  DWORD done = 0;
  if (DeviceIoControl(device, code, in, in_size, out, out_size, &done, &overlapped)) return true;
  // A pending request is the normal case on an overlapped handle and counts as started.
  return GetLastError() == ERROR_IO_PENDING;
}

// One request to completion.
bool request(HANDLE device, HANDLE event, DWORD code, void* in, DWORD in_size, void* out = nullptr,
             DWORD out_size = 0) {
  // May live on the stack because the function does not return while the request is in flight.
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  if (!start_request(device, code, in, in_size, out, out_size, overlapped)) return false;
  DWORD done = 0;
  // Waits without a time limit, so a request the driver holds back blocks the calling thread.
  return GetOverlappedResult(device, &overlapped, &done, TRUE) != 0;
}

// Takes the bytes by value; the copy lives until the request has completed.
template <std::size_t N>
bool request(HANDLE device, HANDLE event, DWORD code, std::array<std::uint8_t, N> in) {
  return request(device, event, code, in.data(), static_cast<DWORD>(N));
}

// Tries each present bus interface and returns the first that opens and accepts the version check.
// The event is only borrowed for those checks.
Result<Handle> open_bus(HANDLE event) {
  GUID guid{vigem::BUS_INTERFACE.data1, vigem::BUS_INTERFACE.data2, vigem::BUS_INTERFACE.data3, {}};
  std::copy(std::begin(vigem::BUS_INTERFACE.data4), std::end(vigem::BUS_INTERFACE.data4), guid.Data4);
  const HDEVINFO info = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (info == INVALID_HANDLE_VALUE) return fail(os::last_error("the ViGEmBus device list is not available"));
  Handle bus;
  bool version_mismatch = false;
  for (DWORD index = 0; !bus; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(info, nullptr, &guid, index, &data)) break;
    DWORD needed = 0;
    // This call is expected to fail; it only fetches the size for the buffer.
    SetupDiGetDeviceInterfaceDetailW(info, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<std::uint8_t> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // Must be the size of the fixed structure, not of the buffer, or the call is refused.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(info, &data, detail, needed, nullptr, nullptr)) continue;
    // Overlapped mode lets a notification request stay pending while reports go out on the same
    // device.
    Handle device(CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH |
                                  FILE_FLAG_OVERLAPPED,
                              nullptr));
    if (!device) continue;
    if (request(device.get(), event, vigem::IOCTL_CHECK_VERSION, vigem::check_version_request())) {
      bus = std::move(device);
    } else {
      // Any failed version request counts as a mismatch, but the search goes on, as a later
      // interface may still match.
      version_mismatch = true;
    }
  }
  SetupDiDestroyDeviceInfoList(info);
  if (!bus) return fail(version_mismatch ? "the ViGEmBus driver version does not match" : "the ViGEmBus bus was not found");
  return bus;
}

// The pending notification request and what answers it, owned by the rumble thread.
struct RumbleWatch {
  Handle device;  // a duplicate of the pad's bus handle
  Handle done;    // completion of the request
  // Not owned: the pad closes it after joining the thread.
  HANDLE stop = nullptr;  // the pad's, set when it is unplugged
  std::uint32_t serial = 0;
  // Holds the request and then receives the reply. The system writes to it and to overlapped while
  // a request is pending, so the structure must not move or be freed until then; it is therefore
  // kept on the heap.
  std::array<std::uint8_t, 12> buffer{};
  OVERLAPPED overlapped{};

  // Call only with no request pending. The buffer is filled again each time because the last reply
  // overwrote it.
  bool issue() {
    buffer = vigem::notification_request(serial);
    overlapped = {};
    overlapped.hEvent = done.get();
    return start_request(device.get(), vigem::IOCTL_XUSB_REQUEST_NOTIFICATION, buffer.data(),
                         static_cast<DWORD>(buffer.size()), buffer.data(), static_cast<DWORD>(buffer.size()),
                         overlapped);
  }
};

// Body of the rumble thread: waits for a reply or the stop event, passes a reply on and issues the
// next request. It ends on stop or on the first request that fails.
void watch_rumble(std::unique_ptr<RumbleWatch> watch, RumbleHandler rumble) {
  for (;;) {
    const HANDLE events[2] = {watch->done.get(), watch->stop};
    const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    DWORD size = 0;
    if (which != WAIT_OBJECT_0) {
      // Cancelling only asks for an end; the wait after it makes sure the system has finished with
      // the buffer before watch is freed.
      CancelIoEx(watch->device.get(), &watch->overlapped);
      GetOverlappedResult(watch->device.get(), &watch->overlapped, &size, TRUE);
      return;
    }
    if (!GetOverlappedResult(watch->device.get(), &watch->overlapped, &size, FALSE)) return;
    // Only the bytes actually returned are parsed. The next request is issued after the handler
    // returns, so a slow handler delays later notifications.
    if (const auto note = vigem::parse_notification(std::span(watch->buffer).first(size), watch->serial))
      rumble(note->large_motor, note->small_motor);
    if (!watch->issue()) return;
  }
}

class ViGEmPad final : public VirtualPad {
 public:
  ViGEmPad(Handle bus, Handle event, std::uint32_t serial) : bus_(std::move(bus)), event_(std::move(event)), serial_(serial) {}
  ~ViGEmPad() override {
    // The order matters: unplug while the bus handle is open, wake the thread, then join it before
    // the members close the stop event it waits on. The pad must not be destroyed from its own
    // rumble handler, since the thread would then join itself.
    request(bus_.get(), event_.get(), vigem::IOCTL_UNPLUG_TARGET, vigem::unplug_request(serial_));
    if (stop_) SetEvent(stop_.get());
    if (rumble_.joinable()) rumble_.join();
  }
  void submit(const PadReport& report) override {
    // Shares event_ with the destructor's request, so calls on one pad must not overlap.
    request(bus_.get(), event_.get(), vigem::IOCTL_XUSB_SUBMIT_REPORT, vigem::submit_request(serial_, report));
  }

  // Puts the first notification request in; when that works the thread keeps one pending.
  void start_rumble(RumbleHandler rumble) {
    auto watch = std::make_unique<RumbleWatch>();
    HANDLE copy = nullptr;
    // The thread gets its own handle to the bus, closed with watch rather than with the pad.
    if (!DuplicateHandle(GetCurrentProcess(), bus_.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return;
    watch->device = Handle(copy);
    watch->done = make_event();
    // Manual-reset, so a stop set while the thread is busy with a reply is still there at its next
    // wait.
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    watch->stop = stop.get();  // outlives the thread: joined before it is closed
    watch->serial = serial_;
    // On failure nothing is pending and no thread exists; the pad stays usable without rumble, and
    // the destructor skips the stop and join.
    if (!watch->done || !stop || !watch->issue()) return;
    // Moving the wrapper keeps the handle value, so watch->stop stays valid.
    stop_ = std::move(stop);
    rumble_ = std::thread(watch_rumble, std::move(watch), std::move(rumble));
  }

 private:
  Handle bus_, event_, stop_;
  std::uint32_t serial_;
  std::thread rumble_;
};

class ViGEmBus final : public PadBus {
 public:
  Result<std::unique_ptr<VirtualPad>> plug(RumbleHandler rumble) override {
    Handle event = make_event();
    if (!event) return fail(os::last_error("cannot create an event"));
    auto bus = open_bus(event.get());
    if (!bus) return fail(bus.error());
    std::uint32_t serial = 0;
    long code = 0;
    // Serials another program holds are refused; the client takes the first one that works.
    for (std::uint32_t candidate = vigem::FIRST_SERIAL; candidate <= vigem::LAST_SERIAL; ++candidate) {
      if (request(bus->get(), event.get(), vigem::IOCTL_PLUGIN_TARGET, vigem::plugin_request(candidate))) {
        serial = candidate;
        break;
      }
      // Saved at once because later calls may overwrite the system's last error; after the loop it
      // holds the code of the latest refusal.
      code = os::last_error_code();
    }
    // 0 stands for no serial accepted, which relies on FIRST_SERIAL being above 0.
    if (serial == 0) return fail(os::error_from_code("the virtual controller could not be plugged in", code));
    if (!request(bus->get(), event.get(), vigem::IOCTL_WAIT_DEVICE_READY, vigem::wait_ready_request(serial))) {
      // Read before the unplug request below, which could replace the error code.
      const Error error = os::last_error("the virtual controller did not become ready");
      request(bus->get(), event.get(), vigem::IOCTL_UNPLUG_TARGET, vigem::unplug_request(serial));
      return fail(error);
    }
    // From here the pad owns the bus handle and the target, and its destructor does the
    // unplugging.
    auto pad = std::make_unique<ViGEmPad>(std::move(bus).value(), std::move(event), serial);
    pad->start_rumble(std::move(rumble));
    return std::unique_ptr<VirtualPad>(std::move(pad));
  }
};

}  // namespace

InputSink& system_sink() {
  static SendInputSink sink;
  return sink;
}

// The bus object has no state; each plug opens a handle of its own, so pads do not depend on one
// another.
PadBus& system_pad_bus() {
  static ViGEmBus bus;
  return bus;
}

}  // namespace zepa::host::input
