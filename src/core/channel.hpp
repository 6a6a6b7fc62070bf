// A queue between threads: any number of senders, one receiver, unbounded. Either end may
// end it: close() says the senders are done (the receiver still drains what is queued, then
// sees the end); drop_receiver() says the receiver is gone (the queue empties and every later
// send fails). All members may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace zepa::core {

template <class T>
class Channel {
 public:
  // False once either end has ended the channel; the value is then dropped.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || receiver_gone_) return false;
      queue_.push_back(std::move(value));
    }
    changed_.notify_all();
    return true;
  }

  // Queues all under one lock, so a waiting receiver finds them together.
  bool send_all(std::span<const T> values) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || receiver_gone_) return false;
      queue_.insert(queue_.end(), values.begin(), values.end());
    }
    changed_.notify_all();
    return true;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
  }

  // Waits until a value comes or the channel is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    return pop();
  }

  // As receive(), waiting at most `timeout`; closed() tells an end from a time-out.
  std::optional<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    return pop();
  }

  // Never waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return pop();
  }

  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // True once closed within `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closed_; });
  }

 private:
  std::optional<T> pop() {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    return value;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> queue_;
  bool closed_ = false, receiver_gone_ = false;
};

}  // namespace zepa::core
