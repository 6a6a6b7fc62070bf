/*
 * Holds the fixed facts about the drivers and builds or reads the texts exchanged with outside
 * programs, without running anything itself. A name is looked up to a Driver, whose proof decides
 * whether a digest or a signature report vouches for its download. For a signature, the report
 * made by the script from signature_script() goes to check_signature(), which picks the subject
 * apart with subject_field().
 */
#include "drivers/catalog.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "os/shell.hpp"

namespace zepa::drivers {

std::optional<Driver> find_driver(std::string_view name) {
  if (name == "vdd") return Driver{"vdd", "parsec-vdd-0.45.0.0.exe", "/vdd/parsec-vdd-0.45.0.0.exe", Proof::Digest, {"/S"}};
  if (name == "vigem") {
    return Driver{"vigem", "ViGEmBus_1.22.0.exe",
                  "/nefarius/ViGEmBus/releases/download/v1.22.0/ViGEmBus_1.22.0_x64_x86_arm64.exe", Proof::Digest,
                  {"/exenoui", "/qn", "/norestart"}};
  }
  if (name == "cable") {
    return Driver{"cable", "VBCABLE_Driver_Pack46.zip", "/Download_CABLE/VBCABLE_Driver_Pack46.zip", Proof::Signature,
                  {"-i", "-h"}};
  }
  return std::nullopt;
}

std::string download_url(const Trust& trust, const Driver& driver) {
  // A name other than "vdd" and "vigem" falls through to the cable host, so the driver should come
  // from find_driver().
  const std::string& host = driver.name == "vdd" ? trust.vdd_host : driver.name == "vigem" ? trust.vigem_host : trust.cable_host;
  return host + std::string(driver.path);
}

std::string expected_digest(const Trust& trust, const Driver& driver) {
  // The cable driver has no digest because its proof is the signature.
  return driver.name == "vdd" ? trust.vdd_digest : driver.name == "vigem" ? trust.vigem_digest : std::string();
}

std::vector<std::string> parse_names(std::string_view list) {
  std::vector<std::string> names;
  for (std::string_view name : text::split(list, ',')) {
    // Names must match exactly, letter case included: "VDD" is dropped without an error.
    if (find_driver(name)) names.emplace_back(name);
  }
  return names;
}

std::string_view cable_installer(const std::optional<std::string>& architecture) {
  // An absent architecture selects the x64 installer.
  return architecture && text::ascii_lower(*architecture) == "arm64" ? "VBCABLE_Setup_ARM64.exe" : "VBCABLE_Setup_x64.exe";
}

std::string expand_script(std::string_view archive, std::string_view folder) {
  // -LiteralPath keeps brackets in a path from acting as wildcards, and -Force lets existing files
  // be overwritten.
  return "Expand-Archive -LiteralPath '" + os::powershell_quoted(archive) + "' -DestinationPath '" +
         os::powershell_quoted(folder) + "' -Force";
}

std::string signature_script(std::string_view installer) {
  // The $( ) parts are needed because a double-quoted PowerShell string does not expand a property
  // access by itself.
  return "$s = Get-AuthenticodeSignature -LiteralPath '" + os::powershell_quoted(installer) +
         "'; \"$($s.Status)|$($s.SignerCertificate.Subject)\"";
}

// Walks the subject attribute by attribute and returns the first whose name equals the key. For
// CN="A, O=B", O=C and the key O, the quoted value is consumed whole, so the O= inside it is not
// taken for an attribute and the result is C.
std::optional<std::string> subject_field(std::string_view subject, std::string_view key) {
  std::size_t at = 0;
  while (at <= subject.size()) {
    while (at < subject.size() && subject[at] == ' ') ++at;
    const std::size_t equals = subject.find('=', at);
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = text::trim(subject.substr(at, equals - at));
    std::string value;
    std::size_t i = equals + 1;
    if (i < subject.size() && subject[i] == '"') {
      for (++i; i < subject.size(); ++i) {
        if (subject[i] != '"') {
          value.push_back(subject[i]);
        } else if (i + 1 < subject.size() && subject[i + 1] == '"') {
          value.push_back('"');
          ++i;
        } else {
          ++i;
          break;
        }
      }
      while (i < subject.size() && subject[i] != ',') ++i;
    } else {
      const std::size_t comma = std::min(subject.find(',', i), subject.size());
      value = std::string(text::trim(subject.substr(i, comma - i)));
      i = comma;
    }
    if (name == key) return value;
    // Steps over the comma. After the last value this lands past the end and stops the loop.
    at = i + 1;
  }
  return std::nullopt;
}

Status check_signature(std::string_view report, const Trust& trust) {
  report = text::trim(report);
  const std::size_t bar = report.find('|');
  const std::string_view status = report.substr(0, bar);
  // Without a bar the whole report is the status and the subject is empty. A missing CN or O gives
  // nothing, which compares unequal to any string and so fails the check below.
  const std::string_view subject = bar == std::string_view::npos ? std::string_view() : report.substr(bar + 1);
  // Exact fields, not a substring: "O=Not VB-Audio" or a CN holding the vendor's name must fail.
  if (status != "Valid" || subject_field(subject, "CN") != trust.signer_cn || subject_field(subject, "O") != trust.signer_o) {
    return fail("the setup's signature is not VB-Audio's (" + std::string(subject) + ")");
  }
  return ok();
}

Status check_exit(std::uint32_t code) {
  if (code == 0 || code == 3010) return ok();
  // The signed cast shows high codes as negative numbers: 0xFFFFFFFF is reported as -1.
  return fail("the setup ended with code " + std::to_string(static_cast<std::int32_t>(code)));
}

}  // namespace zepa::drivers
