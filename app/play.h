#pragma once
#include <string>
#include <vector>

namespace skylatch::app {
/// `skylatch play ARGS` (the arguments after `play`): the game in a window; returns the exit code.
int Play(const std::vector<std::string>& args);
}  // namespace skylatch::app
