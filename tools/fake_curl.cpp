// A stand-in for curl.exe under Wine, which has none: copied into the prefix's system32, it
// appends one JSON line to the file ZEPA_FAKE_CURL_LOG names (its own path and arguments),
// then fetches the path of the address (the last argument) over plain HTTP from 127.0.0.1 at
// ZEPA_FAKE_CURL_PORT into the file after "-o". As curl's -f does, a reply of 400 or more
// writes nothing and ends with 22; anything unreachable ends with 7.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "os/env.hpp"
#include "os/file.hpp"
#include "os/socket.hpp"

int main(int argc, char** argv) {
  using namespace zepa;
  const std::vector<std::string> words = os::arguments(argc, argv);
  if (const auto log = os::get_env_text("ZEPA_FAKE_CURL_LOG")) {
    nlohmann::json line = {{"path", os::program_path().value_or("")},
                           {"args", words}};
    std::ofstream(*log, std::ios::app) << line.dump() << '\n';
  }
  std::string output, address;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "-o" && i + 1 < words.size()) output = words[++i];
    else address = words[i];
  }
  const std::size_t host = address.find("://");
  const std::size_t path = host == std::string::npos ? std::string::npos : address.find('/', host + 3);
  const auto port = text::parse_u16(os::get_env_text("ZEPA_FAKE_CURL_PORT").value_or(""));
  if (output.empty() || path == std::string::npos || !port) return 2;
  auto stream = os::tcp_connect(os::with_port(os::LOOPBACK, *port), std::chrono::seconds(5));
  if (!stream) return 7;
  const std::string request = "GET " + address.substr(path) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!os::tcp_write(*stream, {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()})) return 7;
  std::string reply;
  std::uint8_t buffer[16384];
  for (;;) {
    const auto got = os::tcp_read(*stream, buffer);
    if (!got || got->outcome != os::Transfer::Outcome::Done || got->size == 0) break;
    reply.append(reinterpret_cast<const char*>(buffer), got->size);
  }
  const std::size_t body = reply.find("\r\n\r\n");
  const std::size_t space = reply.find(' ');
  if (body == std::string::npos || space == std::string::npos) return 7;
  const auto status = text::parse_u16(reply.substr(space + 1, 3));
  if (!status || *status >= 400) return 22;
  return os::write_file_atomic(output, std::string_view(reply).substr(body + 4)) ? 0 : 23;
}
