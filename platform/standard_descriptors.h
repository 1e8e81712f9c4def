#pragma once
// Descriptors 0, 1 and 2 open at start-up. A program started with one of
// them closed (`2>&-`) would hand that number to the first file it opens,
// and every message written to it would go into that file.

namespace nipt::platform {

struct ClosedAtStart {
  bool input = false, output = false, error = false;
};

// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
// and says which were. First thing in main, before any file is opened.
// Aborts when the null device cannot take the descriptor's place: there is
// nowhere to say so, and no file may take it.
ClosedAtStart OpenClosedStandardDescriptors();

}  // namespace nipt::platform
