// The front end's message box: a QMessageBox on the user-interface thread. With the
// offscreen platform nobody can answer one, so the text goes to standard error and the
// default button (OK) is the answer, as without a front end. Once the host has asked the
// program to end, no box is shown either: the text goes to standard error and OK is the
// answer, so nothing waits for a user the program is leaving. For tests of what happens
// while a box waits, CORVANE_OFFSCREEN_BOXES=1 in the environment shows the boxes on the
// offscreen platform too, each saying "Message box up: " and its text on standard error
// once it is shown and waiting.
#pragma once

// Installs the handler behind platform::MessageBox.
void InstallQtMessageBox();
// From now on no message box is shown (the program is ending).
void EndQtMessageBoxes();
