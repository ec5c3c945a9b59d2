#pragma once
namespace skylatch::app {
/// `skylatch play …`: the game in a window (argv[0] is "play"); returns the exit code.
int Play(int argc, char** argv);
}  // namespace skylatch::app
