#include "platform/user_and_host.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace nipt::platform {

std::string UserName() {
  const uid_t uid = ::getuid();
  struct passwd entry;
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string HostName() {
  struct utsname names;
  return ::uname(&names) == 0 ? names.nodename : "unknown";
}

}  // namespace nipt::platform
