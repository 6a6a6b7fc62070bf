// Native stand-in for the shell and for starting programs: requests go to the stand-ins' log.
#include "os/shell.hpp"

#include <cerrno>

#include "os/error.hpp"
#include "os/file.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {

Status shell_open(std::string_view url) {
  sim_log("open " + std::string(url));
  return ok();
}

Status start_program(std::string_view path) {
  if (file_kind(path) != FileKind::File) return fail(error_from_code(path, ENOENT));
  std::string line = "start " + quote_argument(path);
  if (const std::string_view folder = parent_folder(path); !folder.empty()) line += " in " + std::string(folder);
  sim_log(line);
  return ok();
}

}  // namespace zepa::os
