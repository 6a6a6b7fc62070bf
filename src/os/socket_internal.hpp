// Shared by the socket and tcp files of each build only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/result.hpp"
#include "os/socket.hpp"

struct sockaddr;

namespace zepa::os {

// A fresh TCP socket of `family` (non-inheritable; overlapped on Windows) connected to
// `address` within `limit` (zero: no limit), blocking again once connected. Failures name `what`.
Result<TcpStream> connect_within(int family, const sockaddr* address, std::size_t size,
                                 std::chrono::milliseconds limit, const std::string& what);

}  // namespace zepa::os
