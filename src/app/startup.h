// The program's entry: process set-up, the choice of mode (no arguments: course-list
// mode; any argument: room mode) and the mode's message loop. The returned value is
// the exit code. Main thread.
#pragma once

int VeltranoMain(int argc, char** argv);

// The two modes. Each returns the exit code of its loop (0 at once for a second
// instance).
int RunCourseListMode();
int RunRoomMode(int argc, char** argv);
