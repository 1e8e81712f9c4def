#include "platform/user_and_host.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace nipt::platform {

std::string UserName() {
  wchar_t name[257];  // UNLEN + 1
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "unknown";
  return Utf8(std::wstring(name, size - 1));
}

std::string HostName() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "unknown";
  return Utf8(std::wstring(name, size));
}

}  // namespace nipt::platform
