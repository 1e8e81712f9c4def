// A file replaced whole by ReplaceFileWith and OutputFile of a kind: the
// earlier file or the new one, never a part, no temporary file left, and
// messages that name the file in English under every locale.

#include "io/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "io/tests/replace_message.h"
#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

namespace fs = std::filesystem;
using nipt::testing::ReadBytes;
using nipt::testing::NamesIn;
using nipt::testing::TempDir;

TEST(ReplaceFileWith, WritesAndReplacesWholeFiles) {
  TempDir dir;
  const std::string target = dir.File("run.pdf");
  ReplaceFileWith(target, "first", "report");
  EXPECT_EQ(ReadBytes(target), "first");
  dir.Write("run.pdf", "an older, longer report");
  ReplaceFileWith(target, "second", "report");
  EXPECT_EQ(ReadBytes(target), "second");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"run.pdf"});  // no temporary file
}

// "" and "-" are no standard output for a file that only goes to a file.
TEST(ReplaceFileWith, NeverStandardOutput) {
  TempDir dir;
  EXPECT_EQ(MessageOf("", "bytes"), "cannot write the report '': no file name given");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::string dash = MessageOf("-", "bytes");
  fs::current_path(before);
  EXPECT_EQ(dash, "written");
  EXPECT_EQ(ReadBytes(dir.File("-")), "bytes");
}

// A target that cannot be written: the message names the file and says why,
// nothing is left beside it, and what was there stays. A device and a
// folder closed to this process: output_file_posix_test.cpp and
// output_file_windows_test.cpp.
TEST(ReplaceFileWith, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::string target, message;
  };
  const Case cases[] = {
      {dir.File("no-such-folder/run.pdf"),
       "cannot create the report '" + dir.File("no-such-folder/run.pdf") + "': the folder '" +
           dir.File("no-such-folder") + "' does not exist"},
      {dir.File("folder"), "cannot write the report '" + dir.File("folder") +
                               "': it is a folder, not a regular file"},
      // The system would end the name at the NUL: the folder itself.
      {dir.File("folder") + std::string(1, '\0') + "/run.pdf",
       "cannot write the report '" + dir.File("folder") + "\\x00/run.pdf': a file name holds no NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(MessageOf(c.target, "bytes"), c.message);
  }
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

// The system's own texts would follow the locale ("Datei oder Verzeichnis
// nicht gefunden"); the messages stay in English, as the rest of the
// program's do.
TEST(ReplaceFileWith, MessagesInEnglishUnderAGermanLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The German locale by its POSIX and by its Windows name.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "German_Germany.1252") == nullptr) {
    GTEST_SKIP() << "no German locale";
  }
  TempDir dir;
  const std::string target = dir.File("no-such-folder/run.pdf");
  const std::string message = MessageOf(target, "bytes");
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(message, "cannot create the report '" + target + "': the folder '" +
                         dir.File("no-such-folder") + "' does not exist");
}

// The kind is in the temporary file's name, so that one left behind by a
// killed run says what it is.
TEST(OutputFile, TemporaryNameSaysItsKind) {
  struct Case {
    std::string kind, name;
  };
  const Case cases[] = {
      {"", "RUN.pdf.nipt_batch-incomplete-AbC123"},
      {"report", "RUN.pdf.nipt_batch-incomplete-report-AbC123"},
      {"validation report", "RUN.pdf.nipt_batch-incomplete-validation-report-AbC123"},
  };
  for (const Case& c : cases) EXPECT_EQ(IncompleteName("RUN.pdf", "AbC123", c.kind), c.name) << c.kind;
  // Cut to a valid file name with the kind's mark whole.
  const std::string cut = IncompleteName(std::string(255, 'x'), "AbC123", "report");
  EXPECT_EQ(cut, std::string(219, 'x') + ".nipt_batch-incomplete-report-AbC123");

  TempDir dir;
  const std::string target = dir.Write("RUN.pdf", "earlier");
  OutputFile out(target, {}, "report");
  const std::string temporary = fs::path(out.TemporaryPath()).filename().string();
  EXPECT_TRUE(temporary.starts_with("RUN.pdf.nipt_batch-incomplete-report-")) << temporary;
  EXPECT_EQ(temporary.size(), std::string("RUN.pdf.nipt_batch-incomplete-report-").size() + 6);
}

// Two files are two (Windows gives every file the st_ino 0): an output
// beside an input is not taken for it, the input itself is.
TEST(OutputFile, TwoFilesAreNeverTheSameFile) {
  TempDir dir;
  const std::string a = dir.Write("a.tsv", "a"), b = dir.Write("b.tsv", "b");
  EXPECT_FALSE(SameFile(a, b));
  EXPECT_TRUE(SameFile(a, a));
  EXPECT_TRUE(SameFile(dir.File("new.tsv"), dir.File("new.tsv")));
  platform::FileStatus status;
  ASSERT_EQ(platform::StatusOfPath(a, status), 0);
  const FileIdentity read[] = {IdentityOf(a, status)};
  EXPECT_NO_THROW(RefuseOutputOverInput(b, read));
  EXPECT_THROW(RefuseOutputOverInput(a, read), OutputError);
}

}  // namespace
}  // namespace nipt::io
