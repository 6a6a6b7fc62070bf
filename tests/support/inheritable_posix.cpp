/*
 * Opens a POSIX pipe without close-on-exec, so exec keeps both ends open.
 */
#include "support/inheritable.hpp"

#include <unistd.h>

namespace zepa::test {

InheritablePipe inheritable_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return {};
  return {os::Pipe(ends[0]), os::Pipe(ends[1])};
}

}  // namespace zepa::test
