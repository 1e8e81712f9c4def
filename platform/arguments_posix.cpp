#include "platform/arguments.h"

namespace nipt::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace nipt::platform
