// A pipe whose ends every child started meanwhile would inherit, unless the spawn hands the
// child only the handles it names.
#pragma once

#include "os/process.hpp"

namespace zepa::test {

struct InheritablePipe {
  os::Pipe read, write;
};
InheritablePipe inheritable_pipe();

}  // namespace zepa::test
