/*
 * Finds, sets up and drives Media Foundation decoders. `set_input` gives a new decoder its device
 * manager and input type; wrapped in an MfTransform, it needs an output type and `begin_streaming`
 * before units go in. `feed` copies one unit into a sample, and `output` asks for one picture,
 * whose handles stay good only while `sample_` keeps the sample. A format change is reported by
 * `output` and answered by the caller with `pick_output_type`.
 */
#include "client/video/mf_win.hpp"

#include <cstring>

#include "d3d/d3d_win.hpp"

#include <mferror.h>
#include <wmcodecdsp.h>

namespace zepa::client::video {

using d3d::hr_error;

Result<Com<IMFTransform>> find_hevc_decoder() {
  MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_HEVC};
  IMFActivate** list = nullptr;
  UINT32 count = 0;
  const HRESULT listed = MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER,
                                   &input, nullptr, &list, &count);
  if (FAILED(listed)) return fail(hr_error("MFTEnumEx", listed));
  Com<IMFTransform> decoder;
  HRESULT last = S_OK;
  // Runs through the whole list even after a decoder is found, because each entry holds a
  // reference that must be released before the array is freed.
  for (UINT32 i = 0; i < count; ++i) {
    if (!decoder) {
      last = list[i]->ActivateObject(IID_PPV_ARGS(decoder.put()));
      // Leaves the pointer empty, so the next entry is tried.
      if (FAILED(last)) decoder.reset();
    }
    list[i]->Release();
  }
  CoTaskMemFree(list);
  if (count == 0) return fail("no HEVC decoder installed", MF_CODEC_NOT_FOUND);
  // E_POINTER stands for an activation that reported success but gave no object.
  if (!decoder) return fail(hr_error("ActivateObject", FAILED(last) ? last : E_POINTER));
  return decoder;
}

Result<Com<IMFTransform>> make_h264_decoder() {
  Com<IMFTransform> decoder;
  const HRESULT hr =
      CoCreateInstance(CLSID_CMSH264DecoderMFT, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(decoder.put()));
  if (FAILED(hr) || !decoder) return fail(hr_error("the H.264 decoder", FAILED(hr) ? hr : E_POINTER));
  return decoder;
}

Result<Com<IMFDXGIDeviceManager>> make_device_manager(ID3D11Device* device) {
  UINT token = 0;
  Com<IMFDXGIDeviceManager> manager;
  HRESULT hr = MFCreateDXGIDeviceManager(&token, manager.put());
  if (FAILED(hr) || !manager) return fail(hr_error("MFCreateDXGIDeviceManager", FAILED(hr) ? hr : E_POINTER));
  // The manager accepts a device only with the token handed out when it was created.
  hr = manager->ResetDevice(device, token);
  if (FAILED(hr)) return fail(hr_error("ResetDevice", hr));
  return manager;
}

Status set_input(IMFTransform* decoder, IMFDXGIDeviceManager* manager, const InputType& type) {
  Com<IMFAttributes> attributes;
  // A transform may have no attribute store; it is then used without the low-latency setting.
  if (SUCCEEDED(decoder->GetAttributes(attributes.put())) && attributes) {
    (void)attributes->SetUINT32(MF_LOW_LATENCY, TRUE);
  }
  HRESULT hr = S_OK;
  // Sent before the media types, so the decoder already knows the device when its formats are
  // settled. Without a manager this step is skipped.
  if (manager != nullptr) {
    hr = decoder->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager));
    if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_SET_D3D_MANAGER", hr));
  }
  Com<IMFMediaType> media;
  hr = MFCreateMediaType(media.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateMediaType", hr));
  (void)media->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  (void)media->SetGUID(MF_MT_SUBTYPE, type.hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264);
  (void)MFSetAttributeSize(media.get(), MF_MT_FRAME_SIZE, type.width, type.height);
  // The rate is stored as a ratio over 1: 60 becomes 60/1.
  if (type.frame_rate != 0) {
    (void)MFSetAttributeRatio(media.get(), MF_MT_FRAME_RATE, type.frame_rate, 1);
    (void)media->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  }
  hr = decoder->SetInputType(0, media.get(), 0);
  if (FAILED(hr)) return fail(hr_error("SetInputType", hr));
  return ok();
}

Status MfTransform::begin_streaming(bool start_of_stream) {
  HRESULT hr = decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_NOTIFY_BEGIN_STREAMING", hr));
  if (!start_of_stream) return ok();
  hr = decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  if (FAILED(hr)) return fail(hr_error("MFT_MESSAGE_NOTIFY_START_OF_STREAM", hr));
  return ok();
}

// The unit is copied, so the caller's bytes are not needed after the return. On false the decoder
// has kept nothing, and the same unit must be fed again after a drain.
Result<bool> MfTransform::feed(std::span<const std::uint8_t> unit, std::int64_t sample_time) {
  Com<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(unit.size()), buffer.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateMemoryBuffer", hr));
  BYTE* bytes = nullptr;
  hr = buffer->Lock(&bytes, nullptr, nullptr);
  if (FAILED(hr)) return fail(hr_error("IMFMediaBuffer::Lock", hr));
  // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
  if (!unit.empty()) std::memcpy(bytes, unit.data(), unit.size());
  (void)buffer->Unlock();
  (void)buffer->SetCurrentLength(static_cast<DWORD>(unit.size()));
  Com<IMFSample> sample;
  hr = MFCreateSample(sample.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateSample", hr));
  (void)sample->AddBuffer(buffer.get());
  (void)sample->SetSampleTime(sample_time);
  hr = decoder_->ProcessInput(0, sample.get(), 0);
  // Tested before FAILED, since this code is a failure HRESULT too but only means that output must
  // be taken first.
  if (hr == MF_E_NOTACCEPTING) return false;
  if (FAILED(hr)) return fail(hr_error("ProcessInput", hr));
  return true;
}

// The size is asked for at each call, because a new output type can change it.
Result<Com<IMFSample>> MfTransform::memory_sample() {
  MFT_OUTPUT_STREAM_INFO info{};
  HRESULT hr = decoder_->GetOutputStreamInfo(0, &info);
  if (FAILED(hr)) return fail(hr_error("GetOutputStreamInfo", hr));
  Com<IMFMediaBuffer> buffer;
  hr = MFCreateMemoryBuffer(info.cbSize, buffer.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateMemoryBuffer", hr));
  Com<IMFSample> sample;
  hr = MFCreateSample(sample.put());
  if (FAILED(hr)) return fail(hr_error("MFCreateSample", hr));
  (void)sample->AddBuffer(buffer.get());
  return sample;
}

Result<Output> MfTransform::output() {
  // Ends the life of the previous Picture's handles, and drops the hold on the decoder's sample
  // before another is asked for.
  sample_.reset();
  MFT_OUTPUT_DATA_BUFFER data{};
  Com<IMFSample> given;
  if (samples_ == Samples::Memory) {
    auto made = memory_sample();
    if (!made) return fail(made.error());
    given = std::move(made).value();
    // Only lent: `given` keeps the reference, so in Memory mode nothing is released through
    // `data`.
    data.pSample = given.get();
  }
  DWORD status = 0;
  const HRESULT hr = decoder_->ProcessOutput(0, 1, &data, &status);
  // The decoder may attach an event collection whatever the result, and the caller has to release
  // it.
  if (data.pEvents != nullptr) data.pEvents->Release();
  // The decoder's own sample is ours to release once it hands one out.
  if (samples_ == Samples::FromDecoder && data.pSample != nullptr) *sample_.put() = data.pSample;
  // The result is looked at only now that the events are released and the sample has an owner, so
  // the early returns leak neither.
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return Output{Output::Step::NeedMoreInput, {}};
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) return Output{Output::Step::StreamChange, {}};
  if (FAILED(hr)) return fail(hr_error("ProcessOutput", hr));
  // Kept only after success: a failed call leaves `sample_` empty.
  if (samples_ == Samples::Memory) sample_ = std::move(given);
  if (!sample_) return fail(hr_error("ProcessOutput", E_POINTER));

  Output out{Output::Step::Picture, {}};
  out.picture.sample = reinterpret_cast<std::uintptr_t>(sample_.get());
  Com<IMFMediaBuffer> buffer;
  HRESULT got = sample_->GetBufferByIndex(0, buffer.put());
  if (FAILED(got)) return fail(hr_error("GetBufferByIndex", got));
  Com<IMFDXGIBuffer> dxgi;
  got = buffer->QueryInterface(IID_PPV_ARGS(dxgi.put()));
  if (FAILED(got)) {
    // A memory buffer is no IMFDXGIBuffer, so this failure is expected here. The picture goes out
    // with its sample alone; texture, size and format stay 0.
    if (samples_ == Samples::Memory) return out;
    return fail(hr_error("IMFDXGIBuffer", got));
  }
  Com<ID3D11Texture2D> texture;
  got = dxgi->GetResource(IID_PPV_ARGS(texture.put()));
  if (FAILED(got) || !texture) return fail(hr_error("IMFDXGIBuffer::GetResource", FAILED(got) ? got : E_POINTER));
  // Decoders often hand out one texture array for many pictures; the index tells which slice holds
  // this one.
  UINT subresource = 0;
  got = dxgi->GetSubresourceIndex(&subresource);
  if (FAILED(got)) return fail(hr_error("IMFDXGIBuffer::GetSubresourceIndex", got));
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // The sample holds the texture alive as long as the picture is in use.
  out.picture.texture = reinterpret_cast<std::uintptr_t>(texture.get());
  out.picture.subresource = subresource;
  // The texture's size can exceed the visible picture, as decoders pad to whole blocks: 1080 lines
  // may come as 1088.
  out.picture.width = desc.Width;
  out.picture.height = desc.Height;
  out.picture.format = static_cast<std::uint32_t>(desc.Format);
  return out;
}

std::vector<std::uint32_t> MfTransform::output_subtypes() {
  std::vector<std::uint32_t> subtypes;
  for (DWORD i = 0;; ++i) {
    Com<IMFMediaType> type;
    // The list has no count: the first index that fails ends it, so a decoder with nothing to
    // offer gives an empty vector.
    if (FAILED(decoder_->GetOutputAvailableType(0, i, type.put())) || !type) break;
    GUID subtype{};
    // Data1 is the GUID's first 32 bits, where these subtypes carry their four-character code.
    if (SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) subtypes.push_back(subtype.Data1);
  }
  return subtypes;
}

Status MfTransform::pick_output_type() {
  std::vector<Com<IMFMediaType>> types;
  std::vector<std::uint32_t> subtypes;
  for (DWORD i = 0;; ++i) {
    Com<IMFMediaType> type;
    if (FAILED(decoder_->GetOutputAvailableType(0, i, type.put())) || !type) break;
    GUID subtype{};
    const HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    // Unlike in `output_subtypes`, an unreadable type is an error here, not skipped.
    if (FAILED(hr)) return fail(hr_error("MF_MT_SUBTYPE", hr));
    subtypes.push_back(subtype.Data1);
    // Both vectors grow together, so an index into one fits the other: with an unknown format
    // first and NV12 second, `choose_output` returns 1 and types[1] is set.
    types.push_back(std::move(type));
  }
  auto chosen = choose_output(subtypes);
  if (!chosen) return fail(chosen.error());
  const HRESULT hr = decoder_->SetOutputType(0, types[*chosen].get(), 0);
  if (FAILED(hr)) return fail(hr_error("SetOutputType", hr));
  return ok();
}

// The order matters: the decoder first learns that no input follows, then is told to give out what
// it still holds. The pictures are fetched with `output` afterwards.
void MfTransform::end_stream() {
  (void)decoder_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
  (void)decoder_->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
}

}  // namespace zepa::client::video
