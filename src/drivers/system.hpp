// What the "drivers" command does apart on the two builds (private to the module). Natively the
// stand-ins record to ZEPA_SIM_LOG; ZEPA_SIM_SETUP_EXIT scripts the installer's exit code
// (default 0) and ZEPA_SIM_ELEVATE "yes" grants the elevation (anything else declines it).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/file.hpp"

namespace zepa::drivers {

// A fresh, randomly named folder only administrators and the system may open: in the Windows
// folder's Temp (natively the temporary folder, mode 0700). Never an existing one or a link.
Result<std::string> make_work_folder();

// Unpacks the archive into `folder` through PowerShell; only a PowerShell that cannot start
// fails, with the system's message. Natively recorded, then unpacked by Debian's unzip.
Status unpack(std::string_view archive, std::string_view folder);

// Runs the installer with its own folder as the working folder and waits: its exit code, or
// "cannot start the setup: " and the system's message.
Result<std::uint32_t> run_setup(std::string_view path, std::span<const std::string> arguments);

// The lower-case hexadecimal SHA-256 of the held file's bytes; "" when they cannot be read.
std::string sha256_held(os::HeldFile& file);

// COM on the calling thread, apartment-threaded; an earlier initialisation is accepted.
void init_com();

// Starts `program` with `parameters` through the elevation prompt and waits for it; false
// when the start was refused.
bool run_elevated(std::string_view program, std::string_view parameters);

}  // namespace zepa::drivers
