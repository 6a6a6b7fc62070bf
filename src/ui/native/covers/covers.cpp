/*
 * Drawing code asks cover_bitmap for a picture, which comes from the cache in App, else from the
 * file on disk. When there is no file, ensure_cover starts one detached thread per appid; it runs
 * download_cover, which fills a part file, renames it to the final name and asks for a refresh so
 * that a new frame can find it. The drawing side and the download thread meet only through the
 * file system, while COVER_ASKED guards its list with its own lock.
 */
#include "ui/native/covers/covers.hpp"

#include <algorithm>
#include <thread>

#include "os/file.hpp"
#include "os/tool.hpp"
#include "proto/config.hpp"
#include "ui/native/native.hpp"

namespace zepa::ui::native {

CoverAsked COVER_ASKED;

bool CoverAsked::add(std::uint32_t appid) {
  const std::lock_guard lock(mutex_);
  if (std::find(ids_.begin(), ids_.end(), appid) != ids_.end()) return false;
  ids_.push_back(appid);
  return true;
}

bool CoverAsked::contains(std::uint32_t appid) const {
  const std::lock_guard lock(mutex_);
  return std::find(ids_.begin(), ids_.end(), appid) != ids_.end();
}

// The unsigned test comes first because is_number_integer is also true for unsigned values. 620
// gives 620, while -1, 4294967296 and 2.0 give none.
std::optional<std::uint32_t> steam_appid(const Json& steam) {
  if (steam.is_number_unsigned()) {
    const auto value = steam.get<std::uint64_t>();
    if (value <= UINT32_MAX) return static_cast<std::uint32_t>(value);
  } else if (steam.is_number_integer()) {
    const auto value = steam.get<std::int64_t>();
    if (value >= 0 && value <= INT64_C(4294967295)) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

std::string cover_file(std::uint32_t appid) {
  return os::join_path(os::join_path(proto::config_dir(), "covers"), std::to_string(appid) + ".jpg");
}

std::vector<std::string> cover_addresses(std::uint32_t appid) {
  const std::string folder = cover_image_base() + "/steam/apps/" + std::to_string(appid);
  return {folder + "/library_600x900.jpg", folder + "/header.jpg"};
}

namespace {

// Cuts the last four characters without looking at them, so the path must end in ".jpg":
// "covers/620.jpg" becomes "covers/620.part".
std::string part_file(std::string_view path) {
  return std::string(path.substr(0, path.size() - std::string_view(".jpg").size())) + ".part";
}

bool is_file(const std::string& path) { return os::file_kind(path) == os::FileKind::File; }

}  // namespace

void download_cover(const std::string& path, std::uint32_t appid) {
  (void)os::create_dirs(os::parent_folder(path));
  const std::string part = part_file(path);
  for (const std::string& address : cover_addresses(appid)) {
    // With -f an HTTP error status becomes a non-zero exit code, which moves on to the next
    // address. Each try overwrites the same part file.
    const std::vector<std::string> arguments = {"-fsSL", "--max-time", "20", "-o", part, address};
    const auto code = os::run_tool(os::Tool::Curl, arguments);
    if (!code || *code != 0) continue;
    const auto bytes = os::read_file(part);
    if (!bytes || bytes->size() <= COVER_MIN_BYTES) continue;
    (void)os::rename_file(part, path);
    refresh_soon();
    return;
  }
  (void)os::remove_file(part);
}

void ensure_cover(std::uint32_t appid) {
  std::string path = cover_file(appid);
  // The file test runs first, so an appid whose cover exists is not recorded as asked. add tests
  // and inserts under one lock, so two callers cannot both start a thread.
  if (is_file(path) || !COVER_ASKED.add(appid)) return;
  std::thread(download_cover, std::move(path), appid).detach();
}

std::optional<Image> cover_bitmap(App& app, std::uint32_t appid) {
  const std::uint64_t target = app.canvas().target();
  if (target == 0) return std::nullopt;
  // Cached images belong to the target they were made for, so a new target empties the cache
  // before anything is looked up.
  if (target != app.covers_target) {
    app.covers.clear();
    app.covers_target = target;
  } else if (const auto found = app.covers.find(appid); found != app.covers.end()) {
    return found->second;
  }
  const std::string path = cover_file(appid);
  if (!is_file(path)) {
    ensure_cover(appid);
    return std::nullopt;
  }
  std::optional<Image> image;
  if (const auto pixels = decode_cover(path)) {
    image = app.canvas().image(*pixels);
  } else {
    // An error page saved as a cover would hide the picture for good; a later run fetches it.
    (void)os::remove_file(path);
  }
  // An empty result is cached too, so a failed decode is not repeated each frame. A missing file
  // returns earlier and is looked for again on the next call.
  app.covers[appid] = image;
  return image;
}

// A 600 x 900 picture in a 54 x 80 box: the ratios are 0.09 and 0.0889, so it is drawn 54 x 81 and
// starts 0.5 above the box.
R cover_placement(R box, float width, float height) {
  const float scale = std::max(box.w / width, box.h / height);
  const float w = width * scale, h = height * scale;
  return {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

void draw_cover(App& app, R box, float radius, const Image& image) {
  if (app.canvas().target() == 0 || image.width <= 0 || image.height <= 0) return;
  app.picture(image, box, radius, cover_placement(box, image.width, image.height));
}

}  // namespace zepa::ui::native
