// A display configuration held in memory, with the system's rules where the layout code relies
// on them: CDS_UPDATEREGISTRY | CDS_NORESET only stores settings, the null change applies what
// is stored, CDS_FULLSCREEN changes without storing, a mode the adapter lacks is refused with
// DISP_CHANGE_BADMODE. It backs the native build's system configuration and the tests.
// Added adapters stay hidden for a number of `adapters()` calls, as a new monitor takes a while
// to show up. Safe for concurrent use.
#pragma once

#include <mutex>

#include "display/display.hpp"

namespace zepa::display {

inline constexpr long DISP_CHANGE_BADMODE = -2, DISP_CHANGE_BADPARAM = -5;

class MemoryConfig final : public Config {
 public:
  struct Screen {
    Adapter adapter;
    Settings current;
    std::vector<Mode> modes;
    // Calls of `adapters()` before it is listed: 0 at once, negative never.
    int hidden_for = 0;
    bool readable = true;  // current settings
  };
  // Results in place of success, for the refusals tests need.
  struct Refusals {
    long primary = 0;  // a change with CDS_SET_PRIMARY
    long apply = 0;    // the null change of every device
    long temporary = 0;  // a CDS_FULLSCREEN switch
  };
  // Every change, as one line ("change NAME WxH@HZ at X,Y fields=0x.. flags=0x.."), to `log`.
  using Log = std::function<void(std::string_view)>;

  explicit MemoryConfig(std::vector<Screen> screens = {}, Log log = {});

  std::vector<Adapter> adapters() override;
  std::optional<Settings> current(const std::string& device) override;
  std::vector<Mode> modes(const std::string& device) override;
  long change(const std::string& device, const std::optional<Settings>& settings, std::uint32_t fields,
              std::uint32_t flags) override;
  std::optional<std::int64_t> monitor(const std::string& device) override;
  std::optional<std::string> primary() override;

  // A new adapter placed right of the others in its first mode, as a new monitor lands.
  void plug(Screen screen);
  void unplug(const std::string& name);
  void refuse(const Refusals& refusals);
  // Its monitor handle is never found (the layout change lost it).
  void lose_monitor(const std::string& name);

 private:
  struct Entry {
    Screen screen;
    Settings stored;
    bool lost = false;
  };
  Entry* find(const std::string& name);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::string primary_, stored_primary_;
  Refusals refusals_;
  Log log_;
};

// The native build's system configuration (display_posix.cpp).
MemoryConfig& system_memory();

// "WxH@HZ" with an optional "/BITS"; nothing when malformed.
std::optional<Mode> parse_mode(std::string_view text);
// Comma-separated modes, malformed ones skipped.
std::vector<Mode> parse_modes(std::string_view text);
// The native desktop "WxH@X,Y;...": sizes up to 16384, places within a million of the origin;
// malformed entries are skipped, none at all gives one 1280 x 720 screen at (0, 0).
std::vector<Settings> parse_desktop(std::string_view text);

}  // namespace zepa::display
