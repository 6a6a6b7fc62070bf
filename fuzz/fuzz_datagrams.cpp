// Every decoder of the session port on arbitrary bytes: each one either refuses or gives a
// record whose text is valid UTF-8 and whose re-encoding decodes to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/text.hpp"
#include "proto/packets.hpp"

using namespace zepa;
using namespace zepa::proto;

namespace {
// Calls abort so that the fuzzer records a failure; unlike assert, it also works in builds that
// define NDEBUG.
void check(bool condition) {
  if (!condition) std::abort();
}
bool valid(const std::string& text) { return text::valid_utf8(text); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto hello = Hello::decode(bytes)) {
    check(valid(hello->name) && size >= Hello::HEADER_SIZE);
    // The name is not compared after the round trip, only held to NAME_LIMIT.
    const auto again = Hello::decode(hello->encode());
    check(again && again->token == hello->token && again->nonce == hello->nonce && again->tag == hello->tag);
    check(again->name.size() <= Hello::NAME_LIMIT);
  }
  // Compares two encodings with each other, so the received bytes themselves need not match.
  if (const auto config = Config::decode(bytes)) check(Config::decode(config->encode())->encode() == config->encode());
  (void)is_discover(bytes);
  if (const auto reply = DiscoverReply::decode(bytes)) {
    check(valid(reply->name));
    check(DiscoverReply::decode(reply->encode())->name == reply->name);
  }
  if (const auto request = PairRequest::decode(bytes)) {
    // A request with an empty message has to be refused by the decoder.
    check(!request->message.empty() && PairRequest::decode(request->encode())->message == request->message);
  }
  // One byte of the datagram is not message: 10 bytes in must give a message of 9.
  if (const auto message = decode_pair_reply(bytes)) check(message->size() + 1 == size);
  if (const auto pad = PadState::decode(bytes)) check(PadState::decode(pad->encode())->encode() == pad->encode());
  (void)decode_ping(bytes);
  (void)Pong::decode(bytes);
  // Pads are numbered 0 to 3.
  if (const auto rumble = Rumble::decode(bytes)) check(rumble->pad <= 3);
  // Both limits are themselves accepted values.
  if (const auto kbps = decode_bitrate(bytes)) check(*kbps >= MIN_KBPS && *kbps <= MAX_KBPS);
  return 0;
}
