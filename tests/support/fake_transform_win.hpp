// A scripted asynchronous encoder transform for the Windows tests: IMFTransform, ICodecAPI
// and the event generator over Media Foundation's own event queue, recording what it is asked.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "os/com_win.hpp"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>

namespace zepa::test {

// One SetValue call as it arrived. Entries stay in call order, and setting the same key twice
// leaves two of them.
struct CodecSetting {
  GUID key;
  // The type the caller put in the VARIANT, which tells a VT_UI4 of 1 from a VT_I4 of 1.
  VARTYPE type;
  // Widened to 64 bits, so a ulVal of 4000000000 stays positive.
  LONGLONG value;  // boolVal or ulVal
};

// What ProcessOutput answers next: a stream change, or a unit written into the sample.
struct ScriptedOutput {
  // When true the other fields are ignored.
  bool stream_change = false;
  std::vector<std::uint8_t> bytes;
  // Becomes MFSampleExtension_CleanPoint, the mark of a keyframe.
  bool clean_point = false;
  LONGLONG time = 0;  // 100 ns
};

// Begins with one reference, which belongs to whoever created it, and deletes itself when the last
// one is released. Methods that answer E_NOTIMPL have no scripted behaviour and record nothing.
class FakeTransform final : public IMFTransform, public IMFMediaEventGenerator, public ICodecAPI, public IMFShutdown {
 public:
  // `offers_shutdown` false: QueryInterface refuses IMFShutdown.
  FakeTransform(DWORD info_size, DWORD info_flags, bool offers_shutdown);

  // Queues one event of the transform (METransformNeedInput, ...).
  void raise(MediaEventType type);

  // Not recursive: a thread that holds it must not call a method that records. raise takes no
  // lock, which is why ProcessMessage and ProcessInput can call it with the mutex held.
  std::mutex mutex;  // guards everything below
  std::vector<std::string> calls;  // "output type", "input type", "message N", "Shutdown", ...
  std::vector<CodecSetting> settings;
  // Made in the constructor. GetAttributes hands out this same object, so whatever is set on it is
  // what the caller reads, and the reverse.
  os::win::Com<IMFAttributes> attributes;
  // The caller's own objects, not copies, so its later changes to them show here.
  os::win::Com<IMFMediaType> output_type, input_type;
  // Each sample stays referenced until its entry is removed, so it is not freed or returned to a
  // pool before then.
  std::vector<os::win::Com<IMFSample>> inputs;
  // Taken from the front; once empty, ProcessOutput answers that it needs more input.
  std::deque<ScriptedOutput> outputs;
  // The buffer's maximum length, not the bytes written. A stream change or an empty script leaves
  // the old value.
  DWORD output_capacity = 0;  // of the last sample handed to ProcessOutput
  std::vector<std::uint8_t> sequence_header;  // put on the current output type when set

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  // One count serves all four interfaces, so a reference taken through any of them keeps the whole
  // object alive.
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IMFTransform
  STDMETHODIMP GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
  // For this method E_NOTIMPL has a set meaning: the stream ids are simply 0, 1 and so on.
  STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override;
  STDMETHODIMP GetAttributes(IMFAttributes** out) override;
  STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
  // No input type is proposed, so the caller has to build the one it passes to SetInputType.
  STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return MF_E_NO_MORE_TYPES; }
  STDMETHODIMP GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** out) override;
  STDMETHODIMP SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputCurrentType(DWORD stream, IMFMediaType** out) override;
  STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  STDMETHODIMP ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
  STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;
  // IMFMediaEventGenerator
  STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override { return queue_->GetEvent(flags, event); }
  // The real queue completes the callback, so the order and threading of events are Media
  // Foundation's own.
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
    return queue_->BeginGetEvent(callback, state);
  }
  STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
    return queue_->EndGetEvent(result, event);
  }
  // Unlike raise, this passes on the caller's status and value, so an event carrying a failure can
  // be queued.
  STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override {
    return queue_->QueueEventParamVar(type, extended, status, value);
  }
  // ICodecAPI
  STDMETHODIMP IsSupported(const GUID*) override { return S_OK; }
  // Together with IsSupported this accepts every key, so a caller that asks first still goes on to
  // SetValue.
  STDMETHODIMP IsModifiable(const GUID*) override { return S_OK; }
  STDMETHODIMP GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetValue(const GUID* key, VARIANT* value) override;
  STDMETHODIMP RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaults() override { return E_NOTIMPL; }
  STDMETHODIMP SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }
  // IMFShutdown
  STDMETHODIMP Shutdown() override;
  STDMETHODIMP GetShutdownStatus(MFSHUTDOWN_STATUS*) override { return E_NOTIMPL; }

 private:
  // Private, so the object can be neither a local nor deleted directly; Release is the way out.
  ~FakeTransform();
  // Atomic because references may be taken and dropped on several threads without the mutex.
  std::atomic<ULONG> count_{1};
  // Kept apart from the state under the mutex, so a caller blocked in GetEvent does not hold up
  // the recording methods.
  os::win::Com<IMFMediaEventQueue> queue_;
  DWORD info_size_, info_flags_;
  bool offers_shutdown_;
};

}  // namespace zepa::test
