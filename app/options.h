#pragma once
// The command-line options of `skylatch run` and `skylatch play`, in one table (options.cpp) of
// name, value, help and what each one sets. The table yields both usage texts, the parsing and the
// suggestions for a mistyped option; an option is added as one row.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace skylatch::app {

/// Bounds of the command line's numbers (and of script frames): larger values are refused.
constexpr uint64_t kMaxLevels = 10000;
constexpr uint64_t kMaxFrames = 100000000;  ///< about five weeks of game time at 30 frames a second
constexpr uint64_t kMinScreen = 16, kMaxScreen = 16384;

/// Bad input (usage, scene or script): the message is printed and the exit code is 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
/// A command line the entry point cannot take: printed with its usage text, exit code 2.
struct OptionError : UsageError {
    using UsageError::UsageError;
};

/// What a session plays: the options both commands share.
struct RunOptions {
    std::string scene;                ///< the scene of build index 0
    std::string script;               ///< empty: none
    bool autopilot = false;
    int levels = 1;                   ///< with the autopilot: completed levels before stopping
    int64_t frames = -1;              ///< hard cap; -1: decided by script / autopilot
    uint64_t seed = 1;
    bool seedGiven = false, screenGiven = false;  ///< named on the command line
    bool replay = false;                          ///< the script is a recording (set by PrepareReplay)
    /// The settings store file; empty: a scratch store in memory. Set from --settings, or by the
    /// command when it chooses the store (ChooseStore).
    std::string settings;
    std::string trace;                ///< empty: no trace, "-": standard output
    int screenWidth = 540, screenHeight = 960;
};

/// Every option of both commands; `skylatch run` leaves the window's own at their defaults.
struct Options {
    RunOptions run;
    std::string screenshot;      ///< a PNG of the last frame; empty: none
    std::string record;          ///< the recording of the play; empty: none
    bool probe = false;
    bool debugLines = false;
    bool focusPause = true;      ///< the window losing focus pauses a person's game
    bool reducedMotion = false;  ///< no camera shake nor pulsing buttons drawn (the game is unchanged)
    bool help = false;
    bool levelsGiven = false, framesGiven = false;
};

enum class Command { Run, Play };

/// Parses the arguments after `run` or `play`. Throws OptionError: an unknown option (with the
/// nearest known one), a missing or empty value, a number out of its bounds, options that do not
/// go together. With --help only `help` is reliable.
Options ParseOptions(Command command, const std::vector<std::string>& args);

/// The usage text of `command`, one line per option of the table.
std::string Usage(Command command);

/// "unknown option '--levle'; did you mean '--levels'?" (the suggestion when one of `command`'s
/// options is near).
std::string UnknownOption(Command command, const std::string& option);

/// The default game scene file.
std::string DefaultScenePath();

}  // namespace skylatch::app
