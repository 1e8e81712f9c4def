#pragma once
// The errors that stop an action. Each carries the exact text the user sees in
// the error box; none is caught inside an action.

#include <stdexcept>
#include <string>

namespace nipt {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that ParseReal or ParseInteger does not accept.
class ConversionError : public Error {
 public:
  using Error::Error;
};

// Division by zero, invalid operation or overflow of real arithmetic.
class MathError : public Error {
 public:
  using Error::Error;
};

// A checked 32-bit integer operation that overflowed: "Integer overflow".
class IntegerOverflowError : public Error {
 public:
  IntegerOverflowError() : Error("Integer overflow") {}
};

// A failure of the file services, by its code in the program's own numbering:
// 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 101 "Disk full", 102 for a file that was never
// given a name, and "I/O error %d" for every other code.
class FileError : public Error {
 public:
  explicit FileError(int code);
  int code() const { return code_; }

 protected:
  // For a failure that needs more words than its code's text.
  FileError(int code, const std::string& text) : Error(text), code_(code) {}

 private:
  int code_;
};

// A file that is there but is not one the program may read or write: not a
// regular file (a named pipe blocks, a device may never end), or larger than
// the limit for its kind. Raised before any byte of it is read or written;
// the text names the file and what is wrong with it.
class UnusableFileError : public Error {
 public:
  using Error::Error;
};

// What a file that is not a regular file is, from its st_mode: "a named
// pipe", "a character device", "a block device", "a folder", "a socket",
// else "a special file".
std::string FileKindText(unsigned mode);

// "<subject> is a named pipe, not a regular file", for the st_mode.
UnusableFileError NotRegularFileError(const std::string& subject, unsigned mode);

std::string FileErrorText(int code);

// What the program was doing when the system reported an errno: a missing
// path component means "File not found" when opening an existing file but
// "Invalid filename" when creating one.
enum class FileAccess { Open, Create, ReadWrite };

// The one table from the system's errno values to the program's codes.
int FileErrorCode(int errnoValue, FileAccess access);

// Convenience: throws FileError for errnoValue.
[[noreturn]] void ThrowFileError(int errnoValue, FileAccess access);

// A 32-bit signed subtraction that raises IntegerOverflowError.
int CheckedSubtract(int a, int b);

}  // namespace nipt
