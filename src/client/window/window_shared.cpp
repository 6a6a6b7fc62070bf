#include "client/window/window_shared.hpp"

namespace zepa::client::window {

Shared& shared() {
  static Shared record;
  return record;
}

}  // namespace zepa::client::window
