/*
 * Builds a shared module's path from the running program's folder, loads it and looks up one
 * function, turning each failure into a runtime_error with the same opening words.
 */
#include "io/shared_module.h"

#include <stdexcept>
#include <string>

#include "platform/shared_module.h"

#ifndef NIPT_MODULES_FROM_PROGRAM
#error "NIPT_MODULES_FROM_PROGRAM is set by io/CMakeLists.txt"
#endif

namespace nipt::io {

void* ModuleEntry(std::string_view name, const char* entry, std::string_view what) {
  const std::string cannot = "the " + std::string(what) + " cannot be loaded: ";
  std::string path;
  try {
    path = platform::ProgramFolder();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(cannot + e.what());
  }
  // Empty where the modules sit beside the program (Windows).
  const std::string relative = NIPT_MODULES_FROM_PROGRAM;
  // No separator is added after ProgramFolder's text: with relative empty, the module's name
  // follows it directly.
  if (!relative.empty()) path += relative + "/";
  path += std::string(name) + platform::kModuleSuffix;
  std::string why;
  void* module = platform::LoadModule(path, why);
  if (!module) throw std::runtime_error(cannot + why);
  void* function = platform::ModuleFunction(module, entry);
  if (!function) throw std::runtime_error(cannot + "'" + path + "' has no " + entry);
  // Untyped: the caller must cast it to the entry's real signature.
  return function;
}

}  // namespace nipt::io
