#pragma once

// The app's window runs as a program of its own, so that the command line never loads the
// widget and web engine libraries. That program lies at the same place relative to kestrave
// in the build folder and on an installed system.

// Replaces this process with the window program, with the same arguments. Returns only when
// it cannot be started, after saying why on standard error; gives the exit status then.
int runWindowProgram(char *argv[]);
