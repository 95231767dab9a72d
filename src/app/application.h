// Creating the program's three windows in order. GUI thread.
#pragma once

// Sets up fonts and translations of a QApplication that exists.
void setUpApplication();
// Creates Form1 (running its start-up), Form2 and Form3. False when start-up ended the
// program before any window showed; nothing is left created then.
bool createForms();
// Destroys the three windows.
void destroyForms();
