/*
 * Stands in for an asynchronous Media Foundation encoder whose answers come from a test's script.
 * The start-of-stream message queues a need-input event, ProcessInput keeps the sample and queues
 * a have-output event, and ProcessOutput pops the next scripted answer. Nothing is encoded, and
 * outputs are not matched to inputs. Further need-input events have to be queued from outside. The
 * recording methods hold the mutex, while events sit in a Media Foundation queue with its own
 * locking.
 */
#include "support/fake_transform_win.hpp"

#include <cstring>

namespace zepa::test {

FakeTransform::FakeTransform(DWORD info_size, DWORD info_flags, bool offers_shutdown)
    : info_size_(info_size), info_flags_(info_flags), offers_shutdown_(offers_shutdown) {
  (void)MFCreateEventQueue(queue_.put());
  (void)MFCreateAttributes(attributes.put(), 4);
}

// The event queue has to be shut down before its last release; after an earlier Shutdown this call
// just returns an error, which is dropped.
FakeTransform::~FakeTransform() { (void)queue_->Shutdown(); }

void FakeTransform::raise(MediaEventType type) { (void)queue_->QueueEventParamVar(type, GUID_NULL, S_OK, nullptr); }

STDMETHODIMP FakeTransform::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Each of the four bases carries its own IUnknown, and COM identity needs the same pointer for
  // it every time, so IMFTransform's is the one given.
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFTransform)) {
    *out = static_cast<IMFTransform*>(this);
  } else if (iid == __uuidof(IMFMediaEventGenerator)) {
    *out = static_cast<IMFMediaEventGenerator*>(this);
  } else if (iid == IID_ICodecAPI) {
    *out = static_cast<ICodecAPI*>(this);
  } else if (iid == __uuidof(IMFShutdown) && offers_shutdown_) {
    *out = static_cast<IMFShutdown*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) FakeTransform::AddRef() { return ++count_; }

STDMETHODIMP_(ULONG) FakeTransform::Release() {
  // The count is kept in a local because no member may be read once the object is deleted.
  const ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

// The struct takes flags, size and alignment in that order, so the two constructor values go in
// swapped.
STDMETHODIMP FakeTransform::GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO* info) {
  *info = MFT_OUTPUT_STREAM_INFO{info_flags_, info_size_, 0};
  return S_OK;
}

STDMETHODIMP FakeTransform::GetAttributes(IMFAttributes** out) {
  attributes->AddRef();
  *out = attributes.get();
  return S_OK;
}

STDMETHODIMP FakeTransform::GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** out) {
  // One type is offered per stream; this result ends the caller's enumeration.
  if (index > 0) return MF_E_NO_MORE_TYPES;
  std::lock_guard lock(mutex);
  calls.push_back("available output type");
  HRESULT hr = MFCreateMediaType(out);
  // The offer is a copy, so the bitrate mark below never reaches the stored type. Before
  // SetOutputType it holds nothing but that mark.
  if (SUCCEEDED(hr) && output_type) hr = output_type->CopyAllItems(*out);
  if (SUCCEEDED(hr)) hr = (*out)->SetUINT32(MF_MT_AVG_BITRATE, 1);  // marks the offered type
  return hr;
}

STDMETHODIMP FakeTransform::SetInputType(DWORD, IMFMediaType* type, DWORD) {
  std::lock_guard lock(mutex);
  calls.push_back("input type");
  // Assigning through put() adds no reference, so the one being kept is added here.
  type->AddRef();
  *input_type.put() = type;
  return S_OK;
}

STDMETHODIMP FakeTransform::SetOutputType(DWORD, IMFMediaType* type, DWORD) {
  std::lock_guard lock(mutex);
  calls.push_back("output type");
  type->AddRef();
  *output_type.put() = type;
  return S_OK;
}

STDMETHODIMP FakeTransform::GetOutputCurrentType(DWORD, IMFMediaType** out) {
  std::lock_guard lock(mutex);
  if (!output_type) return MF_E_TRANSFORM_TYPE_NOT_SET;
  // Applied at each query, so a header supplied after SetOutputType still shows up.
  if (!sequence_header.empty()) {
    (void)output_type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, sequence_header.data(),
                               static_cast<UINT32>(sequence_header.size()));
  }
  output_type->AddRef();
  *out = output_type.get();
  return S_OK;
}

STDMETHODIMP FakeTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
  std::lock_guard lock(mutex);
  calls.push_back("message " + std::to_string(static_cast<int>(message)));
  if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM) raise(METransformNeedInput);
  return S_OK;
}

STDMETHODIMP FakeTransform::ProcessInput(DWORD, IMFSample* sample, DWORD) {
  std::lock_guard lock(mutex);
  sample->AddRef();
  inputs.emplace_back();
  *inputs.back().put() = sample;
  raise(METransformHaveOutput);
  return S_OK;
}

STDMETHODIMP FakeTransform::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
  std::lock_guard lock(mutex);
  *status = 0;
  if (count != 1 || buffers[0].pSample == nullptr) return E_INVALIDARG;
  if (outputs.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
  const ScriptedOutput next = outputs.front();
  outputs.pop_front();
  // A stream change uses up its script entry but leaves the sample untouched; the next call gets
  // the entry behind it.
  if (next.stream_change) return MF_E_TRANSFORM_STREAM_CHANGE;
  IMFSample* sample = buffers[0].pSample;
  os::win::Com<IMFMediaBuffer> buffer;
  HRESULT hr = sample->GetBufferByIndex(0, buffer.put());
  if (FAILED(hr)) return hr;
  (void)buffer->GetMaxLength(&output_capacity);
  BYTE* data = nullptr;
  DWORD capacity = 0;
  hr = buffer->Lock(&data, &capacity, nullptr);
  if (FAILED(hr)) return hr;
  std::memcpy(data, next.bytes.data(), std::min<std::size_t>(capacity, next.bytes.size()));
  (void)buffer->Unlock();
  (void)buffer->SetCurrentLength(static_cast<DWORD>(next.bytes.size()));
  (void)sample->SetSampleTime(next.time);
  (void)sample->SetUINT32(MFSampleExtension_CleanPoint, next.clean_point ? 1 : 0);
  return S_OK;
}

STDMETHODIMP FakeTransform::SetValue(const GUID* key, VARIANT* value) {
  std::lock_guard lock(mutex);
  // A VT_BOOL of VARIANT_TRUE is recorded as -1, not 1; other types are read as an unsigned 32-bit
  // value.
  settings.push_back({*key, value->vt, value->vt == VT_BOOL ? LONGLONG{value->boolVal} : LONGLONG{value->ulVal}});
  return S_OK;
}

STDMETHODIMP FakeTransform::Shutdown() {
  std::lock_guard lock(mutex);
  calls.push_back("Shutdown");
  return queue_->Shutdown();
}

}  // namespace zepa::test
