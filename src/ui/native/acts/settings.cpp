/*
 * Handles settings, language, drivers, updates and pairing. Most steps post a form to a local
 * route, while the language is written straight to the settings store. Driver installation runs on
 * a detached thread guarded by DRIVERS_BUSY and reports through notices. A choice setting looks up
 * its row, shows a popup and posts the picked value, after which after_setting tells the cloud
 * server if others can see that setting.
 */
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "drivers/drivers.hpp"
#include "install/install.hpp"
#include "os/file.hpp"
#include "settings/settings.hpp"
#include "ui/native/acts/acts.hpp"
#include "ui/native/acts/work.hpp"
#include "ui/native/settings/rows.hpp"
#include "ui/native/snapshot.hpp"

namespace zepa::ui::native {
namespace {

constexpr std::array<std::string_view, 3> DRIVERS = {"vigem", "vdd", "cable"};

// One driver run at a time: a second would raise a second elevation prompt and share the
// progress file, whose name carries only the process id.
std::atomic<bool>& DRIVERS_BUSY = *new std::atomic<bool>(false);

// The value is posted before after_setting runs, because the cloud request that may follow does
// not carry it.
void post_setting(const ActContext& c, const std::string& key, FormValue value) {
  post(c.state, "/api/settings", form({std::move(value)}));
  after_setting(c.state, key);
}

Then toggle_language() {
  settings::Settings settings = settings::Settings::load();
  // Anything other than "en" switches to "en", so a missing or unknown language also ends there;
  // the file is saved only if set accepts the value.
  if (settings.set("lang", settings.get("lang") == "en" ? "ar" : "en")) settings.save();
  if (Borrow app = borrow()) snapshot(*app);
  return Then::Refresh;
}

// Both closing texts arrive already translated, so the thread looks up no texts itself.
void install_drivers_thread(std::vector<std::string> missing, std::string done, std::string some) {
  const std::string progress = drivers::progress_file();
  const Status result = drivers::install_elevated(install::launcher(), missing, progress);
  (void)os::remove_file(progress);
  // Counts what is still absent after the run instead of relying on the result alone: with two
  // missing and one installed, still is 1 and the "some" text is shown. A failed run shows its own
  // message whatever the count.
  std::size_t still = 0;
  for (const std::string& name : missing) still += drivers::installed(name) ? 0 : 1;
  if (!result) {
    note(result.error().message, Kind::Problem);
  } else if (still > 0) {
    note(std::move(some), Kind::Problem);
  } else {
    note(std::move(done), Kind::Info);
  }
  // Comes last, after the progress file is removed and the notice set, so a new run cannot overlap
  // with either.
  DRIVERS_BUSY.store(false);
}

Then install_drivers() {
  if (DRIVERS_BUSY.load()) {
    note(t_now("driversWait"), Kind::Info);
    return Then::Refresh;
  }
  std::vector<std::string> missing;
  for (const std::string_view name : DRIVERS) {
    if (!drivers::installed(name)) missing.emplace_back(name);
  }
  if (missing.empty()) {
    note(t_now("driversAll"), Kind::Info);
    return Then::Stop;
  }
  note(t_now("driversWait"), Kind::Info);
  // Set before the thread starts; set afterwards, it could overwrite the false of a run that had
  // already ended and block later runs.
  DRIVERS_BUSY.store(true);
  start_detached([missing = std::move(missing), done = t_now("driversDone"), some = t_now("driversSome")]() mutable {
    install_drivers_thread(std::move(missing), std::move(done), std::move(some));
  });
  return Then::Refresh;
}

// Searches tabs 0 to 3 for the first choice row with this key; rows of another kind are passed
// over even if the key matches.
std::optional<Row> choice_row(std::string_view key) {
  for (std::size_t tab = 0; tab < 4; ++tab) {
    for (Row& row : rows(tab)) {
      if (row.kind == RowKind::Choice && row.key == key) return std::move(row);
    }
  }
  return std::nullopt;
}

Then choose_setting(const act::ChooseSetting& a, const ActContext& c) {
  const auto row = choice_row(a.key);
  if (!row) return Then::Stop;
  std::vector<std::string> labels;
  const std::string current = s(member(c.data, "settings"), a.key);
  // Stays empty when the current value matches no option, and the popup then opens without a mark.
  std::optional<std::size_t> marked;
  for (std::size_t i = 0; i < row->options.size(); ++i) {
    const RowOption& option = row->options[i];
    // A leading '@' makes the caption a text key: "@abc" shows the translation of "abc". Other
    // captions are shown as they are.
    labels.push_back(option.caption.starts_with('@') ? t_now(option.caption.substr(1)) : option.caption);
    if (!marked && option.value == current) marked = i;
  }
  const auto chosen = popup(labels, marked);
  // Labels were added in option order, so the chosen index fits options directly. A dismissed
  // popup posts nothing.
  if (chosen) post_setting(c, a.key, encoded(a.key, row->options[*chosen].value));
  return Then::Refresh;
}

}  // namespace

std::optional<Then> settings_steps(const Act& act, const ActContext& c) {
  return std::visit(
      [&](const auto& a) -> std::optional<Then> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::ToggleLanguage>) return toggle_language();
        if constexpr (std::is_same_v<T, act::InstallDrivers>) return install_drivers();
        if constexpr (std::is_same_v<T, act::Update>) {
          post(c.state, "/api/update", "");
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::Install>) {
          note(t_now("installing"), Kind::Info);
          post_worker(c.state, "/api/install", "", [](const std::string& error) {
            // Success leaves the "installing" notice standing, and an error is shown as received.
            if (!error.empty()) note(error, Kind::Problem);
          });
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::InstallLater>) {
          if (Borrow app = borrow()) app->install_later = true;
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::ToggleSetting>) {
          // Only "1" counts as on, so a missing or odd value is switched to "1".
          const std::string value = s(member(c.data, "settings"), a.key) == "1" ? "0" : "1";
          post_setting(c, a.key, verbatim(a.key, value));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::ChooseSetting>) return choose_setting(a, c);
        if constexpr (std::is_same_v<T, act::SetSetting>) {
          post(c.state, "/api/settings", form({encoded(a.key, a.value)}));
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::NewPin>) {
          post(c.state, "/api/pin/new", "");
          return Then::Refresh;
        }
        if constexpr (std::is_same_v<T, act::Unpair>) {
          post(c.state, "/api/unpair", form({encoded("id", a.id)}));
          return Then::Refresh;
        }
        return std::nullopt;
      },
      act);
}

// Call this after the setting has been posted: the request says only "device" and carries no
// value. Other keys cause no request.
void after_setting(const StatePtr& state, std::string_view key) {
  // The cloud server shows the device's name and friends setting to others.
  if (key == "name" || key == "friends_can_join") post_worker(state, "/api/cloud", form({verbatim("action", "device")}));
}

}  // namespace zepa::ui::native
