// The program is killed in the middle of a session of Computes. The session
// runs the real actions in a child process (fault_session.cpp), which says
// "ok" after each Compute returns; the test kills it after some of them and
// then looks in the results file for every record that was reported.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/fault_support.h"

extern char** environ;

namespace nipt::faults {
namespace {

// The session's output, line by line, as it comes.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // false at the end of the output
  bool Next(std::string& line) {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

struct KillRow {
  const char* name;
  int signal;
  int after;  // reported Computes before the signal is sent
};

void PrintTo(const KillRow& row, std::ostream* os) { *os << row.name; }

class Killed : public ::testing::TestWithParam<KillRow> {};

TEST_P(Killed, EveryReportedRecordIsInTheFileWhole) {
  // More Computes than the output pipe holds lines: the session cannot run
  // ahead to its end before the test has read far enough to send the signal.
  constexpr int kComputes = 50000;
  TempDir scratch;
  const std::string results = scratch.File("r.txt");
  {
    std::ofstream commands(scratch.File("commands"));
    commands << "tick\nname " << results << "\n";
    for (int i = 0; i < kComputes; ++i) commands << "set Edit4 " << ZText(i) << "\ncompute\n";
    commands << "exit\n";
  }

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, scratch.File("commands").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(NIPT_FAULT_SESSION), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, NIPT_FAULT_SESSION, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  LineReader output(out[0]);
  int reported = 0;
  std::vector<std::string> others;
  std::string line;
  bool sent = false;
  while (output.Next(line)) {
    if (line == "ok") ++reported;
    else others.push_back(line);
    if (!sent && reported == GetParam().after) {
      ASSERT_EQ(::kill(child, GetParam().signal), 0);
      sent = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(sent) << "the session ended after " << reported << " Computes";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the session was not killed but ended with " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  EXPECT_TRUE(others.empty()) << "first other line: " << others.front();
  ASSERT_LT(reported, kComputes);

  // The record of a Compute that was killed after its write but before it
  // could say so may be there too; nothing else.
  const auto lines = RecordLines(ReadBytes(results));
  EXPECT_GE(lines.size(), static_cast<std::size_t>(reported));
  EXPECT_LE(lines.size(), static_cast<std::size_t>(reported) + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) ExpectSessionRecord(lines[i], static_cast<int>(i));
  RecordProperty("reported", reported);
}

INSTANTIATE_TEST_SUITE_P(Rows, Killed,
                         ::testing::Values(KillRow{"TermAfterTheFirst", SIGTERM, 1},
                                           KillRow{"TermAfter50", SIGTERM, 50},
                                           KillRow{"KillAfterTheFirst", SIGKILL, 1},
                                           KillRow{"KillAfter50", SIGKILL, 50},
                                           KillRow{"KillAfter300", SIGKILL, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nipt::faults
