/*
 * Wraps a hardware Media Foundation encoder as an asynchronous Encoder. A transform is found by
 * codec and vendor, then started with a device, codec settings, media types and an event source,
 * in that order. Pictures go in through submit as GPU textures, and encoded units come out through
 * take_output when the events say so. Events reach the waiting thread by a callback that fills a
 * small state block under a mutex. That block outlives the encoder if a callback is still on its
 * way, and shutdown uses it to wake the waiter.
 */
#include "host/video/mf_encoder_win.hpp"

#include <mfapi.h>
#include <mferror.h>
// strmif.h declares ICodecAPI; icodecapi.h clashes with codecapi.h.
#include <strmif.h>
#include <codecapi.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "d3d/d3d_win.hpp"

namespace zepa::host::encoder {
namespace {

using os::win::Com;
using d3d::hr_error;

constexpr UINT32 MF_ENUM_HARDWARE_SORTED = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
constexpr UINT32 PROGRESSIVE = 2;
// At 60 fps this is more than four and a half hours, so in practice keyframes come on request
// through force_keyframe.
constexpr UINT32 GOP_FRAMES = 1'000'000;

const GUID& input_subtype(InputFormat format) {
  switch (format) {
    case InputFormat::Ayuv: return MFVideoFormat_AYUV;
    case InputFormat::Argb32: return MFVideoFormat_ARGB32;
    case InputFormat::Nv12: break;
  }
  return MFVideoFormat_NV12;
}

// Media Foundation stores pairs in one 64-bit attribute, first value on top: 1920 x 1080 becomes
// 0x0000078000000438, and 60 fps is packed as 60 over 1.
std::uint64_t pack(std::uint32_t high, std::uint32_t low) { return std::uint64_t{high} << 32 | low; }

// The result is dropped, because an encoder may refuse any of these settings and still work.
void set_codec_value(ICodecAPI* codec, const GUID& key, UINT32 value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  (void)codec->SetValue(&key, &v);
}

// What the event generator's callback delivers to a waiting wait_event; shared with the
// callback, which may run after the encoder is gone.
struct EventState {
  std::mutex mutex;
  std::condition_variable changed;
  // `pending` means a BeginGetEvent is outstanding, and a second must not be started beside it.
  // `shut` is set once and never cleared.
  bool pending = false, shut = false;
  // One event at most, or the failure of getting it. wait_event takes it out before it asks for
  // the next.
  std::optional<std::pair<HRESULT, MediaEventType>> ready;
};

class EventCallback final : public IMFAsyncCallback {
 public:
  // Shares ownership of the state, so a late callback still has a valid mutex to lock.
  explicit EventCallback(std::shared_ptr<EventState> state) : state_(std::move(state)) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFAsyncCallback)) {
      *out = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local, since the object may be gone by the time it is returned.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  // The generator comes as the call's state, so the callback holds no reference to it.
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    Com<IUnknown> unknown;
    Com<IMFMediaEventGenerator> generator;
    Com<IMFMediaEvent> event;
    // Stays MEUnknown when a step below fails. The failed HRESULT is stored with it, and
    // wait_event reports that instead of the type.
    MediaEventType type = MEUnknown;
    HRESULT hr = result->GetState(unknown.put());
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_PPV_ARGS(generator.put()));
    if (SUCCEEDED(hr)) hr = generator->EndGetEvent(result, event.put());
    if (SUCCEEDED(hr)) hr = event->GetType(&type);
    // Taken after the COM calls, so the waiter is not held up by them. Clearing `pending` and
    // filling `ready` under one lock lets wait_event see either both or neither.
    std::lock_guard lock(state_->mutex);
    state_->pending = false;
    state_->ready.emplace(hr, type);
    state_->changed.notify_all();
    return S_OK;
  }

 private:
  // Starts at 1 for the creator's reference, which start() stores in `callback_` without another
  // AddRef.
  std::atomic<ULONG> count_{1};
  std::shared_ptr<EventState> state_;
};

class MfEncoder final : public Encoder {
 public:
  MfEncoder(std::string name, Com<IMFTransform> transform, const Config& config)
      : name_(std::move(name)), transform_(std::move(transform)), fps_(config.fps) {}
  // Covers an encoder dropped without a shutdown call, including one whose start() failed half
  // way.
  ~MfEncoder() override { shutdown(); }

  Status start(ID3D11Device* device, const Config& config);

  const std::string& name() const override { return name_; }
  Status submit(const InputPicture& picture, std::uint64_t capture_us) override;
  Result<std::optional<Event>> wait_event(std::chrono::milliseconds timeout) override;
  Result<std::optional<AccessUnit>> take_output() override;
  std::vector<std::uint8_t> sequence_header() override;
  // True when the transform offered ICodecAPI during start(). Without it, set_bitrate and
  // force_keyframe do nothing.
  bool has_codec_settings() const override { return static_cast<bool>(codec_); }
  void set_bitrate(std::uint32_t bits_per_second) override {
    if (!codec_) return;
    // Mean and maximum are set to the same value, as in start(), to keep the constant rate.
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonMeanBitRate, bits_per_second);
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonMaxBitRate, bits_per_second);
  }
  void force_keyframe() override {
    if (codec_) set_codec_value(codec_.get(), CODECAPI_AVEncVideoForceKeyFrame, 1);
  }
  void end_of_stream() override {
    (void)transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    (void)transform_->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  }
  void shutdown() override;

 private:
  Status set_types(const Config& config);

  const std::string name_;
  Com<IMFTransform> transform_;
  Com<IMFMediaEventGenerator> events_;
  Com<IMFDXGIDeviceManager> manager_;
  Com<ICodecAPI> codec_;
  // The buffer size is used when the transform does not supply its own output samples. The frame
  // rate gives each sample its duration.
  std::uint32_t output_size_ = 0, fps_ = 0;
  bool provides_samples_ = false;
  std::shared_ptr<EventState> state_ = std::make_shared<EventState>();
  Com<EventCallback> callback_;
  std::once_flag shut_once_;
};

// Readies the transform for its first event. The order matters: unlock, device, codec settings,
// types, stream info, event source, and at last the streaming messages, after which the transform
// may start asking for input.
Status MfEncoder::start(ID3D11Device* device, const Config& config) {
  Com<IMFAttributes> attributes;
  HRESULT hr = transform_->GetAttributes(attributes.put());
  if (SUCCEEDED(hr) && !attributes) hr = E_POINTER;
  // Hardware transforms are asynchronous and refuse to work until the client sets this attribute.
  if (SUCCEEDED(hr)) hr = attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
  if (FAILED(hr)) return fail(hr_error("MF_TRANSFORM_ASYNC_UNLOCK", hr));
  (void)attributes->SetUINT32(MF_LOW_LATENCY, TRUE);

  UINT token = 0;
  hr = MFCreateDXGIDeviceManager(&token, manager_.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateDXGIDeviceManager", hr));
  // The token from the creation call proves to the manager that this caller may set its device.
  hr = manager_->ResetDevice(device, token);
  if (FAILED(hr)) return fail(hr_error("ResetDevice", hr));
  // The encoder gets the device before the types are set, so that it can take input as textures on
  // that device.
  hr = transform_->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager_.get()));
  if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_SET_D3D_MANAGER", hr));

  const UINT32 bps = bits_per_second(config.kbps);
  if (SUCCEEDED(transform_->QueryInterface(IID_ICodecAPI, codec_.put_void()))) {
    // Requests, not requirements: a refused setting leaves the transform's default.
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    (void)codec_->SetValue(&CODECAPI_AVLowLatencyMode, &on);
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonRateControlMode, eAVEncCommonRateControlMode_CBR);
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonMeanBitRate, bps);
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonMaxBitRate, bps);
    // Without B pictures no frame has to wait for a later one, which keeps the delay low.
    set_codec_value(codec_.get(), CODECAPI_AVEncMPVDefaultBPictureCount, 0);
    set_codec_value(codec_.get(), CODECAPI_AVEncMPVGOPSize, GOP_FRAMES);
    set_codec_value(codec_.get(), CODECAPI_AVEncCommonQualityVsSpeed, 0);
  }
  if (auto s = set_types(config); !s) return s;

  // Asked for after the types are set, since the size and flags depend on them.
  MFT_OUTPUT_STREAM_INFO info{};
  hr = transform_->GetOutputStreamInfo(0, &info);
  if (FAILED(hr)) return fail(hr_error("GetOutputStreamInfo", hr));
  output_size_ = output_buffer_size(info.cbSize, config.width, config.height);
  // Either flag means that take_output passes no sample of its own and takes over the one the
  // transform returns.
  provides_samples_ = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) != 0;

  hr = transform_->QueryInterface(IID_PPV_ARGS(events_.put()));
  if (FAILED(hr)) return fail(hr_error("IMFMediaEventGenerator", hr));
  callback_ = Com<EventCallback>();
  *callback_.put() = new EventCallback(state_);

  (void)transform_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
  hr = transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_NOTIFY_BEGIN_STREAMING", hr));
  hr = transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_NOTIFY_START_OF_STREAM", hr));
  return ok();
}

Status MfEncoder::set_types(const Config& config) {
  const GUID& codec = config.hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
  // Builds one media type for either direction. Bitrate and profile describe the encoded stream,
  // so they are set for the output alone. After the first failed step the rest are skipped, and
  // that step's code is reported.
  const auto make = [&](const GUID& subtype, bool output) -> Result<Com<IMFMediaType>> {
    Com<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(type.put());
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(hr) && output) hr = type->SetUINT32(MF_MT_AVG_BITRATE, bits_per_second(config.kbps));
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_SIZE, pack(config.width, config.height));
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_RATE, pack(config.fps, 1));
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1));
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, PROGRESSIVE);
    if (SUCCEEDED(hr) && output) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, config.profile);
    if (FAILED(hr)) return fail(hr_error(output ? "output type" : "input type", hr));
    return type;
  };
  // The output type first: encoders offer input types only for a set output type.
  auto output = make(codec, true);
  if (!output) return fail(output.error());
  HRESULT hr = transform_->SetOutputType(0, output->get(), 0);
  if (FAILED(hr)) return fail(hr_error("SetOutputType", hr));
  // Must match the texture format handed to submit; width, height and frame rate are the same as
  // in the output type.
  auto input = make(input_subtype(config.input), false);
  if (!input) return fail(input.error());
  hr = transform_->SetInputType(0, input->get(), 0);
  if (FAILED(hr)) return fail(hr_error("SetInputType", hr));
  return ok();
}

// Wraps the texture in a sample without copying its pixels. The texture must therefore stay
// unchanged while the encoder still reads it.
Status MfEncoder::submit(const InputPicture& picture, std::uint64_t capture_us) {
  // The pointer cast gives null for another kind of picture, so a wrong one ends in a failure and
  // not an exception.
  const auto* input = dynamic_cast<const TexturePicture*>(&picture);
  if (input == nullptr || !input->texture) return fail("not an encoder input of this build");
  Com<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), input->texture.get(), 0, FALSE, buffer.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateDXGISurfaceBuffer", hr));
  Com<IMFSample> sample;
  hr = MFCreateSample(sample.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateSample", hr));
  hr = sample->AddBuffer(buffer.get());
  // Sample times are in units of 100 ns, so a capture time of 16,667 us becomes 166,670.
  // take_output divides by 10 to get it back.
  if (SUCCEEDED(hr)) hr = sample->SetSampleTime(static_cast<LONGLONG>(capture_us * 10));
  // One frame's length in the same units: 166,666 at 60 fps. A rate of 0 counts as 1 to avoid a
  // division by zero.
  if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(10'000'000 / std::max<std::uint32_t>(fps_, 1));
  if (FAILED(hr)) return fail(hr_error("IMFSample", hr));
  hr = transform_->ProcessInput(0, sample.get(), 0);
  if (FAILED(hr)) return fail(hr_error("ProcessInput", hr));
  return ok();
}

// Asks for an event if none is ready or on its way, then waits for the callback. A timeout leaves
// the request outstanding, and the next call waits on that same request, so no event is lost.
Result<std::optional<Event>> MfEncoder::wait_event(std::chrono::milliseconds timeout) {
  const auto shut_down = [] { return fail(hr_error("the encoder", MF_E_SHUTDOWN)); };
  std::unique_lock lock(state_->mutex);
  if (state_->shut) return shut_down();
  if (!state_->ready && !state_->pending) {
    // Set before the lock is dropped, because the callback may clear it before BeginGetEvent even
    // returns.
    state_->pending = true;
    // The callback may run at once on another thread and take the lock.
    lock.unlock();
    const HRESULT hr = events_->BeginGetEvent(callback_.get(), events_.get());
    lock.lock();
    if (FAILED(hr)) {
      // No callback will follow a failed request. If the flag stayed set, later calls would wait
      // for an event that never comes.
      state_->pending = false;
      return fail(hr_error("BeginGetEvent", hr));
    }
  }
  // The condition is tested before any waiting, so an event delivered while the lock was free is
  // seen at once.
  state_->changed.wait_for(lock, timeout, [&] { return state_->shut || state_->ready.has_value(); });
  // Shutdown wins over an event that is already ready.
  if (state_->shut) return shut_down();
  if (!state_->ready) return std::optional<Event>();
  const auto [hr, type] = *state_->ready;
  // Emptied after copying, so that the next call asks for a new event. A failure is used up in the
  // same way.
  state_->ready.reset();
  if (FAILED(hr)) return fail(hr_error("GetEvent", hr));
  return std::optional<Event>(classify_event(type));
}

// Makes one ProcessOutput call and turns its sample into an access unit. It is meant to follow a
// HaveOutput event; called too early, it returns nothing.
Result<std::optional<AccessUnit>> MfEncoder::take_output() {
  const auto nothing = [] { return std::optional<AccessUnit>(); };
  Com<IMFSample> own;
  // The transform writes into this sample, so its buffer must be large enough for any frame;
  // `output_size_` was worked out for that in start().
  if (!provides_samples_) {
    Com<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateSample(own.put());
    if (SUCCEEDED(hr)) hr = MFCreateMemoryBuffer(output_size_, buffer.put());
    if (SUCCEEDED(hr)) hr = own->AddBuffer(buffer.get());
    if (FAILED(hr)) return fail(hr_error("output sample", hr));
  }
  MFT_OUTPUT_DATA_BUFFER out{};
  out.dwStreamID = 0;
  out.pSample = own.get();
  DWORD status = 0;
  const HRESULT hr = transform_->ProcessOutput(0, 1, &out, &status);
  // The transform may attach a collection of events, which the caller has to release even when the
  // call failed.
  if (out.pEvents != nullptr) out.pEvents->Release();
  Com<IMFSample> sample;
  if (provides_samples_) {
    *sample.put() = out.pSample;  // the transform's reference is ours now
  } else {
    sample = std::move(own);
  }
  // The transform wants a new output type before it goes on. Its first offer is accepted and no
  // unit is returned; sequence_header reads the current type, so from then on it reflects the new
  // one.
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
    Com<IMFMediaType> type;
    if (SUCCEEDED(transform_->GetOutputAvailableType(0, 0, type.put()))) {
      (void)transform_->SetOutputType(0, type.get(), 0);
    }
    return nothing();
  }
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return nothing();
  if (FAILED(hr)) return fail(hr_error("ProcessOutput", hr));
  if (!sample) return nothing();

  AccessUnit unit;
  UINT32 clean = 0;
  // A missing attribute counts as not a keyframe.
  unit.keyframe = SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean)) && clean != 0;
  LONGLONG time = 0;
  // Back from 100 ns units to microseconds. A missing or negative time leaves 0.
  if (SUCCEEDED(sample->GetSampleTime(&time)) && time > 0) unit.time_us = static_cast<std::uint64_t>(time) / 10;
  Com<IMFMediaBuffer> contiguous;
  HRESULT b = sample->ConvertToContiguousBuffer(contiguous.put());
  if (FAILED(b)) return fail(hr_error("ConvertToContiguousBuffer", b));
  BYTE* data = nullptr;
  DWORD length = 0;
  b = contiguous->Lock(&data, nullptr, &length);
  if (FAILED(b)) return fail(hr_error("IMFMediaBuffer::Lock", b));
  // The bytes are copied while the buffer is locked, as the pointer is not valid after Unlock.
  unit.bytes.assign(data, data + length);
  (void)contiguous->Unlock();
  return std::optional<AccessUnit>(std::move(unit));
}

std::vector<std::uint8_t> MfEncoder::sequence_header() {
  Com<IMFMediaType> type;
  if (FAILED(transform_->GetOutputCurrentType(0, type.put()))) return {};
  UINT32 size = 0;
  // An absent or empty header gives an empty result, which the interface uses for "cannot say".
  if (FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, bytes.data(), size, &size))) return {};
  bytes.resize(size);
  return bytes;
}

void MfEncoder::shutdown() {
  {
    // The flag goes up first, so that a waiting wait_event returns without depending on the
    // transform. The lock is released before the transform is called, because a callback may need
    // it.
    std::lock_guard lock(state_->mutex);
    state_->shut = true;
    state_->changed.notify_all();
  }
  // The transform is told once, however often this runs; the destructor calls it again after an
  // explicit shutdown.
  std::call_once(shut_once_, [&] {
    (void)transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    Com<IMFShutdown> shutdown;
    if (SUCCEEDED(transform_->QueryInterface(IID_PPV_ARGS(shutdown.put())))) (void)shutdown->Shutdown();
  });
}

}  // namespace

// Lists the hardware encoders for the codec and returns the first that can be activated, trying
// those of the given vendor first.
Result<FoundTransform> find_encoder(std::uint32_t vendor, bool hevc) {
  // The search names NV12 as input whatever format the stream will use; set_types later asks for
  // the real one and fails if it is refused.
  MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264};
  IMFActivate** list = nullptr;
  UINT32 count = 0;
  const HRESULT hr = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MF_ENUM_HARDWARE_SORTED, &input, &output, &list, &count);
  if (FAILED(hr)) return fail(hr_error("MFTEnumEx", hr));
  // Each entry takes over the reference held in the list, so afterwards the array alone is left to
  // free.
  std::vector<Com<IMFActivate>> entries(count);
  std::vector<std::string> names(count);
  for (UINT32 i = 0; i < count; ++i) {
    *entries[i].put() = list[i];
    wchar_t* text = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(list[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &text, &length)) && text != nullptr) {
      names[i] = os::win::narrow(std::wstring_view(text, length));
      CoTaskMemFree(text);
    } else {
      // An encoder without a name stays in the list, behind the vendor's own, and can still be
      // tried.
      names[i] = "unknown encoder";
    }
  }
  CoTaskMemFree(list);
  if (count == 0) return fail("no hardware encoder found for this codec", MF_E_TOPO_CODEC_NOT_FOUND);
  Error last;
  for (const std::size_t i : order_by_vendor(names, vendor)) {
    FoundTransform found{names[i], {}};
    const HRESULT activated = entries[i]->ActivateObject(IID_PPV_ARGS(found.transform.put()));
    if (SUCCEEDED(activated) && found.transform) return found;
    // Keeps the latest failure. The list is not empty here, so there is one to report when every
    // activation fails.
    last = hr_error("ActivateObject", FAILED(activated) ? activated : E_POINTER);
  }
  return fail(last);
}

Result<std::shared_ptr<Encoder>> wrap_transform(FoundTransform found, ID3D11Device* device, const Config& config) {
  auto encoder = std::make_shared<MfEncoder>(std::move(found.name), std::move(found.transform), config);
  // On failure the encoder is dropped here, and its destructor shuts the transform down.
  if (auto s = encoder->start(device, config); !s) return fail(s.error());
  return std::shared_ptr<Encoder>(std::move(encoder));
}

Result<std::shared_ptr<Encoder>> build_encoder(ID3D11Device* device, const Config& config) {
  auto found = find_encoder(config.vendor, config.hevc);
  if (!found) return fail(found.error());
  return wrap_transform(std::move(*found), device, config);
}

}  // namespace zepa::host::encoder
