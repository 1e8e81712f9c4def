#include "report/atomic_file.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace nipt::report {
namespace {

// The system's text for the error, in English under every locale, as the
// program's other messages are.
std::string Errno(int error) {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c != static_cast<locale_t>(0) ? ::strerror_l(error, c) : std::strerror(error);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Slug(std::string_view what) {
  std::string slug;
  for (const char c : what) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.rfind("the-", 0) == 0) slug.erase(0, 4);
  return slug.empty() ? "file" : slug;
}

// O_EXCL with a fresh random name, instead of mkstemp, so that the file gets
// the usual mode (0666 less the umask) rather than mkstemp's 0600.
int CreateTemporary(const std::string& folder, const std::string& stem, std::string& name) {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long tag = (static_cast<unsigned long>(device()) << 8) ^ counter.fetch_add(1);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08lx", tag & 0xffffffffUL);
    name = (folder == "/" ? std::string("/") : folder + "/") + stem + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes, std::string_view what) {
  const std::string prefix = "cannot write " + std::string(what) + " " + path + ": ";
  if (path.empty() || path.back() == '/') throw std::runtime_error(prefix + "not a file name");
  const std::string folder = FolderOf(path);
  const std::string stem = NameOf(path) + ".unfinished-" + Slug(what) + "-";

  std::string temporary;
  const int fd = CreateTemporary(folder, stem, temporary);
  if (fd < 0) {
    throw std::runtime_error(prefix + "cannot create a temporary file in " + folder + ": " +
                             Errno(errno));
  }
  auto fail = [&](const std::string& step, int error) {
    ::unlink(temporary.c_str());
    throw std::runtime_error(prefix + step + ": " + Errno(error));
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail("writing " + temporary, error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail("syncing " + temporary, error);
  }
  if (::close(fd) != 0) fail("closing " + temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("renaming " + temporary, errno);

  // The file is complete under its name; a folder that cannot be synced
  // (some file systems refuse) still holds it, so that is not a failure.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace nipt::report
