// A session of the program's real actions, without a window, for the fault
// tests: the commands come one per line on stdin, and a line goes to stdout
// as soon as each one is done, so that a test that kills the program knows
// which Computes had returned.
//
//   set EditN TEXT   the user types TEXT into field EditN
//   tick, untick     the user ticks or unticks "output to file"
//   name PATH        the next save dialog accepts PATH
//   cancel           the next save dialog is cancelled
//   compute          Compute; prints "ok" when it returned, "error\tTEXT"
//                    when it stopped with an error
//   exit             Exit: closes the results file and ends (or prints
//                    "error\tTEXT" and goes on, as the window does)
// The message boxes print "message\tTEXT". Nothing catches a signal: a
// killed session ends as the window program would. As there, SIGPIPE is
// ignored.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/compute.h"
#include "core/errors.h"
#include "core/window_port.h"
#include "log/results_log.h"
#include "tables/prior_risk.h"

namespace {

using namespace nipt;

// Written straight to the descriptor: a line printed is a line the test can
// read, even if the next instant the process is killed.
void Say(const std::string& line) {
  const std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

class ScriptedWindow : public WindowPort {
 public:
  ScriptedWindow() {
    for (int f = static_cast<int>(Field::Edit1); f <= static_cast<int>(Field::Edit13); ++f)
      texts_[static_cast<Field>(f)] = std::string(InitialText(static_cast<Field>(f)));
  }

  FieldText ReadField(Field field) override { return ToFieldText(texts_[field]); }
  void WriteField(Field field, const std::string& text) override {
    if (texts_[field] == text) return;
    texts_[field] = text;
    if (field == Field::Edit6) Edit6Change(*this);
  }
  bool IsChecked(CheckBox box) override { return checked_[box]; }
  std::string Label11Caption() override { return label11_; }
  void SetLabel11Caption(const std::string& caption) override { label11_ = caption; }
  void ShowMessage(const std::string& text) override { Say("message\t" + text); }
  void ReportFaultyField(Field) override {}
  std::optional<std::string> ShowSaveDialog(const std::string&, const std::string&) override {
    if (answers_.empty()) {
      Say("message\tsave dialog without a scripted answer: cancelled");
      return std::nullopt;
    }
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  void SetChecked(CheckBox box, bool checked) { checked_[box] = checked; }
  void Answer(std::optional<std::string> name) { answers_.push_back(std::move(name)); }

 private:
  std::map<Field, std::string> texts_;
  std::map<CheckBox, bool> checked_{{CheckBox::CheckBox1, false}, {CheckBox::CheckBox2, false}};
  std::string label11_{kLabel11InitialCaption};
  std::deque<std::optional<std::string>> answers_;
};

std::optional<Field> FieldNamed(const std::string& name) {
  if (name.rfind("Edit", 0) != 0) return std::nullopt;
  try {
    const int n = std::stoi(name.substr(4));
    if (n >= 1 && n <= 13) return static_cast<Field>(static_cast<int>(Field::Edit1) + n - 1);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  AppState state;
  ScriptedWindow window;
  ResultsLog log(state, window);

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (command == "set") {
        const auto gap = rest.find(' ');
        const auto field = FieldNamed(rest.substr(0, gap));
        if (!field) {
          Say("bad command\t" + line);
          return 2;
        }
        window.WriteField(*field, gap == std::string::npos ? "" : rest.substr(gap + 1));
      } else if (command == "tick" || command == "untick") {
        window.SetChecked(CheckBox::CheckBox1, command == "tick");
        log.CheckBox1Click();
      } else if (command == "name") {
        window.Answer(rest);
      } else if (command == "cancel") {
        window.Answer(std::nullopt);
      } else if (command == "compute") {
        Button2Click(state, window, log);
        Say("ok");
      } else if (command == "exit") {
        log.CloseResultsFile();
        return 0;
      } else {
        Say("bad command\t" + line);
        return 2;
      }
    } catch (const Error& error) {
      Say(std::string("error\t") + error.what());
    }
  }
  return 0;
}
