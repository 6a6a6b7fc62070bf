/*
 * Finds a file by name in a folder tree and gives file contents as SHA-256 hex text; failures come
 * back as an empty optional or an empty string, not as an error.
 */
#include "drivers/drivers.hpp"

#include <vector>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "drivers/system.hpp"
#include "os/file.hpp"

namespace zepa::drivers {

std::optional<std::string> find_file(std::string_view folder, std::string_view name) {
  const auto entries = os::list_dir(folder);
  if (!entries) return std::nullopt;
  const std::string wanted = text::ascii_lower(name);
  // The listing's order decides which of several matches wins: a subfolder is searched to its end
  // before the entries listed after it.
  for (const std::string& entry : *entries) {
    const std::string path = os::join_path(folder, entry);
    if (os::plain_folder(path)) {
      if (auto found = find_file(path, name)) return found;
    } else if (text::ascii_lower(entry) == wanted) {
      return path;
    }
  }
  return std::nullopt;
}

// Works on the already open file, so nothing is looked up by path again. An empty file still
// yields a full digest, so "" can only mean a failed read.
std::string sha256_held(os::HeldFile& file) {
  const auto bytes = file.read_all();
  if (!bytes) return "";
  return text::to_hex(crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}));
}

std::string sha256_of(std::string_view path) {
  auto file = os::HeldFile::open(path);
  return file ? sha256_held(*file) : "";
}

}  // namespace zepa::drivers
