#include "platform/folder_access.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/random_bytes.h"
#include "platform/wide_text.h"

namespace nipt::platform {

bool MayCreateFilesIn(const std::string& folder) {
  unsigned char random[8] = {};
  if (!RandomBytes(random, sizeof random)) return false;
  std::wstring name;
  try {
    name = Wide(folder);
  } catch (const std::invalid_argument&) {
    return false;
  }
  if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
  name += L".nipt-probe-";
  for (unsigned char byte : random) {
    name += L"0123456789abcdef"[byte >> 4];
    name += L"0123456789abcdef"[byte & 15];
  }
  // Gone again when closed, whatever happens.
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace nipt::platform
