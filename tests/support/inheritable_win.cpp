/*
 * Creates an anonymous Windows pipe with both handles marked inheritable, or returns two
 * default-made ends when that fails.
 */
#include "support/inheritable.hpp"

#include "os/win.hpp"

namespace zepa::test {

InheritablePipe inheritable_pipe() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &attributes, 0)) return {};
  return {os::Pipe(reinterpret_cast<std::intptr_t>(read)), os::Pipe(reinterpret_cast<std::intptr_t>(write))};
}

}  // namespace zepa::test
