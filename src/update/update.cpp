/*
 * Finds, downloads and installs a newer signed release through the request function it is given.
 * check only records the version it learned of; apply fetches the manifest again and does not rely
 * on an earlier check. The download is proven against the signed size and digest before any
 * program file is renamed, and later failures try to put the previous program back. STATUS carries
 * the progress and the last error to other threads, under its own lock.
 */
#include "update/update.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "install/install.hpp"
#include "os/error.hpp"
#include "os/file.hpp"

namespace zepa::update {

Record STATUS;

// Returns a copy, so the caller reads a consistent set of fields without holding the lock.
Progress Record::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void Record::set_available(std::string version) {
  std::lock_guard lock(mutex_);
  value_.available = std::move(version);
}

// State and progress change under one lock, so a reader never sees a new state with the old share.
void Record::set_state(std::string state, float progress) {
  std::lock_guard lock(mutex_);
  value_.state = std::move(state);
  value_.progress = progress;
}

// True means the question was answered, not that an update exists: a missing version, an older one
// or a bad signature also gives true and leaves STATUS alone.
bool check(const Request& request, const Release& release, const Result<std::string>& program) {
  if (program && install::packaged(*program)) return true;
  const auto reply = request("update_info", nlohmann::json::object());
  if (!reply) return false;
  const auto version = reply->find("version");
  if (version == reply->end() || !version->is_string() || version->get_ref<const std::string&>().empty()) return true;
  if (newer(version->get_ref<const std::string&>()) && manifest_ok(*reply, release.key, release.label))
    STATUS.set_available(version->get<std::string>());
  return true;
}

namespace {

// The download, from the first chunk to a closed file that matches the manifest.
Status download(const Request& request, const std::string& path, std::uint64_t size, std::string_view sha256) {
  auto file = os::OutputFile::create(path, os::Contents::Program);
  if (!file) return fail("cannot write next to zepa.exe: " + os::system_text(file.error()));
  crypto::Sha256 digest;
  std::uint64_t received = 0;
  // The byte count so far is also the next offset, so the server may choose the length of each
  // chunk.
  while (received < size) {
    const auto reply = request("update_chunk", {{"offset", received}});
    if (!reply) return fail(reply.error());
    const auto data = reply->find("data");
    if (data == reply->end() || !data->is_string()) return fail("bad download");
    const auto bytes = b64_decode(data->get_ref<const std::string&>());
    if (!bytes) return fail("bad download");
    // An empty chunk would leave the offset where it is, and the loop would ask for it forever.
    if (bytes->empty()) return fail("the download stopped early");
    digest.update(crypto::bytes_of(*bytes));
    if (const auto written = file->write(*bytes); !written) return fail(os::system_text(written.error()));
    received += bytes->size();
    STATUS.set_state("downloading", static_cast<float>(received) / static_cast<float>(size));
  }
  // Closed before the verdict, so a late write error is reported and the file can be removed or
  // renamed afterwards.
  if (const auto closed = file->close(); !closed) return fail(os::system_text(closed.error()));
  // The last chunk may overshoot: with a size of 100, two chunks of 60 give 120 and are refused.
  // The digest is compared as lower-case text, so a manifest with upper-case digits does not
  // match.
  if (received != size || hex(digest.digest()) != sha256) {
    (void)os::remove_file(path);
    return fail("the download does not match the signed release");
  }
  return ok();
}

Status attempt(const Request& request, const Release& release, const Result<std::string>& program,
               const std::function<void()>& before_restart, const Restart& restart) {
  const auto manifest = request("update_info", nlohmann::json::object());
  if (!manifest) return fail(manifest.error());
  // This must precede the member reads below: [] on a constant JSON object requires the key to
  // exist, and manifest_ok has established that.
  if (!manifest_ok(*manifest, release.key, release.label)) return fail("the update is not signed by the ZEPA release key");
  if (!newer((*manifest)["version"].get_ref<const std::string&>())) return fail("already up to date");
  if (!program) return fail(os::system_text(program.error()));
  const std::string_view folder = os::parent_folder(*program);
  if (folder.empty()) return fail("no folder");

  // Keeping both files in the program's own folder lets the swap be done by renaming alone.
  const std::string download_path = os::join_path(folder, DOWNLOAD_NAME);
  const std::string old_path = os::join_path(folder, OLD_NAME);
  if (auto done = download(request, download_path, (*manifest)["size"].get<std::uint64_t>(),
                           (*manifest)["sha256"].get_ref<const std::string&>());
      !done)
    return done;

  (void)os::remove_file(old_path);
  // Windows lets a running program file be renamed but not overwritten, so the old one moves aside
  // to free the name.
  if (const auto aside = os::rename_file(*program, old_path); !aside)
    return fail("cannot replace zepa.exe: " + os::system_text(aside.error()));
  // Between the two renames no file has the program's name, so a failure here moves the old one
  // back.
  if (const auto in_place = os::rename_file(download_path, *program); !in_place) {
    (void)os::rename_file(old_path, *program);
    return fail("cannot replace zepa.exe: " + os::system_text(in_place.error()));
  }

  // Called once the new file is in place and before the restart, which normally does not return.
  if (before_restart) before_restart();
  // Exiting when the new copy never started would leave nothing running while reporting
  // success; the previous program goes back in place instead.
  if (const auto started = restart(*program); !started) {
    (void)os::rename_file(old_path, *program);
    return fail(os::system_text(started.error()));
  }
  return ok();
}

}  // namespace

// Wraps attempt so that each of its failure returns reaches STATUS from one place.
Status apply(const Request& request, const Release& release, const Result<std::string>& program,
             const std::function<void()>& before_restart, const Restart& restart) {
  auto result = attempt(request, release, program, before_restart, restart);
  if (!result) STATUS.set_state("error:" + result.error().message, 0);
  return result;
}

}  // namespace zepa::update
