// The Windows registry: reading one string value and the names of a key's subkeys, and writing
// one string value. Any thread.
// Natively a stand-in reads the file ZEPA_SIM_REGISTRY names (an empty registry when unset),
// one entry a line, fields split by tabs, each field with "%" escapes for tab (%09), line feed
// (%0A), carriage return (%0D) and "%" (%25):
//   root<TAB>key path                               (a key, possibly empty)
//   root<TAB>key path<TAB>value name<TAB>type<TAB>data  (a value; the key exists with it)
// root is HKCU or HKLM, type sz, expand_sz or any other word for a value of another type; names
// compare ignoring letter case; expand_sz data comes back as stored, unexpanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::os {

enum class RegistryRoot { CurrentUser, LocalMachine };

// A REG_SZ or REG_EXPAND_SZ value, read into at most 1024 UTF-16 units with its terminating
// zero (so 1023 characters); nothing on any failure, a longer value or a value of another type.
std::optional<std::string> reg_str(RegistryRoot root, std::string_view key, std::string_view value);

// The names of the key's subkeys in the system's order (by name, ignoring case), each at most
// 255 UTF-16 units; nothing when the key cannot be opened for reading.
std::optional<std::vector<std::string>> reg_subkeys(RegistryRoot root, std::string_view key);

// Creates or opens the key for writing and stores one REG_SZ value (the key's default value
// without a name). Natively the stand-in's file is rewritten; with ZEPA_SIM_REGISTRY unset
// nothing is written and the call fails.
Status reg_set_str(RegistryRoot root, std::string_view key, const std::optional<std::string>& value,
                   std::string_view data);

}  // namespace zepa::os
