// Driving a test thread's message loop until something has happened: the one RunUntil
// of the tests (the X11 fixture's is this one with its modal boxes taken into
// account). Waits end as soon as their condition holds; their bounds are stretched by
// the test time scale (Scaled), as every bound of the tests is. Test thread only.
#pragma once

#include <chrono>
#include <functional>

#include "platform/message_loop.h"

// Runs `loop` until `condition` holds (then true) or `timeout` (Scaled) passes (then
// false). The condition is tried at once and then every 10 ms from the loop. Calls may
// nest (a condition that pumps the loop itself): only the innermost run quits, and a
// tick that arrives while the condition is being looked at is ignored. `mayQuit`, when
// given, holds the quit back while it says no (a modal box running inside the loop),
// for at most 20 s past the deadline, so a box nobody closes cannot keep a test for
// ever. The quit ends the loop before anything already queued is handled: a queued
// quit could reach a box that a message queued ahead of it opens, and end the box.
bool RunUntil(platform::MessageLoop& loop,
              const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(20),
              const std::function<bool()>& mayQuit = nullptr);

// Runs `loop` for `time` (not scaled: a pause, not a bound).
void RunFor(platform::MessageLoop& loop, std::chrono::milliseconds time);
