// Runs against the system clipboard under Wine and the stand-in natively. `LAST` is
// process-wide, so every test uses texts of its own.
#include "clip/clip.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "clip/backend.hpp"

namespace zepa::clip {
namespace {

TEST(ClipMessage, EncodesIdAndTextAndDecodesLeniently) {
  const auto bytes = encode(0x01020304, "héllo");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 3, 2, 1, 'h', 0xC3, 0xA9, 'l', 'l', 'o'}));
  const auto message = decode(bytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 0x01020304u);
  EXPECT_EQ(message->text, "héllo");

  EXPECT_FALSE(decode(std::span(bytes).first(3)));
  const auto empty = decode(std::span(bytes).first(4));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  const std::vector<std::uint8_t> invalid{1, 0, 0, 0, 'a', 0xFF, 'b'};
  EXPECT_EQ(decode(invalid)->text, "a\xEF\xBF\xBD" "b");
}

TEST(ClipRetries, GivesUpAfterTenFailedTries) {
  int attempts = 0, pauses = 0;
  EXPECT_TRUE(with_retries([&] { return ++attempts == 3; }, [&] { ++pauses; }));
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(pauses, 2);
  attempts = pauses = 0;
  EXPECT_FALSE(with_retries([&] { return ++attempts < 0; }, [&] { ++pauses; }));
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(pauses, 10);
}

TEST(ClipSync, TakesEachNewTextOnceAndNeverEchoesWhatItWrote) {
  backend::write("sync A");  // another program copies
  EXPECT_EQ(take_change(), "sync A");
  EXPECT_EQ(take_change(), std::nullopt);  // the same text again
  backend::write("sync B");
  EXPECT_EQ(take_change(), "sync B");
  backend::write("sync A");
  EXPECT_EQ(take_change(), "sync A");

  set("from the peer");  // received text
  EXPECT_EQ(read(), "from the peer");
  EXPECT_EQ(take_change(), std::nullopt);
  backend::write("something else");
  EXPECT_EQ(take_change(), "something else");
  set("from the peer");  // no longer the last seen: written again
  EXPECT_EQ(read(), "from the peer");
}

TEST(ClipSync, SizeLimits) {
  const std::string largest(MAX_TEXT, 'x');
  const std::string too_large(MAX_TEXT + 1, 'y');
  set(largest);
  EXPECT_EQ(read(), largest);
  set(too_large);
  EXPECT_EQ(read(), largest);
  backend::write(too_large);
  EXPECT_EQ(take_change(), std::nullopt);
  backend::write("");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(take_change(), std::nullopt);
  set("");
  EXPECT_EQ(read(), "");
}

TEST(ClipWatch, ReportsChangesWithoutTheTextOnTheClipboardAtStart) {
  backend::write("there before the watcher");
  std::atomic<int> calls{0};
  watch([&] { ++calls; });
  EXPECT_EQ(take_change(), std::nullopt);
  // The listener registers on its own thread: copy again until it has reported one change.
  std::string copied;
  for (int i = 0; i < 30 && calls == 0; ++i) {
    copied = "copied while watching " + std::to_string(i);
    backend::write(copied);
    for (int wait = 0; wait < 20 && calls == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(calls.load(), 1);
  EXPECT_EQ(take_change(), copied);
  watch({});  // leave no callback pointing at this test's frame
}

}  // namespace
}  // namespace zepa::clip
