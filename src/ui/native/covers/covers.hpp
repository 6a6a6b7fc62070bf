// Game covers: a Steam game's library picture (or, failing that, its header) fetched once per
// process by curl from the store's image server into the configuration folder's "covers",
// decoded on the window thread and cached per render target. While a cover is missing or on
// its way the caller draws its own placeholder; a finished download wakes the window.
//
// Natively the image server is ZEPA_SIM_IMAGE_BASE (in place of "https://" and the host),
// curl is the program ZEPA_SIM_CURL names (os/tool.hpp), and decoding only reads the size from
// a JPEG frame header or a PNG IHDR: anything else does not decode.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/native/app.hpp"

namespace zepa::ui::native {

inline constexpr std::string_view COVER_HOST = "cdn.cloudflare.steamstatic.com";
// A reply of this many bytes or fewer is an error page, not a picture.
inline constexpr std::size_t COVER_MIN_BYTES = 1000;

// The appid of a game summary's `steam` member: only a JSON integer 0..4294967295, since the
// list comes from another device and a cast would fetch and show another game's cover.
std::optional<std::uint32_t> steam_appid(const Json& steam);

// "covers/<appid>.jpg" in the configuration folder; builds the path only.
std::string cover_file(std::uint32_t appid);
// The addresses tried in order: the library picture, then the header. Any thread.
std::vector<std::string> cover_addresses(std::uint32_t appid);

// Appids whose download this process has started. It only grows: a failed cover is not tried
// again until the program restarts. Any thread.
class CoverAsked {
 public:
  // False when the appid was already there.
  bool add(std::uint32_t appid);
  bool contains(std::uint32_t appid) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> ids_;
};
extern CoverAsked COVER_ASKED;

// The cover as a picture of the current render target, or none (no target, no file yet, or a
// file that does not decode, which is deleted so a later run fetches it again). A missing
// file starts its download. Called while drawing a frame.
std::optional<Image> cover_bitmap(App& app, std::uint32_t appid);
// Starts the download thread once per appid while the file is missing.
void ensure_cover(std::uint32_t appid);
// The download thread's work, blocking: each address into "<appid>.part" by curl, the first
// reply of more than COVER_MIN_BYTES renamed to the cover file and the window woken; the part
// file removed when none is.
void download_cover(const std::string& path, std::uint32_t appid);

// Where a picture of width x height goes so that it covers `box`: scaled by the larger of the
// two ratios and centred, so the overflow is cropped equally on both sides.
R cover_placement(R box, float width, float height);
// Draws the picture into the rounded `box` (mirrored in Arabic like every rectangle).
void draw_cover(App& app, R box, float radius, const Image& image);

// The platform halves (covers_win.cpp, covers_posix.cpp).
std::string cover_image_base();
std::optional<Pixels> decode_cover(const std::string& path);

}  // namespace zepa::ui::native
