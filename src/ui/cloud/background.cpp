/*
 * Three loops paced by services.sleep, each ending when a sleep returns false. notifier compares
 * the pending requests with those it has already seen, publish_games compares the game list with
 * the last one the cloud accepted, and check_updates acts on the outcome of each check. What a
 * loop remembers lives in its own local variables, so nothing is carried over to the next start of
 * the process.
 */
#include "ui/cloud/background.hpp"

#include <set>

#include "cloud/cloud.hpp"
#include "ui/cloud/actions.hpp"
#include "update/update.hpp"

namespace zepa::ui {
namespace {

using namespace std::chrono_literals;
using cloud::Json;

constexpr auto NOTIFIER_PASS = 1s;
constexpr auto FIRST_PUBLISH = 6s, REPUBLISH = 600s;
// FIRST_CHECK is slept at the top of every round, so the other two waits add to it: 22 + 8 = 30 s
// after a failed check, 21600 + 8 = 21608 s after a good one.
constexpr auto FIRST_CHECK = 8s, CHECK_RETRY = 22s, CHECK_AGAIN = 21600s;

constexpr Bilingual JOIN_TITLE{"Join request", "طلب انضمام"};
constexpr Bilingual JOIN_TEXT{"{} wants to join and play. Click to accept or decline.",
                              "{} يبي ينضم ويلعب معك. اضغط هنا للقبول أو الرفض."};
constexpr Bilingual FRIEND_TITLE{"Friend request", "طلب صداقة"};
constexpr Bilingual FRIEND_TEXT{"{} wants to add you on ZEPA.", "{} يبي يضيفك في ZEPA."};
constexpr Bilingual UPDATE_TEXT{"ZEPA {} is ready. Open ZEPA to update.", "تحديث جديد {} جاهز. افتح ZEPA لتحديثه."};

// `key` tells entries apart and `name` is what the notice shows, so two join requests with the
// same name but different tokens give two notices.
struct Named {
  std::string key, name;
};

// Announces the entries not seen before while nobody looks, and forgets the ones that left,
// so one that comes back is announced again. One seen on screen is never announced later.
void announce(std::set<std::string>& seen, const std::vector<Named>& now, bool looking, Services& services,
              Bilingual title, Bilingual text) {
  std::set<std::string> present;
  for (const Named& entry : now) {
    present.insert(entry.key);
    // The insert must stay the left operand: it then also runs while somebody looks and marks the
    // entry as seen. With the operands swapped, the entry would be announced once the front end
    // closes.
    if (seen.insert(entry.key).second && !looking) notify(services, title, text, entry.name);
  }
  std::erase_if(seen, [&present](const std::string& key) { return !present.contains(key); });
}

// Copies the entries under the mutex so that the notices are shown after it is released.
std::vector<Named> join_requests(const StatePtr& state) {
  std::vector<Named> requests;
  std::lock_guard lock(state->mutex);
  for (const RequestInfo& request : state->state.host.requests) requests.push_back({request.token, request.name});
  return requests;
}

// Without a client or a readable account document the list is empty. announce then forgets the
// earlier names, so requests still pending when the document returns count as new.
std::vector<Named> friend_requests(Services& services) {
  std::vector<Named> names;
  const auto client = services.cloud();
  if (!client) return names;
  const Json view = client->view_.get();
  if (!view.is_object()) return names;
  const auto incoming = view.find("incoming");
  if (incoming == view.end() || !incoming->is_array()) return names;
  for (const Json& name : *incoming) {
    if (name.is_string()) names.push_back({name.get<std::string>(), name.get<std::string>()});
  }
  return names;
}

}  // namespace

void notifier(const StatePtr& state, Services& services) {
  std::set<std::string> joins, friends;
  while (services.sleep(NOTIFIER_PASS)) {
    const std::uint64_t now = services.now_us(), last = LAST_POLL.load();
    // A poll may be stored between the two reads, making `last` the later time; the unsigned
    // difference would then wrap to a huge value, hence the first test. With now = 10,000,000, a
    // poll at 8,000,000 counts as looking (2 s), one at 7,000,000 does not (exactly 3 s).
    const bool looking = now < last || now - last < LOOKING_US;
    announce(joins, join_requests(state), looking, services, JOIN_TITLE, JOIN_TEXT);
    announce(friends, friend_requests(services), looking, services, FRIEND_TITLE, FRIEND_TEXT);
  }
}

void publish_games(Services& services) {
  std::string last;
  for (;;) {
    // JSON text is never empty, so an empty `last` reliably means that nothing has been accepted
    // yet.
    const auto wait = last.empty() ? FIRST_PUBLISH : REPUBLISH;
    std::shared_ptr<cloud::Cloud> client;
    do {
      if (!services.sleep(wait)) return;
      client = services.cloud();
    } while (!client || !client->signed_in());
    const Json summary = games::summary(services.scan_games());
    std::string text = summary.dump();
    if (text == last) continue;
    Json record = device_fields();
    record["games"] = summary;
    // `last` changes only on success, so a refused list still differs from it at the next round
    // and is sent again.
    if (client->request("device", std::move(record))) {
      last = std::move(text);
      client->refresh();
    }
  }
}

void check_updates(Services& services) {
  while (services.sleep(FIRST_CHECK)) {
    const auto client = services.cloud();
    if (!client || !services.check_update(*client)) {
      if (!services.sleep(CHECK_RETRY)) return;
      continue;
    }
    // Announced versions are not remembered, so an update that stays available is announced after
    // each successful check.
    if (const std::string version = update::STATUS.get().available; !version.empty()) {
      notify(services, ZEPA_TITLE, UPDATE_TEXT, version);
    }
    if (!services.sleep(CHECK_AGAIN)) return;
  }
}

}  // namespace zepa::ui
