// A program of the build run as a child process: CreateProcessW,
// with its standard streams on files.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace nipt::batch::testing {

using nipt::testing::ReadBytes;
using nipt::testing::TempDir;
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u8string text(utf8.begin(), utf8.end());
  return std::filesystem::path(text).wstring();
}

// One argument as the runtime's command-line parser reads it back: quoted,
// with a backslash run before a quote (or the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inherited(const std::wstring& path, bool forWriting) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgramAt(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stdinFile) {
  TempDir scratch;
  const std::string outFile = scratch.File("stdout"), errFile = scratch.File("stderr");
  const HANDLE in = Inherited(stdinFile.empty() ? L"NUL" : Wide(stdinFile), false);
  const HANDLE out = Inherited(Wide(outFile), true), err = Inherited(Wide(errFile), true);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    for (HANDLE h : {in, out, err}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    throw std::runtime_error("cannot open the standard streams for " + program);
  }
  std::wstring command = Quoted(Wide(program));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  const DWORD error = started ? 0 : GetLastError();
  for (HANDLE h : {in, out, err}) CloseHandle(h);
  if (!started) throw std::runtime_error("cannot start " + program + ": Windows error " + std::to_string(error));
  // A program that hangs is killed, and the run says so.
  const DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(kTimeLimit).count());
  const bool timedOut = WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT;
  if (timedOut) {
    TerminateProcess(process.hProcess, 137);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ProgramRun run;
  run.exitCode = static_cast<int>(code);
  run.out = ReadBytes(outFile);
  run.err = ReadBytes(errFile);
  if (timedOut) run.err += "(killed: still running after the time limit)";
  return run;
}

}  // namespace nipt::batch::testing
