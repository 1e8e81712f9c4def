#include "platform/file_names.h"

#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "platform/error_code_windows.h"
#include "platform/wide_text.h"

namespace nipt::platform {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start: the length of the drive part (0 or 2).
std::size_t DriveLength(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]) ? 2 : 0;
}

std::size_t LastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string FolderOf(std::string_view path) {
  const std::size_t drive = DriveLength(path);
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string_view::npos) return drive ? std::string(path.substr(0, drive)) : ".";
  // The root keeps its separator: "\x" is in "\", "C:\x" in "C:\".
  if (slash == drive) return std::string(path.substr(0, drive + 1));
  return std::string(path.substr(0, slash));
}

std::string OwnNameOf(std::string_view path) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string_view::npos) return std::string(path.substr(DriveLength(path)));
  return std::string(path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && !IsSeparator(joined.back()) && joined != std::string(folder.substr(0, DriveLength(folder)))) {
    joined += '\\';
  }
  return joined += name;
}

bool IsAbsolutePath(std::string_view path) {
  const std::size_t drive = DriveLength(path);
  return path.size() > drive && IsSeparator(path[drive]) && (drive == 2 || (path.size() > 1 && IsSeparator(path[1])));
}

int RealFolder(const std::string& folder, std::string& real) {
  std::wstring wide;
  try {
    wide = Wide(folder);
  } catch (const std::invalid_argument&) {
    return EINVAL;
  }
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return ErrnoOfWin32(GetLastError());
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return ErrnoOfWin32(GetLastError());
  full.resize(length);
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : ErrnoOfWin32(error);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
  // "C:\dir\" keeps no separator at its end; "C:\" does.
  if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  real = Utf8(full);
  return 0;
}

int ReadLink(const std::string&, std::string&) { return EINVAL; }

}  // namespace nipt::platform
