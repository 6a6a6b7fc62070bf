/*
 * Builds command lines, moves ownership of pipes and children, and runs a program to its end while
 * capturing its output. run sets the streams itself, spawns, drains both output pipes on two
 * threads and only then waits for the exit code. A moved-from Pipe or Process is left holding no
 * handle.
 */
#include "os/process.hpp"

#include <array>
#include <thread>

#include "core/text.hpp"
#include "os/shell.hpp"

namespace zepa::os {
namespace {

std::string read_all(Pipe& pipe) {
  std::string bytes;
  std::array<std::uint8_t, 4096> buffer;
  for (;;) {
    const Result<std::size_t> got = pipe.read(buffer);
    // A read error ends the loop like the end of the stream and keeps what has arrived.
    if (!got || *got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  pipe.close();
  // Decoded only as a whole, so a character split between two 4096-byte reads stays intact.
  return text::utf8_lenient(bytes);
}

}  // namespace

std::string command_line(std::string_view path, std::span<const std::string> arguments) {
  std::string line = quote_argument(path);
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line.append(quote_argument(argument));
  }
  return line;
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

Pipe::~Pipe() { close(); }

std::intptr_t Pipe::release() {
  const std::intptr_t handle = handle_;
  handle_ = INVALID;
  return handle;
}

Process::Process(Process&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      error(std::move(other.error)),
      handle_(other.handle_),
      pid_(other.pid_),
      exit_code_(other.exit_code_) {
  other.handle_ = -1;
  other.pid_ = 0;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Our own handle goes first, or the assignments below would lose it unclosed.
    release_handle();
    input = std::move(other.input);
    output = std::move(other.output);
    error = std::move(other.error);
    handle_ = other.handle_;
    pid_ = other.pid_;
    exit_code_ = other.exit_code_;
    other.handle_ = -1;
    other.pid_ = 0;
  }
  return *this;
}

Process::~Process() { release_handle(); }

Result<Finished> run(SpawnOptions options) {
  options.input = Connect::Null;
  options.output = options.error = Connect::Pipe;
  Result<Process> started = spawn(options);
  if (!started) return fail(started.error());
  Process& process = *started;
  // Both streams at once: a child that fills one pipe while we wait on the other would stall.
  std::string error;
  std::thread error_reader([&] { error = read_all(process.error); });
  std::string output = read_all(process.output);
  error_reader.join();
  // Waiting comes after draining: a child blocked on a full pipe would never end.
  const Result<std::uint32_t> code = process.wait();
  if (!code) return fail(code.error());
  return Finished{*code, std::move(output), std::move(error)};
}

}  // namespace zepa::os
