// What the "drivers" command knows about each driver and how it reads the outside programs'
// answers. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zepa::drivers {

enum class Proof { Digest, Signature };

struct Driver {
  std::string_view name;
  std::string_view download;  // the file name in the working folder
  std::string_view path;      // the download's path on its host
  Proof proof;
  std::vector<std::string> arguments;  // of the silent installer
};

// The three drivers; nothing for any other name.
std::optional<Driver> find_driver(std::string_view name);

// Where the installers come from and what proves them genuine: built in, and natively
// replaceable for tests (ZEPA_SIM_DRIVER_ORIGIN, ZEPA_SIM_DIGEST_VDD, ZEPA_SIM_DIGEST_VIGEM,
// ZEPA_SIM_SIGNER as "CN|O").
struct Trust {
  std::string vdd_host, vigem_host, cable_host;  // scheme and host, no path
  std::string vdd_digest, vigem_digest;          // 64 lower-case hexadecimal digits
  std::string signer_cn, signer_o;               // the VB-CABLE setup's certificate subject
};
Trust trust();
std::string download_url(const Trust& trust, const Driver& driver);
std::string expected_digest(const Trust& trust, const Driver& driver);

// The names of a comma-separated list that are drivers, in order, repeats kept.
std::vector<std::string> parse_names(std::string_view list);

// The VB-CABLE installer for the machine: ARM64's when PROCESSOR_ARCHITECTURE is "arm64" in any
// letter case.
std::string_view cable_installer(const std::optional<std::string>& architecture);

// The PowerShell scripts that unpack the archive and report the installer's signature as
// "STATUS|SUBJECT".
std::string expand_script(std::string_view archive, std::string_view folder);
std::string signature_script(std::string_view installer);

// The signature report trimmed: the status must be exactly "Valid" and the subject's CN and O
// exactly the trusted ones. The failure names the subject.
Status check_signature(std::string_view report, const Trust& trust);

// One attribute of a certificate subject ("CN=A, O=\"B, C\", C=FR"); values may be quoted
// with "" standing for a quote inside.
std::optional<std::string> subject_field(std::string_view subject, std::string_view key);

// The silent installer's exit code: 0 and 3010 (restart needed) are success.
Status check_exit(std::uint32_t code);

}  // namespace zepa::drivers
