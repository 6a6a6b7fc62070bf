/*
 * Checks that a shared window record keeps its first setup and refuses a later one, and that
 * emitted events reach the channel of that first setup.
 */
#include "client/window/window_shared.hpp"

#include <gtest/gtest.h>

#include "client/input/input.hpp"

namespace zepa::client::window {
namespace {

TEST(WindowShared, TheFirstSetupStays) {
  Shared record;
  EventChannel first, second;
  window::Setup setup;
  setup.events = &first;
  setup.client_w = 0;  // never below 1
  setup.client_h = 540;
  setup.letters.lock = 'K';
  EXPECT_TRUE(set_up(record, setup));
  setup.events = &second;
  setup.letters.lock = 'L';
  EXPECT_FALSE(set_up(record, setup));
  EXPECT_EQ(record.letters.lock, 'K');
  EXPECT_EQ(record.client_w.load(), 1u);
  EXPECT_EQ(record.client_h.load(), 540u);

  emit(record, {1, 30, 1});
  // Closed before receiving: the event already queued must still come out.
  first.close();
  EXPECT_EQ(first.receive(), (proto::InputEvent{1, 30, 1}));
  emit(record, {1, 30, 0});  // the input thread is gone: dropped
}

}  // namespace
}  // namespace zepa::client::window
