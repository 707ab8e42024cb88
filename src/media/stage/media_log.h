// LogHook: where a stage sends its short service log lines ("x264-12", "rtmpsize-3").
// The room controller fills it with its logger, which only queues a request, so the
// hook may be called from any stage thread. An empty hook drops the lines.
#pragma once

#include <functional>
#include <string>

using LogHook = std::function<void(const std::string& line)>;
