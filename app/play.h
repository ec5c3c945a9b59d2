#pragma once
#include <string>
#include <vector>

#include "app/options.h"

namespace skylatch::app {
/// `skylatch play ARGS` (the arguments after `play`): the game in a window; returns the exit code.
int Play(const std::vector<std::string>& args);
/// The window for parsed options (also `skylatch run --screenshot-at`); throws what ExitCodeOf maps.
int Play(Options& options);
}  // namespace skylatch::app
