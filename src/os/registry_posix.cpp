// Native stand-in for the registry: the file ZEPA_SIM_REGISTRY names, read on every call.
#include "os/registry.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"

namespace zepa::os {
namespace {

constexpr std::size_t VALUE_UNITS = 1024;
constexpr std::size_t NAME_UNITS = 256;

std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = field[i] == '%' && i + 2 < field.size() ? text::parse_hex_u32(field.substr(i + 1, 2)) : std::nullopt;
    out.push_back(byte ? static_cast<char>(*byte) : field[i]);
    if (byte) i += 2;
  }
  return out;
}

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(unescape(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at)));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

struct Entry {
  std::string key;  // the root's short name, "\" and the path as written: "HKCU\Software\x"
  std::string name, type, data;
  bool value = false;
};

std::string full_key(RegistryRoot root, std::string_view key) {
  std::string out = root == RegistryRoot::CurrentUser ? "hkcu" : "hklm";
  if (!key.empty()) out += "\\" + std::string(key);
  return text::lower(out);
}

std::vector<Entry> entries() {
  std::vector<Entry> out;
  const auto path = get_env("ZEPA_SIM_REGISTRY");
  const auto contents = path ? read_file(*path) : Result<std::string>(std::string());
  if (!contents) return out;
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::vector<std::string> f = fields_of(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::string root = text::ascii_lower(f[0]);
    if ((f.size() != 2 && f.size() != 5) || (root != "hkcu" && root != "hklm")) continue;
    std::string key = f[1].empty() ? root : root + "\\" + f[1];
    if (f.size() == 5) {
      out.push_back({std::move(key), f[2], f[3], f[4], true});
    } else {
      out.push_back({std::move(key), "", "", "", false});
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> reg_str(RegistryRoot root, std::string_view key, std::string_view value) {
  const std::string wanted = full_key(root, key), name = text::lower(value);
  std::optional<std::string> found;
  for (const Entry& entry : entries()) {
    if (!entry.value || text::lower(entry.key) != wanted || text::lower(entry.name) != name) continue;
    const bool string = entry.type == "sz" || entry.type == "expand_sz";
    found = string && text::to_utf16(entry.data).size() < VALUE_UNITS ? std::optional(text::utf8_lenient(entry.data))
                                                                       : std::nullopt;
  }
  return found;
}

std::optional<std::vector<std::string>> reg_subkeys(RegistryRoot root, std::string_view key) {
  const std::string wanted = full_key(root, key), prefix = wanted + "\\";
  bool exists = false;
  std::vector<std::pair<std::string, std::string>> names;  // lower-cased for order and sameness; as written
  for (const Entry& entry : entries()) {
    const std::string lowered = text::lower(entry.key);
    if (lowered == wanted) exists = true;
    if (!lowered.starts_with(prefix)) continue;
    exists = true;
    // Lower-casing may change byte lengths: the name is cut from the key as written, by components.
    std::string_view below = entry.key;
    for (std::size_t parts = std::count(prefix.begin(), prefix.end(), '\\'); parts > 0; --parts) {
      below.remove_prefix(below.find('\\') + 1);
    }
    const std::string name(below.substr(0, below.find('\\')));
    if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == text::lower(name); })) {
      names.emplace_back(text::lower(name), name);
    }
  }
  if (!exists) return std::nullopt;
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& [lowered, name] : names) {
    if (text::to_utf16(name).size() >= NAME_UNITS) break;  // the enumeration stops at the first overlong name
    out.push_back(name);
  }
  return out;
}

}  // namespace zepa::os
