/*
 * Sends a program file to the cloud server as a new release, in one upload of begin, chunks and
 * end. The local checks come first: the program must report the version being published, and its
 * file must be readable. Only then does it connect, ask for the code if none was given, and
 * compare the server's public key with the built-in one. The first failure ends the run with its
 * message, and later steps are not tried.
 */
#include "update/publish.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "crypto/crypto.hpp"
#include "os/error.hpp"
#include "os/file.hpp"
#include "web/http.hpp"

namespace zepa::update {

// Returns nothing even when the tries run out, so the caller cannot tell a settled client from one
// still connecting.
void settle(const std::function<std::string()>& status, const std::function<void()>& pause) {
  for (int i = 0; i < SETTLE_TRIES; ++i) {
    const std::string now = status();
    if (now == "signed-out" || now == "awaiting" || now == "on") return;
    pause();
  }
}

Status publish(const std::string& program, const std::string& version, const std::string& given_code,
               const PublishIo& io) {
  const auto output = io.run_version(program);
  if (!output) return fail(output.error());
  // Trimmed because a console program's output usually ends in a line break, which would make the
  // comparison fail.
  const std::string_view reported = text::trim(*output);
  if (reported != version) return fail(fmt::format("{} is version {}, not {}", program, reported, version));

  const auto file = os::read_file(program);
  if (!file) return fail(program + ": " + os::system_text(file.error()));
  // Digest, size and chunks all come from this one copy in memory, so a file changed on disk
  // meanwhile cannot make them disagree.
  const std::string digest = hex(crypto::sha256(crypto::bytes_of(*file)));
  const std::size_t size = file->size();

  const auto request = io.connect();
  if (!request) return fail("set cloud_server and cloud_key in the settings first");

  std::string code(text::trim(given_code));
  if (code.empty()) {
    io.print("Code from \"ZEPA Publish\" in your authenticator: ");
    const auto line = io.read_line();
    if (!line) return fail(line.error());
    code = std::string(text::trim(*line));
    // Spaces inside a typed code are dropped, so "123 456" is sent as "123456"; a code given as an
    // argument is only trimmed at its ends.
    std::erase(code, ' ');
  }

  const auto begun = (*request)("publish_begin", {{"code", code}, {"version", version}, {"size", size}, {"sha256", digest}});
  if (!begun) return fail(begun.error());
  // Compared before the first chunk goes out, since programs holding the built-in key would reject
  // a release signed with another.
  const auto key = begun->find("public");
  if (key == begun->end() || !key->is_string() || key->get_ref<const std::string&>() != io.key)
    return fail("the server's publish key is not the one built into ZEPA (was publishing set up again?)");
  const auto upload_member = begun->find("upload");
  const std::string upload =
      upload_member != begun->end() && upload_member->is_string() ? upload_member->get<std::string>() : "";

  // A file of 400000 bytes goes out as 150000, 150000 and 100000, showing 37, 75 and 100%. An
  // empty file skips the loop, and with it the division by size.
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t length = std::min(size - offset, PUBLISH_CHUNK);
    const auto chunk = crypto::bytes_of(std::string_view(*file).substr(offset, length));
    const auto sent = (*request)("publish_chunk", {{"upload", upload}, {"offset", offset}, {"data", web::base64(chunk)}});
    if (!sent) return fail(sent.error());
    io.print(fmt::format("\rsending {}%", (offset + length) * 100 / size));
    offset += length;
  }
  io.print("\n");

  const auto ended = (*request)("publish_end", {{"upload", upload}});
  if (!ended) return fail(ended.error());
  io.print(fmt::format("published ZEPA {} ({} bytes, sha256 {}); every ZEPA will update within a few hours\n", version,
                       size, digest));
  return ok();
}

}  // namespace zepa::update
