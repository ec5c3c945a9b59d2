#pragma once
// The headless entry point, `skylatch run`, and what both entry points share around their body:
// the exit codes and the signals that end a session. The options are in options.h, the session
// in session.h, the files a command writes in outputs.h.

#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/outputs.h"
#include "app/session.h"

namespace skylatch::app {

/// Runs the body of `skylatch COMMAND` and returns its exit code, or maps what it throws to the
/// exit code docs/reliability.md lists, with one line "skylatch COMMAND: message" on stderr: an
/// OptionError 2 (the line followed by `usage`), any other bad input (UsageError, SceneFileError)
/// 2, any other std::runtime_error 1. Both entry points go through it.
int ExitCodeOf(const char* command, const std::string& usage, const std::function<int()>& body);

/// Makes SIGINT, SIGTERM and SIGHUP (a closed terminal) end the session after the frame it is in,
/// with its trace and recording complete; SIGQUIT and the others keep their default.
void EndSessionsOnSignals();
/// Whether one of those signals came.
bool StopRequested();

/// `skylatch run ARGS` (the arguments after `run`): returns the process exit code. A run with
/// --screenshot-at is handed to `drawInAWindow` (`skylatch play`), which builds without a window
/// do not have.
int Run(const std::vector<std::string>& args, const std::function<int(Options&)>& drawInAWindow = {});

}  // namespace skylatch::app
