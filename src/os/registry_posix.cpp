// Native stand-in for the registry: the file ZEPA_SIM_REGISTRY names, read on every call.
#include "os/registry.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/registry_internal.hpp"

namespace zepa::os {
namespace {

// Counted in UTF-16 units with the terminating zero included, so the longest text reg_str returns
// has 1023 units.
constexpr std::size_t VALUE_UNITS = 1024;
// Also includes the terminator: a subkey name of 255 units is listed, one of 256 ends the list.
constexpr std::size_t NAME_UNITS = 256;

// Turns %XX back into its byte: "a%09b" becomes "a", a tab and "b". The bounds test needs two
// characters after the percent sign, so a trailing "%4" is copied as it stands, and so is a
// percent sign whose two characters do not parse as hex.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = field[i] == '%' && i + 2 < field.size() ? text::parse_hex_u32(field.substr(i + 1, 2)) : std::nullopt;
    out.push_back(byte ? static_cast<char>(*byte) : field[i]);
    if (byte) i += 2;
  }
  return out;
}

// Tab separates fields and newline separates entries, so neither may appear raw inside a field.
// The percent sign must be escaped as well: otherwise data that holds the text "%09" would come
// back from unescape as a tab.
std::string escape(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out.push_back(c);
  }
  return out;
}

// Splits at raw tabs first and unescapes each piece afterwards, so an escaped tab stays inside its
// field. There is at least one field even for an empty line, which is why entries() may read f[0]
// unchecked.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(unescape(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at)));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// One line of the file. With `value` false it only says that the key exists, and name, type and
// data are empty. With `value` true an empty name means the key's default value.
struct Entry {
  std::string key;  // the root's short name, "\" and the path as written: "HKCU\Software\x"
  std::string name, type, data;
  bool value = false;
};

// Builds the form that keys are compared in, never the form that is written: CurrentUser with
// "Software\X" gives "hkcu\software\x", and an empty key gives the bare root. Callers must
// lower-case Entry::key in the same way before comparing.
std::string full_key(RegistryRoot root, std::string_view key) {
  std::string out = root == RegistryRoot::CurrentUser ? "hkcu" : "hklm";
  if (!key.empty()) out += "\\" + std::string(key);
  return text::lower(out);
}

// Reads the whole file into entries in file order, duplicates included. An unset variable or a
// file that cannot be read gives an empty list, so callers see an empty registry and not an error.
std::vector<Entry> entries() {
  std::vector<Entry> out;
  const auto path = get_env("ZEPA_SIM_REGISTRY");
  const auto contents = path ? read_file(*path) : Result<std::string>(std::string());
  if (!contents) return out;
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::vector<std::string> f = fields_of(rest.substr(0, end));
    // A last line without a newline has `end` equal to the size of `rest`; the min keeps the
    // removal from running past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::string root = text::ascii_lower(f[0]);
    // Two fields are a key and five are a value. Other counts, such as the single empty field of a
    // blank line, and unknown roots are skipped.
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

// Key and name are matched without regard to case. The loop runs to the end instead of stopping at
// a match, so the last matching line decides: if that one is not a string or is too long, the
// result is nothing even when an earlier line would have fitted.
std::optional<std::string> reg_str(RegistryRoot root, std::string_view key, std::string_view value) {
  const std::string wanted = full_key(root, key), name = text::lower(value);
  std::optional<std::string> found;
  for (const Entry& entry : entries()) {
    if (!entry.value || text::lower(entry.key) != wanted || text::lower(entry.name) != name) continue;
    const bool string = entry.type == "sz" || entry.type == "expand_sz";
    // Length is measured in UTF-16 units, not bytes, and strictly below the limit to leave room
    // for a terminator: 1023 units pass, 1024 do not.
    found = string && text::to_utf16(entry.data).size() < VALUE_UNITS ? std::optional(text::utf8_lenient(entry.data))
                                                                       : std::nullopt;
  }
  return found;
}

// Collects the distinct names directly below the key. The key counts as existing when it has a
// line of its own or when anything lies below it, so "HKCU\a\b" alone makes "HKCU\a" exist. A key
// that does not exist gives nothing, while one without subkeys gives an empty list.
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
    // Each backslash in the prefix stands for one component to drop. For "hkcu\software\" that is
    // two: "HKCU\Software\Zed\x" shrinks to "Software\Zed\x", then to "Zed\x", and the name taken
    // is "Zed".
    for (std::size_t parts = std::count(prefix.begin(), prefix.end(), '\\'); parts > 0; --parts) {
      below.remove_prefix(below.find('\\') + 1);
    }
    const std::string name(below.substr(0, below.find('\\')));
    // Deeper keys and values repeat the same child, so a name is added once, in the spelling met
    // first.
    if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == text::lower(name); })) {
      names.emplace_back(text::lower(name), name);
    }
  }
  if (!exists) return std::nullopt;
  // Must come before the length check below, since that check drops everything sorted after the
  // overlong name.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& [lowered, name] : names) {
    if (text::to_utf16(name).size() >= NAME_UNITS) break;  // the enumeration stops at the first overlong name
    out.push_back(name);
  }
  return out;
}

namespace {

// reg's own spellings of a value type, as the stand-in's file writes them.
std::string stand_in_type(std::string_view type) {
  const std::string upper = text::ascii_lower(type);
  if (upper == "reg_sz") return "sz";
  if (upper == "reg_expand_sz") return "expand_sz";
  // "REG_DWORD" becomes "dword"; a type without the prefix passes through in lower case.
  return upper.starts_with("reg_") ? upper.substr(4) : upper;
}

// The inverse of what entries() parses. The key is cut at its first backslash into root and path,
// and a bare root gets an empty path, so a key line still has two fields and a value line five.
std::string line_of(const Entry& entry) {
  const std::size_t slash = entry.key.find('\\');
  const std::string root = entry.key.substr(0, slash), path = slash == std::string::npos ? "" : entry.key.substr(slash + 1);
  std::string line = escape(root) + "\t" + escape(path);
  if (entry.value) line += "\t" + escape(entry.name) + "\t" + escape(entry.type) + "\t" + escape(entry.data);
  return line + "\n";
}

// Rewrites the file from the given entries alone: whatever the caller left out of `kept`, and any
// line entries() skipped, is gone afterwards.
bool save(const std::string& path, const std::vector<Entry>& kept) {
  std::string contents;
  for (const Entry& entry : kept) contents += line_of(entry);
  return write_file_atomic(path, contents).has_value();
}

}  // namespace

// Takes the verb from the first argument and the key from the second, parses the options, filters
// the current entries, appends the new one for "add" and saves. Every return of 1 before the save
// leaves the file untouched, including the one for an unknown verb, which is noticed only after
// filtering.
std::uint32_t sim_reg_command(std::span<const std::string> arguments) {
  const auto path = get_env("ZEPA_SIM_REGISTRY");
  if (!path || arguments.size() < 2) return 1;
  std::string key(arguments[1]);
  const std::size_t slash = key.find('\\');
  const std::string root = text::ascii_lower(key.substr(0, slash));
  const std::string short_root = root == "hkey_current_user" ? "hkcu" : root == "hkey_local_machine" ? "hklm" : root;
  if (short_root != "hkcu" && short_root != "hklm") return 1;
  // The cut starts at the backslash, so it is kept: "HKEY_CURRENT_USER\Software\x" becomes
  // "hkcu\Software\x". The path keeps its spelling for the file.
  key = short_root + (slash == std::string::npos ? "" : key.substr(slash));
  std::optional<std::string> name;
  std::string type = "REG_SZ", data;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string option = text::ascii_lower(arguments[i]);
    if (option == "/f") continue;
    // Any option other than /f needs an argument after it, so the increments below cannot run past
    // the end.
    if (i + 1 >= arguments.size()) return 1;
    if (option == "/v") name = arguments[++i];
    else if (option == "/t") type = arguments[++i];
    else if (option == "/d") data = arguments[++i];
    else return 1;
  }
  // `name` itself still tells the cases apart: unset means the whole key, while an empty name
  // given with /v means the default value.
  const std::string wanted = text::lower(key), wanted_name = name ? text::lower(*name) : "";
  std::vector<Entry> kept;
  bool found = false;
  for (Entry& entry : entries()) {
    const std::string lowered = text::lower(entry.key);
    const bool same_value = name && entry.value && lowered == wanted && text::lower(entry.name) == wanted_name;
    // The added backslash limits the match to real descendants: deleting "hkcu\a" takes "hkcu\a\b"
    // along but leaves "hkcu\ab".
    const bool below = !name && (lowered == wanted || lowered.starts_with(wanted + "\\"));
    // For "add" only the value of the same name goes, to be replaced by the entry appended later.
    // For "delete" without /v the key goes with all that lies below it.
    const bool gone = arguments[0] == "delete" ? same_value || below : same_value;
    // Read only for "delete", where no match at all means failure.
    found = found || gone || (!name && lowered == wanted);
    if (!gone) kept.push_back(std::move(entry));
  }
  if (arguments[0] == "add") {
    // Without /v this is a bare key line, and line_of then leaves out the type and data.
    kept.push_back({key, name.value_or(""), stand_in_type(type), data, name.has_value()});
  } else if (arguments[0] != "delete" || !found) {
    return 1;
  }
  return save(*path, kept) ? 0 : 1;
}

// Replaces a value by dropping every entry of the same key and name and appending a new one at the
// end. No value name and an empty one both mean the default value.
Status reg_set_str(RegistryRoot root, std::string_view key, const std::optional<std::string>& value,
                   std::string_view data) {
  const auto path = get_env("ZEPA_SIM_REGISTRY");
  if (!path) return fail("cannot open the registry key: no registry stand-in is named");
  const std::string wanted = full_key(root, key), name = text::lower(value.value_or(""));
  std::vector<Entry> kept;
  for (Entry& entry : entries()) {
    if (!entry.value || text::lower(entry.key) != wanted || text::lower(entry.name) != name) kept.push_back(std::move(entry));
  }
  // Built anew because `wanted` is lower-cased, while the file should keep the key as the caller
  // spelled it.
  std::string written = root == RegistryRoot::CurrentUser ? "hkcu" : "hklm";
  if (!key.empty()) written += "\\" + std::string(key);
  // No separate key line is needed: reg_subkeys takes a value line as proof that its key exists.
  kept.push_back({std::move(written), value.value_or(""), "sz", std::string(data), true});
  if (!save(*path, kept)) return fail("cannot write the registry value");
  return ok();
}

}  // namespace zepa::os
