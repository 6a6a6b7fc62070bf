/*
 * Installs the drivers named in a list, taking each one that is not yet present through download,
 * check and silent setup. command() shares one work folder and one Trust among them and reports
 * every stage through Progress, to standard output and, when a path is given, to a file.
 * install_elevated() starts a program with elevated rights, with the names and the progress path
 * in the order command() reads them. A driver that fails is reported and the loop goes on to the
 * next.
 */
#include "drivers/drivers.hpp"

#include <optional>
#include <vector>

#include "core/text.hpp"
#include "drivers/catalog.hpp"
#include "drivers/system.hpp"
#include "os/console.hpp"
#include "os/env.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "os/registry.hpp"
#include "os/shell.hpp"
#include "os/tool.hpp"
#include "sound/sound.hpp"
#include "vdd/vdd.hpp"

namespace zepa::drivers {
namespace {

// Sends each line to standard output and to the file if there is one. If the file cannot be
// opened, only standard output is used, and failed writes do not stop an installation.
class Progress {
 public:
  explicit Progress(std::optional<std::string_view> path) {
    // The elevated copy must not follow a link planted at the caller's path.
    if (path) {
      if (auto opened = os::OutputFile::append(*path)) file_.emplace(std::move(*opened));
    }
  }
  void say(std::string_view name, std::string_view stage, std::string_view message = {}) {
    const std::string line = format_line({std::string(name), std::string(stage), std::string(message)});
    (void)os::write_stdout(line);
    if (file_) (void)file_->write(line);
  }

 private:
  std::optional<os::OutputFile> file_;
};

std::vector<std::string> powershell(std::string script) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::move(script)};
}

Status download(const Driver& driver, const Trust& trust, const std::string& path) {
  // -f turns HTTP errors into a nonzero exit code, so an error page is not taken for the
  // installer. -s with -S hides the progress meter but keeps the error text, which the failure
  // message below quotes. -L follows redirects.
  const std::vector<std::string> arguments = {"-fsSL", "--retry", "2",  "--max-time", "300",
                                              "-o",    path,      download_url(trust, driver)};
  auto finished = os::capture_tool(os::Tool::Curl, arguments);
  if (!finished) return fail("cannot download: " + os::system_text(finished.error()));
  if (finished->exit_code != 0) return fail("download failed (" + std::string(text::trim(finished->error)) + ")");
  return ok();
}

// The installer to run, held open from its check until it has run.
struct Checked {
  std::string path;
  os::HeldFile held;
};

// Returns the file to run together with its open handle. For a digest that is the download itself;
// for a signature it is the setup found inside the unpacked archive.
Result<Checked> verify(const Driver& driver, const Trust& trust, const std::string& download, const std::string& work) {
  if (driver.proof == Proof::Digest) {
    {
      auto held = os::HeldFile::open(download);
      // The digest is computed from the open file, and that same handle is moved into the result,
      // so there is no gap between check and hold.
      if (held && sha256_held(*held) == expected_digest(trust, driver)) return Checked{download, std::move(*held)};
    }  // closed before it is deleted
    (void)os::remove_file(download);
    return fail("the downloaded file is not the expected one");
  }
  const std::string folder = os::join_path(work, "vbcable");
  // A folder left from an earlier attempt is removed first so that find_file() cannot pick up an
  // old installer.
  if (os::file_kind(folder) != os::FileKind::Missing) (void)os::remove_tree(folder);
  if (auto unpacked = unpack(download, folder); !unpacked) return fail(unpacked.error());
  const std::string_view name = cable_installer(os::get_env("PROCESSOR_ARCHITECTURE"));
  const auto installer = find_file(folder, name);
  if (!installer) return fail(std::string(name) + " is missing from the package");
  // Opened before the signature is read, so the hold covers the check as well as the run.
  auto held = os::HeldFile::open(*installer);
  if (!held) return fail(std::string(name) + " is missing from the package");
  const auto report = os::capture_tool(os::Tool::PowerShell, powershell(signature_script(*installer)));
  // If PowerShell could not be run the report is empty, and check_signature() refuses it because
  // its status is not "Valid".
  const std::string output = report ? report->output : std::string();
  if (auto signed_by = check_signature(output, trust); !signed_by) return fail(signed_by.error());
  return Checked{*installer, std::move(*held)};
}

Status install_one(const Driver& driver, const Trust& trust, const Result<std::string>& work, Progress& progress) {
  progress.say(driver.name, "download");
  // The work folder arrives as a Result so that a failure to make it is reported for each driver
  // that needed it.
  if (!work) return fail(work.error());
  const std::string path = os::join_path(*work, driver.download);
  if (auto got = download(driver, trust, path); !got) return got;
  progress.say(driver.name, "verify");
  auto checked = verify(driver, trust, path, *work);
  if (!checked) return fail(checked.error());
  progress.say(driver.name, "install");
  // `checked` lives until the function returns, which keeps the installer held while the setup
  // runs.
  auto code = run_setup(checked->path, driver.arguments);
  if (!code) return fail(code.error());
  return check_exit(*code);
}

}  // namespace

// Each driver has its own sign of presence: an available vdd driver, the ViGEmBus service key in
// the registry, or an output found as "CABLE Input". An unknown name counts as not installed.
bool installed(std::string_view name) {
  if (name == "vdd") return vdd::available(vdd::system_driver()).has_value();
  if (name == "vigem") {
    return os::reg_subkeys(os::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\ViGEmBus").has_value();
  }
  if (name == "cable") {
    init_com();
    return sound::find_output("CABLE Input").has_value();
  }
  return false;
}

std::string elevated_parameters(std::span<const std::string> names, std::string_view progress_path) {
  std::string list;
  // Joined by commas without spaces, the names stay one argument: "vdd" and "cable" give "drivers
  // vdd,cable " followed by the quoted path.
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return "drivers " + list + " " + os::quote_argument(progress_path);
}

// Success here says nothing about the drivers themselves; their results are in the lines command()
// writes to the progress path.
Status install_elevated(std::string_view program, std::span<const std::string> names, std::string_view progress_path) {
  if (!run_elevated(program, elevated_parameters(names, progress_path))) return fail("Windows permission was not given");
  return ok();
}

// Takes the name list first and an optional progress path second. The result is ok even when a
// driver failed, so callers must read the "done" and "fail" lines.
Status command(std::span<const std::string> rest) {
  if (rest.empty()) return ok();
  const std::vector<std::string> names = parse_names(rest[0]);
  Progress progress(rest.size() > 1 ? std::optional<std::string_view>(rest[1]) : std::nullopt);
  auto work = make_work_folder();
  const Trust known = trust();
  for (const std::string& name : names) {
    // Checked right before each driver's turn, so a repeated name is not installed again once its
    // first installation is detected.
    if (installed(name)) {
      progress.say(name, "done");
      continue;
    }
    // The dereference relies on parse_names() having kept only names that find_driver() knows.
    const Status done = install_one(*find_driver(name), known, work, progress);
    if (done) {
      progress.say(name, "done");
    } else {
      progress.say(name, "fail", done.error().message);
    }
  }
  // Removed after the loop because the drivers share the folder. The installers' handles were
  // closed when install_one() returned.
  if (work) (void)os::remove_tree(*work);
  return ok();
}

}  // namespace zepa::drivers
