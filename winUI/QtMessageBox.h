// The front end's message box: a QMessageBox on the user-interface thread. With the
// offscreen platform nobody can answer one, so the text goes to standard error and the
// default button (OK) is the answer, as without a front end.
#pragma once

// Installs the handler behind platform::MessageBox.
void InstallQtMessageBox();
