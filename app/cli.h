#pragma once
namespace skylatch::app {
/// `skylatch run …` (headless) and `skylatch play …` (window); returns the exit code.
int Main(int argc, char** argv);
}  // namespace skylatch::app
