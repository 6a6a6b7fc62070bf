#include "os/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/inheritable.hpp"
#include "support/temp_dir.hpp"

namespace zepa::os {
namespace {

TEST(Process, CommandLineQuotesThePathAndEveryArgument) {
  const std::vector<std::string> arguments = {"tunnel", "--url", "http://127.0.0.1:47812", "a \"b\"", ""};
  EXPECT_EQ(command_line("C:\\Program Files\\cloudflared.exe", arguments),
            "\"C:\\Program Files\\cloudflared.exe\" \"tunnel\" \"--url\" \"http://127.0.0.1:47812\" \"a \\\"b\\\"\" \"\"");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct FakeTunnel {
  test::TempDir dir;
  std::string script = dir.utf8() + "/script.txt";
  std::string record = dir.utf8() + "/record.txt";
  test::EnvGuard script_env{"ZEPA_FAKE_TUNNEL_SCRIPT", script};
  test::EnvGuard record_env{"ZEPA_FAKE_TUNNEL_RECORD", record};
  explicit FakeTunnel(const std::string& lines) { std::ofstream(script, std::ios::binary) << lines; }
};

TEST(Process, RunCapturesBothStreamsLenientlyAndTheExitCode) {
  FakeTunnel fake("out first \xff\nto error\nexit 7\n");
  const Result<Finished> finished = run({ZEPA_FAKE_TUNNEL, {"with blank", "x\\\"y"}});
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(finished->exit_code, 7u);
  EXPECT_EQ(finished->output.substr(0, 9), "first \xef\xbf\xbd");
  EXPECT_EQ(finished->error.substr(0, 8), "to error");
  const std::string record = read_file(fake.record);
  EXPECT_NE(record.find("arg with blank\narg x\\\"y\n"), std::string::npos) << record;
}

TEST(Process, KilledChildEndsItsPipeAndIsWaitedFor) {
  FakeTunnel fake("a line\n");
  Result<Process> child = spawn({ZEPA_FAKE_TUNNEL, {}, Connect::Null, Connect::Null, Connect::Pipe});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_FALSE(child->input.is_open());
  EXPECT_FALSE(child->output.is_open());
  std::array<std::uint8_t, 64> buffer;
  const Result<std::size_t> got = child->error.read(buffer);
  ASSERT_TRUE(got);
  ASSERT_GT(*got, 0u);
  std::string text(reinterpret_cast<const char*>(buffer.data()), *got);
  EXPECT_TRUE(child->kill());
  EXPECT_TRUE(child->wait());
  EXPECT_TRUE(child->kill());  // already ended
  // The rest of the stream, then its end rather than a read that blocks.
  for (Result<std::size_t> more = child->error.read(buffer); more && *more > 0; more = child->error.read(buffer))
    text.append(reinterpret_cast<const char*>(buffer.data()), *more);
  // The fake writes the line and its ending separately, so the kill may come between them.
  EXPECT_TRUE(text.starts_with("a line") && text.size() <= 8) << text;
}

TEST(Process, AMissingProgramFailsWithItsPath) {
  const Result<Process> child = spawn({test::TempDir().utf8() + "/absent.exe", {}});
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().message.find("absent.exe"), std::string::npos) << child.error().message;
  EXPECT_NE(child.error().code, 0);
}

// The job's start path (suspended and resumed on Windows, forked from the job's thread natively)
// and the plain one hand over the same arguments and exit code.
TEST(Process, ChildrenReadTheirArgumentsBackExactlyInAndOutOfTheJob) {
  const std::optional<Job> job = make_job();
  ASSERT_TRUE(job);
  const std::vector<std::string> arguments = {
      "two words", "\"quoted\"", "trailing\\", "trailing two\\\\", "mid\\\"dle", "", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xD9\x86\xD8\xB5",
      "--user-data-dir=C:\\Users\\A B\\ZEPA\\window", "ZEPA-000G-40R4-0M30-E209-185G-R38E-1W"};
  std::string expected;
  for (const std::string& argument : arguments) expected += "arg " + argument + "\n";
  for (const Job* in : {static_cast<const Job*>(nullptr), &*job}) {
    SCOPED_TRACE(in ? "in the job" : "outside");
    FakeTunnel fake("exit 3\n");
    Result<Process> child = spawn({ZEPA_FAKE_TUNNEL, arguments, Connect::Null, Connect::Null, Connect::Null, in});
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait().value_or(0), 3u);
    const std::string record = read_file(fake.record);
    EXPECT_NE(record.find(expected), std::string::npos) << record;
  }
  const Result<Process> missing =
      spawn({test::TempDir().utf8() + "/absent.exe", {}, Connect::Null, Connect::Null, Connect::Null, &*job});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("absent.exe"), std::string::npos) << missing.error().message;
}

// Another pipe's inheritable end must not live on in a child: its reader would wait for the
// child's end instead of seeing the end of the stream when its writer closes.
TEST(Process, AChildKeepsNoOtherPipeOpen) {
  const std::optional<Job> job = make_job();
  ASSERT_TRUE(job);
  for (const Job* in : {static_cast<const Job*>(nullptr), &*job}) {
    SCOPED_TRACE(in ? "in the job" : "outside");
    FakeTunnel fake("sleep 3000\nexit 0\n");
    test::InheritablePipe other = test::inheritable_pipe();
    ASSERT_TRUE(other.write.is_open());
    Result<Process> child = spawn({ZEPA_FAKE_TUNNEL, {}, Connect::Pipe, Connect::Pipe, Connect::Pipe, in});
    ASSERT_TRUE(child) << child.error().message;
    other.write.close();
    std::array<std::uint8_t, 16> buffer;
    EXPECT_EQ(other.read.read(buffer).value_or(1), 0u);
    // Still sleeping: the end of the stream came from our close, not from the child's end.
    EXPECT_TRUE(child->kill());
    EXPECT_NE(child->wait().value_or(0), 0u);
  }
}

}  // namespace
}  // namespace zepa::os
