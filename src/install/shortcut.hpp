// Shell links (.lnk files), written and read back through the shell's IShellLinkW on the calling
// thread, which gets COM (single-threaded apartment) as a side effect. Natively a link is a small
// UTF-8 text file with one "key=value" line per property, in the order of ShellLink's members.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zepa::install {

struct ShellLink {
  std::string target, arguments, folder;  // an empty text is a property left unset
  std::string icon;
  int icon_index = 0;
  std::string description;
};

// Replaces a link at `path`. Fails with the system's message when the target, the arguments
// (where there are any) or the save cannot be set; the other properties are best effort.
Status save_link(const ShellLink& link, std::string_view path);

// The link's properties as the shell reports them.
Result<ShellLink> read_link(std::string_view path);

}  // namespace zepa::install
