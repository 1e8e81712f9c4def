#include "platform/file_names.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace nipt::platform {

std::string FolderOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string OwnNameOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  return joined += name;
}

bool IsAbsolutePath(std::string_view path) { return path.starts_with('/'); }

int RealFolder(const std::string& folder, std::string& real) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return errno;
  real = resolved.get();
  return 0;
}

int ReadLink(const std::string& path, std::string& target) {
  std::string link(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
  if (length < 0) return errno;
  link.resize(static_cast<std::size_t>(length));
  target = std::move(link);
  return 0;
}

}  // namespace nipt::platform
