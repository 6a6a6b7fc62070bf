// The control server's request reader on arbitrary bytes, cut into arbitrary reads: it never
// routes past its limits, and whatever it routes passed the Host check and holds valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/text.hpp"
#include "ui/http.hpp"

namespace {

// Serves the fuzz input as a client connection that arrives in small pieces. The first input byte
// sets the piece size and the rest is the request, which handle() reads and may route to a
// callback that checks the limits. The same bytes then go straight to the form, percent-decoding
// and escaping helpers.
class ChunkedConnection final : public zepa::ui::Connection {
 public:
  // The result is 1 to 64, never 0, so a read into a non-empty buffer returns 0 only once the
  // bytes are used up. For example, 200 gives 200 % 64 + 1 = 9.
  ChunkedConnection(std::string_view bytes, std::uint8_t chunk) : bytes_(bytes), chunk_(chunk % 64 + 1) {}
  std::optional<std::size_t> read(std::span<char> buffer, std::chrono::milliseconds) override {
    const std::size_t size = std::min({buffer.size(), bytes_.size(), chunk_});
    bytes_.copy(buffer.data(), size);
    bytes_.remove_prefix(size);
    return size;
  }
  bool write(std::string_view) override { return true; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ChunkedConnection connection(bytes, data[0]);
  const zepa::os::SystemClock clock;
  zepa::ui::Server server{47811, "", [&](const std::string& method, const std::string& path, const std::string& body) {
                            if (body.size() > zepa::ui::MAX_BODY || !zepa::text::valid_utf8(body)) std::abort();
                            if (method.size() > zepa::ui::MAX_LINE || path.size() > zepa::ui::MAX_LINE) std::abort();
                            return zepa::ui::reply("200 OK", "text/plain", "ok");
                          },
                          {}};
  zepa::ui::handle(connection, server, clock);
  (void)zepa::ui::form(bytes);
  if (!zepa::text::valid_utf8(zepa::ui::percent_decode(bytes))) std::abort();
  const std::string escaped = zepa::ui::esc(bytes);
  for (const char c : escaped) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
