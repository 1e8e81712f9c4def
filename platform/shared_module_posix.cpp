#include "platform/shared_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nipt::platform {

const char* const kModuleSuffix = ".so";

std::string ProgramFolder() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
    throw std::runtime_error(std::string("/proc/self/exe: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG));
  }
  exe.resize(static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

void* LoadModule(const std::string& path, std::string& why) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = ::dlerror();
    why = error ? std::string(error) : path;
  }
  return module;
}

void* ModuleFunction(void* module, const char* name) { return ::dlsym(module, name); }

}  // namespace nipt::platform
