// The feed and drain rules of the player's decoder, over a small transform interface so both
// builds run them: Media Foundation on Windows (mf_win.hpp), fakes in the tests. The receive
// thread owns a DecodeLoop; nothing here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace zepa::client::video {

// The first 32 bits of the standard four-character-code subtypes.
inline constexpr std::uint32_t SUBTYPE_NV12 = 0x3231564E;
inline constexpr std::uint32_t SUBTYPE_AYUV = 0x56555941;

// Media Foundation codes the portable rules hand out (HRESULTs, kept as the OS codes are).
inline constexpr long MF_INVALID_MEDIA_TYPE = static_cast<std::int32_t>(0xC00D36B4u);
inline constexpr long MF_CODEC_NOT_FOUND = static_cast<std::int32_t>(0xC00D5212u);
inline constexpr long MF_NOT_ACCEPTING = static_cast<std::int32_t>(0xC00D36B5u);

inline constexpr int MAX_REFUSALS = 4;         // MF_E_NOTACCEPTING answers per access unit
inline constexpr int MAX_STREAM_CHANGES = 16;  // format changes followed in one drain or probe
inline constexpr std::size_t VIEW_CACHE_LIMIT = 64;

// "NV12" when the four bytes, lowest first, are ASCII letters or digits; else 8 hex digits.
std::string format_name(std::uint32_t subtype);
// Which offered output type to set: the first NV12 or AYUV, else the first one; an error with
// MF_INVALID_MEDIA_TYPE when nothing is offered.
Result<std::size_t> choose_output(std::span<const std::uint32_t> offered);

// One decoded picture as the decoder handed it out.
struct Picture {
  std::uintptr_t texture = 0;  // the decoder's texture (0 for a memory buffer)
  std::uint32_t subresource = 0;
  std::uint32_t width = 0, height = 0, format = 0;  // the texture's size and DXGI format
  std::uintptr_t sample = 0;  // the decoder's sample, valid until its next `output`
};

struct Output {
  enum class Step { NeedMoreInput, StreamChange, Picture } step = Step::NeedMoreInput;
  Picture picture;
};

// A decoder transform with its input type set and streaming begun.
class Transform {
 public:
  virtual ~Transform() = default;
  // False when the decoder refuses input now and must be drained first.
  virtual Result<bool> feed(std::span<const std::uint8_t> unit, std::int64_t sample_time) = 0;
  virtual Result<Output> output() = 0;
  // The subtypes of the output types offered now, in the decoder's order; unreadable ones left out.
  virtual std::vector<std::uint32_t> output_subtypes() = 0;
  // Sets the output type `choose_output` picks from what is offered now.
  virtual Status pick_output_type() = 0;
  // End of stream and a drain command; failures are ignored.
  virtual void end_stream() = 0;
};

std::vector<std::string> output_names(Transform& decoder);

// Makes a decoder for one codec, set up as far as streaming; the old one is untouched.
class DecoderMaker {
 public:
  virtual ~DecoderMaker() = default;
  virtual Result<std::unique_ptr<Transform>> make(bool hevc) = 0;
};

// Where pictures go: presented at once. Its views of decoder textures die with the decoder's
// textures, so the loop tells it when they stop being valid.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual void release_views() = 0;
  virtual Status show(const Picture& picture) = 0;
};

class DecodeLoop {
 public:
  DecodeLoop(DecoderMaker& maker, PictureSink& sink) : maker_(maker), sink_(sink) {}
  // One access unit → pictures presented. A change of codec makes a new decoder first; when
  // that fails the old one stays and the next unit of the new codec tries again.
  Result<std::uint32_t> decode(std::span<const std::uint8_t> unit, std::uint64_t capture_us, bool hevc);

 private:
  Result<std::uint32_t> drain();

  DecoderMaker& maker_;
  PictureSink& sink_;
  std::unique_ptr<Transform> decoder_;
  std::optional<bool> hevc_;
};

// Views keyed by (texture, subresource); emptied before an insertion once it holds more than
// VIEW_CACHE_LIMIT, so a decoder that keeps handing out new textures cannot grow it.
template <class View>
class ViewCache {
 public:
  // The cached view, or the one `make()` returns (a Result<View>), then cached.
  template <class Make>
  Result<View*> find_or_make(std::uintptr_t texture, std::uint32_t subresource, Make&& make) {
    const Key key{texture, subresource};
    if (auto found = views_.find(key); found != views_.end()) return &found->second;
    if (views_.size() > VIEW_CACHE_LIMIT) views_.clear();
    auto made = make();
    if (!made) return fail(made.error());
    return &views_.emplace(key, std::move(made).value()).first->second;
  }
  void clear() { views_.clear(); }
  std::size_t size() const { return views_.size(); }

 private:
  using Key = std::pair<std::uintptr_t, std::uint32_t>;
  std::map<Key, View> views_;
};

}  // namespace zepa::client::video
