// Core Audio in shared mode: loopback and microphone capture, render streams, endpoints.
#include <fmt/format.h>

#include <cstring>

#include "os/com_win.hpp"
#include "os/error.hpp"
#include "sound/backend.hpp"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>

namespace zepa::sound {
namespace {

using os::win::Com;

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
constexpr CLSID MM_DEVICE_ENUMERATOR = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
// PKEY_Device_FriendlyName
constexpr PROPERTYKEY FRIENDLY_NAME = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr REFERENCE_TIME CAPTURE_BUFFER = 200'000;  // 20 ms in 100 ns units
constexpr REFERENCE_TIME RENDER_BUFFER = 1'000'000;  // 100 ms
// Lets a shared-mode stream take 16-bit stereo at the caller's rate; without conversion it would
// have to match the endpoint's mix format.
constexpr DWORD CONVERT_FLAGS = 0x88000000;  // AUTOCONVERTPCM | SRC_DEFAULT_QUALITY

Error hr_error(std::string_view what, HRESULT hr) { return os::error_from_code(what, static_cast<long>(hr)); }

// The calling thread must have initialised COM first, as both openers and list_outputs do.
Result<Com<IMMDeviceEnumerator>> enumerator() {
  Com<IMMDeviceEnumerator> e;
  const HRESULT hr = CoCreateInstance(MM_DEVICE_ENUMERATOR, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), e.put_void());
  if (FAILED(hr)) return fail(hr_error("audio device enumerator", hr));
  return e;
}

// Gives an empty name on failure, so an unreadable name does not stop the device from being used.
std::string name_of(IMMDevice* device) {
  Com<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return {};
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  if (SUCCEEDED(store->GetValue(FRIENDLY_NAME, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
    name = os::win::narrow(value.pwszVal);
  }
  // Frees the string inside the value, so the name is copied out before this.
  PropVariantClear(&value);
  return name;
}

// The system allocates the id and the caller frees it, once the text is converted. An empty result
// stands for failure.
std::string id_of(IMMDevice* device) {
  LPWSTR id = nullptr;
  if (FAILED(device->GetId(&id)) || id == nullptr) return {};
  std::string text = os::win::narrow(id);
  CoTaskMemFree(id);
  return text;
}

// Takes a client that is already started; the destructor stops it while the interfaces are still
// held.
class WasapiCapture final : public Capture {
 public:
  WasapiCapture(Com<IAudioClient> client, Com<IAudioCaptureClient> capture, MixFormat format)
      : client_(std::move(client)), capture_(std::move(capture)), format_(format) {}
  ~WasapiCapture() override { client_->Stop(); }

  const MixFormat& format() const override { return format_; }

  // Handles one packet: ask for its size, get it, convert it, release it. A packet obtained must
  // be released with the frame count it came with before the next is fetched.
  Result<bool> read(std::vector<std::int16_t>& out) override {
    UINT32 waiting = 0;
    HRESULT hr = capture_->GetNextPacketSize(&waiting);
    if (FAILED(hr)) return fail(hr_error("audio capture", hr));
    if (waiting == 0) return false;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) return fail(hr_error("audio capture", hr));
    // A packet flagged silent still has a length, but its bytes are to be ignored; the size of 0
    // keeps them unread while append_captured adds zeros for `frames` frames.
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr;
    const std::size_t size = silent ? 0 : std::size_t{frames} * format_.block_align;
    // Must come before the release, after which the pointer is no longer valid.
    append_captured(std::span<const std::uint8_t>(data, size), frames, silent, format_, out);
    hr = capture_->ReleaseBuffer(frames);
    if (FAILED(hr)) return fail(hr_error("audio capture", hr));
    return true;
  }

 private:
  Com<IAudioClient> client_;
  Com<IAudioCaptureClient> capture_;
  MixFormat format_;
};

class WasapiOutput final : public OutputStream {
 public:
  WasapiOutput(Com<IAudioClient> client, Com<IAudioRenderClient> render, std::uint32_t frames)
      : client_(std::move(client)), render_(std::move(render)), frames_(frames) {}
  ~WasapiOutput() override { client_->Stop(); }

  std::uint32_t buffer_frames() const override { return frames_; }

  std::optional<std::uint32_t> padding() override {
    UINT32 padding = 0;
    if (FAILED(client_->GetCurrentPadding(&padding))) return std::nullopt;
    return padding;
  }

  // Asks for room for silence and samples together, so they are queued as a whole or not at all.
  // With 480 frames of silence the samples start at byte 1920; a trailing part of a frame is cut
  // off.
  void write(std::uint32_t silence, std::span<const std::uint8_t> samples) override {
    const auto frames = static_cast<UINT32>(silence + samples.size() / 4);
    BYTE* buffer = nullptr;
    if (FAILED(render_->GetBuffer(frames, &buffer)) || buffer == nullptr) return;
    std::memset(buffer, 0, std::size_t{silence} * 4);
    std::memcpy(buffer + std::size_t{silence} * 4, samples.data(), samples.size() / 4 * 4);
    render_->ReleaseBuffer(frames, 0);
  }

 private:
  Com<IAudioClient> client_;
  Com<IAudioRenderClient> render_;
  std::uint32_t frames_;
};

}  // namespace

Result<std::unique_ptr<Capture>> open_capture(Source source, const std::function<void(const std::string&)>& on_endpoint) {
  // The result is ignored: a thread that has COM initialised already can go on with it.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto devices = enumerator();
  if (!devices) return fail(devices.error());
  const bool mic = source == Source::Microphone;
  Com<IMMDevice> device;
  // Loopback records what a render endpoint plays, hence the render side for it.
  HRESULT hr = (*devices)->GetDefaultAudioEndpoint(mic ? eCapture : eRender, mic ? eCommunications : eConsole, device.put());
  if (FAILED(hr)) return fail(hr_error(mic ? "no microphone" : "no sound output", hr));
  if (on_endpoint) on_endpoint(name_of(device.get()));

  Com<IAudioClient> client;
  hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return fail(hr_error("audio client", hr));
  WAVEFORMATEX* mix = nullptr;
  hr = client->GetMixFormat(&mix);
  if (FAILED(hr) || mix == nullptr) return fail(hr_error("audio mix format", hr));
  // Copied out because the system's structure is freed below, while `read` needs the frame size
  // for as long as the stream lives.
  const MixFormat format{mix->nSamplesPerSec, mix->nChannels, mix->nBlockAlign, mix->wBitsPerSample};
  // The endpoint's own mix format is passed back, so no conversion is asked for; append_captured
  // does that work later.
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, mic ? 0 : AUDCLNT_STREAMFLAGS_LOOPBACK, CAPTURE_BUFFER, 0, mix, nullptr);
  // Freed before the check so that the failing path releases it too.
  CoTaskMemFree(mix);
  if (FAILED(hr)) return fail(hr_error("audio capture set-up", hr));
  Com<IAudioCaptureClient> capture;
  // The capture service can be had only from an initialised client.
  hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
  if (FAILED(hr)) return fail(hr_error("audio capture client", hr));
  hr = client->Start();
  if (FAILED(hr)) return fail(hr_error("audio capture start", hr));
  return std::unique_ptr<Capture>(std::make_unique<WasapiCapture>(std::move(client), std::move(capture), format));
}

namespace backend {

std::vector<Output> list_outputs() {
  std::vector<Output> outputs;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto devices = enumerator();
  if (!devices) return outputs;
  Com<IMMDeviceCollection> collection;
  if (FAILED((*devices)->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, collection.put()))) return outputs;
  UINT count = 0;
  if (FAILED(collection->GetCount(&count))) return outputs;
  for (UINT i = 0; i < count; ++i) {
    Com<IMMDevice> device;
    // An endpoint can vanish while the list is read; it is skipped and the others are still
    // returned.
    if (FAILED(collection->Item(i, device.put()))) continue;
    std::string id = id_of(device.get());
    // Without an id, open_output could not find the endpoint again. A missing name is kept as
    // empty, which no search text matches.
    if (id.empty()) continue;
    outputs.push_back({std::move(id), name_of(device.get())});
  }
  return outputs;
}

Result<std::unique_ptr<OutputStream>> open_output(std::uint32_t rate, const Output* endpoint) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto devices = enumerator();
  if (!devices) return fail(devices.error());
  Com<IMMDevice> device;
  HRESULT hr = endpoint == nullptr ? (*devices)->GetDefaultAudioEndpoint(eRender, eConsole, device.put())
                                   : (*devices)->GetDevice(os::win::wide(endpoint->id).c_str(), device.put());
  if (FAILED(hr)) return fail(hr_error("sound output", hr));
  Com<IAudioClient> client;
  hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return fail(hr_error("audio client", hr));
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  // Cannot overflow for rates that passed AudioOut::open; 48000 Hz gives 192000 bytes a second.
  format.nAvgBytesPerSec = 4 * rate;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, CONVERT_FLAGS, RENDER_BUFFER, 0, &format, nullptr);
  if (FAILED(hr)) return fail(hr_error("audio output set-up", hr));
  // The system may grant another size than the 100 ms asked for, and plan_play needs the real one.
  UINT32 frames = 0;
  hr = client->GetBufferSize(&frames);
  if (FAILED(hr)) return fail(hr_error("audio output buffer", hr));
  Com<IAudioRenderClient> render;
  hr = client->GetService(__uuidof(IAudioRenderClient), render.put_void());
  if (FAILED(hr)) return fail(hr_error("audio render client", hr));
  // Starts with nothing queued, so the first packet finds a padding of 0 and gets its lead of
  // silence.
  hr = client->Start();
  if (FAILED(hr)) return fail(hr_error("audio output start", hr));
  return std::unique_ptr<OutputStream>(std::make_unique<WasapiOutput>(std::move(client), std::move(render), frames));
}

}  // namespace backend
}  // namespace zepa::sound
