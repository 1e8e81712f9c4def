#pragma once
// What the results log's tests share: the file's expected bytes, the
// fixture that checks no descriptor is left open, and the scripted calls.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "log/results_log.h"
#include "platform/file_sync.h"
#include "testing/fake_window.h"
#include "testing/open_descriptors.h"
#include "testing/temp_dir.h"
#include "testing/worked_cases.h"

namespace nipt::log_tests {

using testing::FakeWindow;
using testing::OpenDescriptors;
using testing::ReadBytes;

// The two header lines as the file must hold them.
inline const std::string kHeader =
    "(c) 2014 H. Lindqvist, Westbrook Clinical Genetics Centre and Northgate University "
    "Medical School Post test risk of Trisomy in NIPT\r\n"
    "lower_limit upper_limit variation_coefficient a_priori_risk_p Observed_Z_score "
    "Ptrisomy_p table$ gest_age mat_age\r\n";

// The record's numbers of a validation case, then the label and ages given.
inline std::string CaseRecord(std::string_view name, std::string_view labelAndAges = "Table used\t  0.0\t   0.0") {
  return testing::WorkedCases::Get(name).RecordNumbers() + "\t" + std::string(labelAndAges);
}

// The record of a Compute on the initial texts with no lookup before it.
inline std::string InitialRecord() { return CaseRecord("worked-a-initial-texts") + "\r\n"; }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs action, which must raise an E with exactly this text.
template <typename E>
void ExpectRaised(const std::function<void()>& action, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected \"" << text << "\"";
  } catch (const E& error) {
    EXPECT_EQ(error.what(), text);
  }
}

inline void ExpectFileError(const std::function<void()>& action, const std::string& text) {
  ExpectRaised<FileError>(action, text);
}

class ResultsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baselineDescriptors_ = OpenDescriptors();
    log_ = std::make_unique<ResultsLog>(state, window);
  }
  void TearDown() override {
    log_.reset();
    EXPECT_EQ(OpenDescriptors(), baselineDescriptors_) << "a descriptor was left open";
  }

  std::string Path(const std::string& name) const { return scratch_.File(name); }
  ResultsLog& log() { return *log_; }
  void DestroyLog() { log_.reset(); }
  void UseCalls(ResultsFileCalls calls) {
    log_ = std::make_unique<ResultsLog>(state, window, std::move(calls));
  }

  void SetBox(bool ticked) {
    window.SetChecked(CheckBox::CheckBox1, ticked);
    log().CheckBox1Click();
  }
  // What Compute gives the record on the initial texts.
  void WriteInitialRecord() { log().WriteResultRecord(2, 30, 0.5L, 0.5L, 4, 56.71951004463598L); }
  void Compute() {
    log().OpenResultsFile();
    WriteInitialRecord();
  }
  void ExpectState(bool requested, bool open) {
    EXPECT_EQ(state.OutputRequested, requested);
    EXPECT_EQ(state.OutputOpen, open);
  }

  AppState state;
  FakeWindow window;
  testing::TempDir scratch_;

 private:
  std::size_t baselineDescriptors_ = 0;
  std::unique_ptr<ResultsLog> log_;
};

// The counts live on the heap, shared with the calls: the fixture destroys
// the log, which still syncs and closes, after a test's script has gone.
struct ScriptedCalls {
  struct Counts {
    int syncFailures = 0;
    int truncateFailures = 0;
    int closeFailures = 0;
    int syncs = 0;
    std::vector<std::string> syncedFolders;
  };
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  int& syncFailures = counts->syncFailures;          // next dataSync calls that fail with EIO
  int& truncateFailures = counts->truncateFailures;  // next truncate calls that fail with EIO
  int& closeFailures = counts->closeFailures;  // next close calls that fail with EIO (after closing)
  int& syncs = counts->syncs;
  std::vector<std::string>& syncedFolders = counts->syncedFolders;

  ResultsFileCalls Calls() {
    ResultsFileCalls calls;
    calls.dataSync = [c = counts](int fd) {
      ++c->syncs;
      if (c->syncFailures > 0) {
        --c->syncFailures;
        errno = EIO;
        return -1;
      }
      return ResultsFileCalls{}.dataSync(fd);
    };
    calls.truncate = [c = counts](int fd, off_t length) {
      if (c->truncateFailures > 0) {
        --c->truncateFailures;
        errno = EIO;
        return -1;
      }
      return ::ftruncate(fd, length);
    };
    calls.syncFolder = [c = counts](const std::string& folder) {
      c->syncedFolders.push_back(folder);
      return platform::SyncFolder(folder);
    };
    calls.close = [c = counts](int fd) {
      const int result = ::close(fd);
      if (c->closeFailures > 0) {
        --c->closeFailures;
        errno = EIO;
        return -1;
      }
      return result;
    };
    return calls;
  }
};

}  // namespace nipt::log_tests
