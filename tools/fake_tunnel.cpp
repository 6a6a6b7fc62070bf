// A stand-in for the tunnel program in tests (copied as cloudflared.exe onto a test PATH).
// ZEPA_FAKE_TUNNEL_SCRIPT names a file of lines: "sleep MS", "exit CODE", "out TEXT" (to
// standard output), anything else goes to standard error as it stands. After the script it
// waits to be killed. ZEPA_FAKE_TUNNEL_RECORD names a file that gets "pid N", one "arg TEXT"
// per argument, "handover TEXT" when ZEPA_HANDOVER is set and, natively, one "fd N" per open
// descriptor.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#include <shellapi.h>
static long own_pid() { return _getpid(); }
static void list_descriptors(std::ostream&) {}
// The arguments as UTF-8: the narrow argv holds only what the ANSI code page can.
static std::vector<std::string> arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> all;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    all.push_back(std::move(text));
  }
  LocalFree(wide);
  return all;
}
#else
#include <unistd.h>

#include <filesystem>
static long own_pid() { return getpid(); }
static std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
static void list_descriptors(std::ostream& out) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    out << "fd " << entry.path().filename().string() << "\n";
  }
}
#endif

int main(int argc, char** argv) {
  if (const char* record = std::getenv("ZEPA_FAKE_TUNNEL_RECORD")) {
    // Binary: readers look for "\n" line ends on both builds.
    std::ofstream out(record, std::ios::app | std::ios::binary);
    out << "pid " << own_pid() << "\n";
    for (const std::string& argument : arguments(argc, argv)) out << "arg " << argument << "\n";
    if (const char* handover = std::getenv("ZEPA_HANDOVER")) out << "handover " << handover << "\n";
    list_descriptors(out);
  }
  if (const char* script = std::getenv("ZEPA_FAKE_TUNNEL_SCRIPT")) {
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("sleep ", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(line.c_str() + 6)));
      } else if (line.rfind("exit ", 0) == 0) {
        return std::atoi(line.c_str() + 5);
      } else if (line.rfind("out ", 0) == 0) {
        std::cout << line.substr(4) << std::endl;
      } else {
        std::cerr << line << std::endl;
      }
    }
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
