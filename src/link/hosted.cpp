#include "link/hosted.hpp"

#include "proto/util.hpp"

namespace zepa::link {

std::string Hosted::invite() const {
  if (code) return *code;
  const std::string room_hex = room ? proto::to_hex(room->id()) : std::string();
  if (!url.empty()) {
    std::string out = url + "/#k=" + k;
    if (room) out += "&r=" + room_hex + "&s=" + room->relay();
    return out;
  }
  // No tunnel: the relay is the link's authority.
  return "zepa://" + (room ? room->relay() : std::string()) + "/#k=" + k + "&r=" + room_hex;
}

}  // namespace zepa::link
