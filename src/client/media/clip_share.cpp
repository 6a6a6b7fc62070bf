/*
 * Sends local clipboard changes to the host: the watcher calls back, and each new text is encoded
 * once and sent in several copies.
 */
#include "client/media/clip_share.hpp"

#include "client/status.hpp"
#include "clip/clip.hpp"

namespace zepa::client {

namespace {
constexpr int COPIES = 3;
}

bool wants_clipboard(const Options& options, bool invite) {
  return !options.view_only && !options.no_clipboard && (!invite || options.trusted);
}

void send_clipboard_change(const SendPacket& send, std::atomic<std::uint32_t>& counter) {
  const auto text = clip::take_change();
  if (!text) return;
  // `fetch_add` returns the old value, hence the + 1. All copies share this id, so a receiver can
  // tell repeats from a new text.
  const std::uint32_t id = counter.fetch_add(1) + 1;
  const auto message = clip::encode(id, *text);
  for (int i = 0; i < COPIES; ++i) send(proto::PacketKind::Clipboard, message);
  (void)status::say(status::clip_sent(id, text->size()));
}

void share_clipboard(SendPacket send) {
  // The watcher lives as long as the process, so its state does too.
  static std::atomic<std::uint32_t> counter{0};
  clip::watch([send = std::move(send)] { send_clipboard_change(send, counter); });
}

}  // namespace zepa::client
