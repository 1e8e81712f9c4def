// Every fuzz target runs under a locale whose decimal mark is a comma, when
// the machine has one: number text must not notice. The references in the
// targets use the C library's conversions in the "C" locale explicitly.

#include <clocale>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "");
  return 0;
}
