/*
 * Checks the text handling around driver installation: choosing drivers by name, writing and
 * reading progress lines, judging a signature report and an exit code, and building scripts,
 * parameters and download addresses. The functions are called on fixed strings and their results
 * compared, so nothing is downloaded, run or installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/catalog.hpp"
#include "drivers/drivers.hpp"

namespace zepa::drivers {
namespace {

// Sets just the expected signer names; the download test replaces the hosts itself.
Trust vendor() {
  Trust trust;
  trust.signer_cn = "Vincent Burel";
  trust.signer_o = "Vincent Burel";
  return trust;
}

TEST(DriverNames, OnlyExactNamesInOrderWithRepeats) {
  EXPECT_EQ(parse_names("vdd,bogus,,cable"), (std::vector<std::string>{"vdd", "cable"}));
  EXPECT_EQ(parse_names("vigem,vigem"), (std::vector<std::string>{"vigem", "vigem"}));
  // Names are neither trimmed nor case-folded: " vdd" keeps its leading blank, "cable " its
  // trailing one, and "VDD" is in the wrong case, so nothing remains.
  EXPECT_EQ(parse_names(" vdd,VDD,cable "), std::vector<std::string>{});
  EXPECT_EQ(parse_names(""), std::vector<std::string>{});
}

TEST(DriverNames, CableInstallerFollowsTheArchitectureInAnyCase) {
  EXPECT_EQ(cable_installer("ARM64"), "VBCABLE_Setup_ARM64.exe");
  EXPECT_EQ(cable_installer("arm64"), "VBCABLE_Setup_ARM64.exe");
  EXPECT_EQ(cable_installer("AMD64"), "VBCABLE_Setup_x64.exe");
  EXPECT_EQ(cable_installer(std::nullopt), "VBCABLE_Setup_x64.exe");
}

TEST(ProgressLines, OneLineEachWithBreaksAsBlanksAndReadBack) {
  EXPECT_EQ(format_line({"vdd", "download", ""}), "vdd download\n");
  // The \r and the \n each become one blank, hence the two blanks in the result. A break left in
  // place would split one report into two lines.
  const std::string failed = format_line({"cable", "fail", "download failed (curl: (6) a\r\ncurl: (7) b)"});
  EXPECT_EQ(failed, "cable fail download failed (curl: (6) a  curl: (7) b)\n");
  // parse_line() takes the line without its final newline. All after the second blank is the
  // message, so blanks inside it survive.
  const auto read = parse_line(failed.substr(0, failed.size() - 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "cable");
  EXPECT_EQ(read->stage, "fail");
  EXPECT_EQ(read->message, "download failed (curl: (6) a  curl: (7) b)");
  EXPECT_EQ(parse_line("vigem done")->stage, "done");
  EXPECT_FALSE(parse_line("vigem"));
}

TEST(Signature, StatusMustBeValidAndTheSubjectsNamesExact) {
  struct Case {
    std::string_view report;
    std::string_view failure;  // empty: accepted
  };
  // Blanks and line breaks around the report are tolerated and the order of fields is free, but
  // the status is case-sensitive and both names must match in full. In the case with CN=x, the
  // expected CN appears just inside the quoted O value, where it must not count as a field.
  const Case cases[] = {
      {"Valid|CN=Vincent Burel, O=Vincent Burel, L=Paris, C=FR\r\n", ""},
      {"  Valid|O=Vincent Burel, CN=Vincent Burel", ""},
      {"Valid|CN=\"Vincent Burel\", O=\"Vincent Burel\"", ""},
      {"NotSigned|CN=Vincent Burel, O=Vincent Burel", "(CN=Vincent Burel, O=Vincent Burel)"},
      {"valid|CN=Vincent Burel, O=Vincent Burel", "(CN=Vincent Burel, O=Vincent Burel)"},
      {"Valid|CN=Vincent Burel Fake, O=Vincent Burel", "(CN=Vincent Burel Fake, O=Vincent Burel)"},
      {"Valid|CN=x, O=\"Vincent Burel, CN=Vincent Burel\"", "(CN=x, O=\"Vincent Burel, CN=Vincent Burel\")"},
      {"Valid|CN=Vincent Burel", "(CN=Vincent Burel)"},
      {"Valid", "()"},
      {"", "()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const Status checked = check_signature(c.report, vendor());
    if (c.failure.empty()) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "the setup's signature is not VB-Audio's " + std::string(c.failure));
    }
  }
  // Inside a quoted value a doubled quote stands for one quote, and a comma does not end the
  // field.
  EXPECT_EQ(subject_field("CN=\"a \"\"b\"\", c\", O=d", "CN"), "a \"b\", c");
  EXPECT_EQ(subject_field("CN=a, O=d", "L"), std::nullopt);
}

TEST(SetupExit, RestartNeededIsSuccessOthersPrintSigned) {
  EXPECT_TRUE(check_exit(0));
  // 3010 is the Windows installer code for success with a restart still needed.
  EXPECT_TRUE(check_exit(3010));
  EXPECT_EQ(check_exit(1603).error().message, "the setup ended with code 1603");
  // 4294967295 is 2^32 - 1, which reads as -1 when the same 32 bits are taken as signed.
  EXPECT_EQ(check_exit(4294967295u).error().message, "the setup ended with code -1");
}

TEST(Scripts, PathsAreQuotedForPowerShell) {
  // A single quote inside a single-quoted PowerShell string is written twice. PowerShell also
  // treats the curly quote U+2019 (bytes E2 80 99) as a quote, so that one is doubled too.
  EXPECT_EQ(expand_script("C:\\T\\O'x.zip", "C:\\T\\vb\xE2\x80\x99"),
            "Expand-Archive -LiteralPath 'C:\\T\\O''x.zip' -DestinationPath 'C:\\T\\vb\xE2\x80\x99\xE2\x80\x99' -Force");
  // The script prints status, a bar and the subject, the report form that check_signature() takes
  // apart.
  EXPECT_EQ(signature_script("C:\\a'b.exe"),
            "$s = Get-AuthenticodeSignature -LiteralPath 'C:\\a''b.exe'; \"$($s.Status)|$($s.SignerCertificate.Subject)\"");
  const std::vector<std::string> names = {"vdd", "cable"};
  EXPECT_EQ(elevated_parameters(names, "C:\\Temp\\zepa-drivers-7.txt"), "drivers vdd,cable \"C:\\Temp\\zepa-drivers-7.txt\"");
}

TEST(Downloads, UrlsKeepTheirPathsUnderTheTrustedHosts) {
  Trust trust = vendor();
  trust.vdd_host = "https://a";
  trust.vigem_host = "https://b";
  trust.cable_host = "https://c";
  EXPECT_EQ(download_url(trust, *find_driver("vdd")), "https://a/vdd/parsec-vdd-0.45.0.0.exe");
  EXPECT_EQ(download_url(trust, *find_driver("cable")), "https://c/Download_CABLE/VBCABLE_Driver_Pack46.zip");
  EXPECT_TRUE(download_url(trust, *find_driver("vigem")).ends_with("/v1.22.0/ViGEmBus_1.22.0_x64_x86_arm64.exe"));
  // The local file name is separate from the last part of the address, which also lists the
  // architectures.
  EXPECT_EQ(find_driver("vigem")->download, "ViGEmBus_1.22.0.exe");
  EXPECT_FALSE(find_driver("VDD"));
}

}  // namespace
}  // namespace zepa::drivers
