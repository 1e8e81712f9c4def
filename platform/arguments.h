#pragma once
// The program's arguments as UTF-8: argv itself on POSIX; on Windows argv
// is in the ANSI code page, which cannot hold every file name, so the wide
// command line (CommandLineToArgvW) instead.

#include <string>
#include <vector>

namespace nipt::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace nipt::platform
