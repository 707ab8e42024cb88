// The program's entry: process set-up, the choice of mode (no arguments: course-list
// mode; any argument: room mode) and the mode's message loop. The returned value is
// the exit code. Main thread.
#pragma once

int VeltranoMain(int argc, char** argv);

// Every window of the process carries the class "Veltrano" (the desktop entry's
// StartupWMClass) and the program's icon from the skin folder, whatever the executable
// is called and wherever it is installed. Each mode calls it once it is the only
// instance (a second one ends at once, without loading pictures), before its first window.
void NameTheWindows();

// The two modes. Each returns the exit code of its loop (0 at once for a second
// instance).
int RunCourseListMode();
int RunRoomMode(int argc, char** argv);
