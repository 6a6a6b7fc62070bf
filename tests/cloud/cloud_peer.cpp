// The cloud client as a process for the end-to-end tests: started from the home's settings,
// driven by lines on standard input, answering on standard output.
//   request OP JSON    -> "reply JSON" or "error OP TEXT", from a thread of its own, so requests
//                         can wait together
//   json               -> the account state document
//   status             -> "status TEXT" ("status none" without a client)
//   wait STATUS SECS   -> "status STATUS" once it holds, else "timeout TEXT"
// Events the push callback gets are printed as "incoming JSON". Standard input ending ends the
// process while the connection thread still runs.
#include <chrono>
#include <thread>

#include "cloud/cloud.hpp"
#include "core/text.hpp"
#include "os/console.hpp"

namespace {

using zepa::cloud::Json;

void line(const std::string& text) { (void)zepa::os::write_stdout(text + "\n"); }

}  // namespace

int main() {
  zepa::cloud::start([](const Json& event) { line("incoming " + event.dump()); });
  while (auto input = zepa::os::read_stdin_line()) {
    const std::string_view text = zepa::text::trim(*input);
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const auto cloud = zepa::cloud::get();
    if (!cloud) {
      line("status none");
      continue;
    }
    if (word == "request") {
      const std::size_t split = rest.find(' ');
      const std::string op(rest.substr(0, split));
      Json fields = split == std::string_view::npos ? Json::object() : Json::parse(rest.substr(split + 1), nullptr, false);
      if (!fields.is_object()) fields = Json::object();
      std::thread([cloud, op, fields = std::move(fields)]() mutable {
        auto reply = cloud->request(op, std::move(fields));
        line(reply ? "reply " + reply->dump() : "error " + op + " " + reply.error().message);
      }).detach();
    } else if (word == "json") {
      line(cloud->json());
    } else if (word == "status") {
      line("status " + cloud->status());
    } else if (word == "wait") {
      const std::size_t split = rest.find(' ');
      const std::string wanted(rest.substr(0, split));
      const auto seconds = zepa::text::parse_u32(split == std::string_view::npos ? "10" : rest.substr(split + 1));
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(10));
      while (cloud->status() != wanted && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      line(cloud->status() == wanted ? "status " + wanted : "timeout " + cloud->status());
    }
  }
  return 0;
}
