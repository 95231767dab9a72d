// Creating the program's three windows in order. GUI thread.
#pragma once

// Sets up fonts and translations of a QApplication that exists.
void setUpApplication();
// Creates mainWindow (running its start-up), editorWindow and aboutWindow. False when start-up ended the
// program before any window showed; nothing is left created then.
bool createWindows();
// Destroys the three windows.
void destroyWindows();
