// Native stand-in for shell links: the properties as text lines, so tests can read them back.
#include "install/shortcut.hpp"

#include "core/text.hpp"
#include "os/file.hpp"

namespace zepa::install {
namespace {

// Each key here must be known to field(), or save_link would dereference a null pointer.
constexpr std::string_view KEYS[] = {"target", "arguments", "folder", "icon", "icon_index", "description"};

// The icon index is a number, so its text goes through `index` and the callers convert it; an
// unknown key gives null.
std::string* field(ShellLink& link, std::string_view key, std::string& index) {
  if (key == "target") return &link.target;
  if (key == "arguments") return &link.arguments;
  if (key == "folder") return &link.folder;
  if (key == "icon") return &link.icon;
  if (key == "icon_index") return &index;
  if (key == "description") return &link.description;
  return nullptr;
}

}  // namespace

Status save_link(const ShellLink& link, std::string_view path) {
  // field() hands out writable pointers, so a const link has to be copied first.
  ShellLink copy = link;
  std::string index = std::to_string(link.icon_index), out;
  for (std::string_view key : KEYS) out += std::string(key) + "=" + *field(copy, key, index) + "\n";
  if (auto written = os::write_file_atomic(path, out); !written) return fail(written.error());
  return ok();
}

Result<ShellLink> read_link(std::string_view path) {
  auto bytes = os::read_file(path);
  if (!bytes) return fail(bytes.error());
  ShellLink link;
  std::string index = "0";
  for (std::string_view line : text::split(*bytes, '\n')) {
    // Only the first "=" splits, so "arguments=a=b" reads back as "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // A line with an unknown key is skipped, and a repeated key keeps its last value.
    if (std::string* slot = field(link, line.substr(0, equals), index)) *slot = std::string(line.substr(equals + 1));
  }
  link.icon_index = static_cast<int>(text::parse_u32(index).value_or(0));
  return link;
}

}  // namespace zepa::install
