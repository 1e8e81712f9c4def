#pragma once
// Start-up and the event loop, for main() once the QApplication exists.

namespace nipt {

// Derives the application title from the program file's name.
void PrepareApplication();

class TForm1;

// Start-up steps 3 and 4: FormCreate (an error, such as a missing table
// file, is shown before the window is), then the window is shown with the
// focus on "Exit".
void StartMainWindow(TForm1& form);

// Builds the window, runs FormCreate, shows the window with the focus on
// "Exit" and runs the event loop; gives the loop's exit code.
int RunNiptRisk();

}  // namespace nipt
