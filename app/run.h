#pragma once
// Start-up and the event loop, for main() once the QApplication exists.

namespace nipt {

// Derives the application title from the program file's name.
void PrepareApplication();

// Builds the window, runs FormCreate, shows the window with the focus on
// "Exit" and runs the event loop; gives the loop's exit code.
int RunNiptRisk();

}  // namespace nipt
