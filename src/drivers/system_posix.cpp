// Native stand-ins of the drivers command's outside steps, steered by ZEPA_SIM_* variables.
#include "drivers/system.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/text.hpp"
#include "drivers/catalog.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/random.hpp"
#include "os/sim_log.hpp"
#include "os/tool.hpp"

namespace zepa::drivers {

Trust trust() {
  Trust out{"https://drivers.invalid", "https://drivers.invalid", "https://drivers.invalid",
            std::string(64, '0'), std::string(64, '0'), "Vincent Burel", "Vincent Burel"};
  // One variable replaces all three hosts together, while the digests below are replaced one by
  // one.
  if (auto origin = os::get_env("ZEPA_SIM_DRIVER_ORIGIN")) out.vdd_host = out.vigem_host = out.cable_host = *origin;
  if (auto digest = os::get_env("ZEPA_SIM_DIGEST_VDD")) out.vdd_digest = *digest;
  if (auto digest = os::get_env("ZEPA_SIM_DIGEST_VIGEM")) out.vigem_digest = *digest;
  if (auto signer = os::get_env("ZEPA_SIM_SIGNER")) {
    // The value is split at the first bar: "A|B" gives "A" and "B". Without a bar the whole value
    // becomes signer_cn, and signer_o turns empty instead of keeping its default.
    const std::size_t bar = signer->find('|');
    out.signer_cn = signer->substr(0, bar);
    out.signer_o = bar == std::string::npos ? "" : signer->substr(bar + 1);
  }
  return out;
}

Result<std::string> make_work_folder() {
  // Tries at most four names, attempts 0 to 3.
  for (int attempt = 0;; ++attempt) {
    std::uint8_t random[16];
    os::random_fill(random);
    const std::string path = os::join_path(os::temp_folder(), "zepa-drivers-" + text::to_hex(random));
    // mkdir refuses a name that is already taken, even by a link, so success proves that the
    // folder is new.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    // Only a name collision is worth another random name; other errors would come back, so they
    // end the loop at once.
    if (errno != EEXIST || attempt == 3) return fail(os::last_error("cannot create " + path));
  }
}

Status unpack(std::string_view archive, std::string_view folder) {
  const std::string arguments[] = {"-NoProfile", "-NonInteractive", "-Command", expand_script(archive, folder)};
  if (auto ran = os::run_tool(os::Tool::PowerShell, arguments); !ran) return fail(os::system_text(ran.error()));
  os::SpawnOptions unzip;
  unzip.path = "/usr/bin/unzip";
  // With "-o" unzip overwrites files without asking; a question would leave the command waiting
  // for an answer.
  unzip.arguments = {"-q", "-o", std::string(archive), "-d", std::string(folder)};
  (void)os::run(std::move(unzip));
  // The outcome of unzip is dropped, so success here does not prove that files arrived; a caller
  // has to look for them.
  return ok();
}

// The setup is never run here. The call is logged before the file check, so an attempt on a
// missing file is recorded too.
Result<std::uint32_t> run_setup(std::string_view path, std::span<const std::string> arguments) {
  os::sim_log("setup " + os::command_line(path, arguments) + " in " + std::string(os::parent_folder(path)));
  if (os::file_kind(path) != os::FileKind::File) return fail("cannot start the setup: " + std::string(path) + " is missing");
  const auto code = os::get_env("ZEPA_SIM_SETUP_EXIT");
  // An unset variable means exit code 0, while a value that is not a number counts as 1.
  return code ? text::parse_u32(*code).value_or(1) : 0u;
}

void init_com() {}

bool run_elevated(std::string_view program, std::string_view parameters) {
  // Logged before the decision, so a declined elevation leaves its record as well.
  os::sim_log("runas " + std::string(program) + " " + std::string(parameters));
  if (os::get_env("ZEPA_SIM_ELEVATE") != "yes") return false;
  // "drivers NAMES "PROGRESS"": the names hold no blank, the quoted path may.
  os::SpawnOptions options;
  options.path = std::string(program);
  // For drivers vdd,cable "/tmp/a b.txt" the blanks are at 7 and 17, which gives "drivers",
  // "vdd,cable" and the rest as the path. With no second blank the length is huge and substr stops
  // at the end of the text.
  const std::size_t first = parameters.find(' '), second = parameters.find(' ', first + 1);
  options.arguments = {std::string(parameters.substr(0, first)), std::string(parameters.substr(first + 1, second - first - 1))};
  if (second != std::string_view::npos) {
    std::string_view path = parameters.substr(second + 1);
    // The arguments are handed over as a list, with no command line to parse, so the quotes would
    // otherwise become part of the file name.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    options.arguments.emplace_back(path);
  }
  auto child = os::spawn(options);
  if (child) (void)child->wait();
  return true;
}

}  // namespace zepa::drivers
