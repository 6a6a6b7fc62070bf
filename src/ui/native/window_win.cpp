#include "ui/native/native.hpp"

namespace zepa::ui::native {

std::atomic<std::uintptr_t> MAIN{0};

Status run(const StatePtr&) { return fail("create window: the ZEPA window is not available in this version yet"); }
void show() {}
void refresh_soon() {}

}  // namespace zepa::ui::native
