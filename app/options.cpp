/*
 * Turns the words after the command into an Options, driven by the kOptions table. ParseOptions
 * finds the row for each option, gathers as many values as the row's value text has words, and
 * lets the row's function store them. CheckTogether judges combinations only after the last word,
 * so options may come in any order. Usage and UnknownOption walk the same table, filtered by the
 * command's bit. Errors leave as an OptionError, so a caller never receives a half-filled result.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "engine/services/assets.h"

namespace skylatch::app {

namespace {

/// A decimal number in [min, max], written as digits only: no sign, space or suffix, and a value
/// that does not fit is refused rather than wrapped.
uint64_t ParseNumber(const std::string& option, const std::string& v, uint64_t min, uint64_t max) {
    uint64_t x = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    bool digitsOnly = !v.empty() && v[0] >= '0' && v[0] <= '9';
    // Each test refuses something different: an empty text or a sign fails digitsOnly, "12x"
    // leaves `end` at the x, and a number beyond 64 bits sets `ec`. With bounds 1 to 10000, "0"
    // and "10001" fail the range test.
    if (!digitsOnly || ec != std::errc() || end != v.data() + v.size() || x < min || x > max)
        throw OptionError(option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                          ", got '" + v + "'");
    return x;
}

void ParseScreen(Options& o, const std::string& v) {
    // The split is at the first x, so "540x960x2" leaves "960x2" as the height, which ParseNumber
    // refuses.
    const size_t x = v.find('x');
    if (x == std::string::npos) throw OptionError("--screen takes WxH, got '" + v + "'");
    o.run.screenWidth = static_cast<int>(ParseNumber("--screen", v.substr(0, x), kMinScreen, kMaxScreen));
    o.run.screenHeight = static_cast<int>(ParseNumber("--screen", v.substr(x + 1), kMinScreen, kMaxScreen));
    o.run.screenGiven = true;
}

/// A settings path that names a folder ("nd/", ".", "a/..") is refused before anything is made.
void ParseSettings(Options& o, const std::string& v) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the last part.
    const std::string last = v.substr(v.find_last_of('/') + 1);
    // "nd/" leads to the hint "nd/settings.json" and ".." to "../settings.json". Calling back()
    // below needs a non-empty path, which ParseOptions ensures by refusing empty values.
    if (last.empty() || last == "." || last == "..")
        throw OptionError("--settings " + v + " names a folder: name the settings file in it (" +
                          (v.back() == '/' ? v : v + "/") + "settings.json)");
    o.run.settings = v;
}

// One bit per command, so a row can belong to either or both: Run is 1, Play is 2 and kBoth is 3.
enum : unsigned { kRun = 1u << static_cast<int>(Command::Run), kPlay = 1u << static_cast<int>(Command::Play), kBoth = kRun | kPlay };

/// One option: `value` names what follows it in the usage, one word per argument it takes ("" for a
/// switch); `apply` gets those arguments. An option whose help differs by command has a row each.
struct OptionRow {
    const char* name;
    const char* value;
    unsigned commands;
    const char* help;
    // A plain function pointer, so the table's lambdas must not capture anything. They may index
    // only as many values as the row's `value` text has words.
    void (*apply)(Options&, const std::vector<std::string>& values);
};

// The order here is the order of the usage text. Rows that share a name must have separate command
// bits, because Find returns the first match.
const OptionRow kOptions[] = {
    {"--scene", "FILE", kBoth, "scene of build index 0 (default: the game scene)",
     [](Options& o, const auto& v) { o.run.scene = v[0]; }},
    {"--script", "FILE", kRun, "input script: {\"steps\": [{\"frame\": F, ACTION}, ...]}, or a recording",
     [](Options& o, const auto& v) { o.run.script = v[0]; }},
    {"--script", "FILE", kPlay, "input script or recording, as for skylatch run",
     [](Options& o, const auto& v) { o.run.script = v[0]; }},
    {"--autopilot", "", kRun, "play like a person", [](Options& o, const auto&) { o.run.autopilot = true; }},
    {"--autopilot", "", kPlay, "let the autopilot play (with --levels N)", [](Options& o, const auto&) { o.run.autopilot = true; }},
    {"--levels", "N", kBoth, "with --autopilot: stop after N completed levels (default 1)",
     [](Options& o, const auto& v) {
         o.run.levels = static_cast<int>(ParseNumber("--levels", v[0], 1, kMaxLevels));
         o.levelsGiven = true;
     }},
    {"--frames", "N", kRun, "stop after N frames at the latest",
     [](Options& o, const auto& v) { o.run.frames = static_cast<int64_t>(ParseNumber("--frames", v[0], 1, kMaxFrames)), o.framesGiven = true; }},
    {"--frames", "N", kPlay, "close after N frames",
     [](Options& o, const auto& v) { o.run.frames = static_cast<int64_t>(ParseNumber("--frames", v[0], 1, kMaxFrames)), o.framesGiven = true; }},
    {"--screenshot", "FILE", kPlay,
     "write frame N (--frames, default 1) to a PNG and close; the game\n"
     "then runs on the fixed clock of 1 / frame rate per frame",
     [](Options& o, const auto& v) { o.screenshot = v[0]; }},
    {"--seed", "N", kBoth, "seed of the game's random numbers (default 1)",
     [](Options& o, const auto& v) { o.run.seed = ParseNumber("--seed", v[0], 0, UINT64_MAX), o.run.seedGiven = true; }},
    {"--settings", "FILE", kRun, "the settings store file (default: a scratch store)",
     [](Options& o, const auto& v) { ParseSettings(o, v[0]); }},
    {"--settings", "FILE", kPlay,
     "the settings store file (default: the player's data folder; a\n"
     "scratch store with --script or --screenshot)",
     [](Options& o, const auto& v) { ParseSettings(o, v[0]); }},
    {"--trace", "FILE|-", kBoth, "write the event trace as JSON lines", [](Options& o, const auto& v) { o.run.trace = v[0]; }},
    {"--record", "FILE", kPlay, "record the play, to replay with skylatch run --script FILE",
     [](Options& o, const auto& v) { o.record = v[0]; }},
    {"--screen", "WxH", kRun, "screen size in pixels (default 540x960; a recording's own)",
     [](Options& o, const auto& v) { ParseScreen(o, v[0]); }},
    {"--screen", "WxH", kPlay, "window size (default 540x960)", [](Options& o, const auto& v) { ParseScreen(o, v[0]); }},
    {"--screenshot-at", "F FILE", kRun, "draw frame F into a PNG file (in a window; the run ends there)",
     [](Options& o, const auto& v) {
         // This fills `frames` without setting framesGiven, which lets CheckTogether tell an
         // explicit --frames apart and refuse the pair.
         o.run.frames = static_cast<int64_t>(ParseNumber("--screenshot-at", v[0], 1, kMaxFrames));
         o.screenshot = v[1];
     }},
    {"--debug-lines", "", kPlay, "show the game's debug lines (F1 toggles them)", [](Options& o, const auto&) { o.debugLines = true; }},
    {"--no-focus-pause", "", kPlay, "the window losing focus does not pause the game (P and Escape still do)",
     [](Options& o, const auto&) { o.focusPause = false; }},
    {"--reduced-motion", "", kPlay,
     "no camera shake and no pulsing buttons on the screen (the game and its\n"
     "trace are unchanged); the browser follows prefers-reduced-motion",
     [](Options& o, const auto&) { o.reducedMotion = true; }},
    {"--probe", "", kPlay, "only check that a window can be opened (exit 0 or 1)", [](Options& o, const auto&) { o.probe = true; }},
    {"--help", "", kBoth, "this text", [](Options& o, const auto&) { o.help = true; }},
};

unsigned Bit(Command command) { return 1u << static_cast<int>(command); }

const OptionRow* Find(Command command, const std::string& name) {
    for (const OptionRow& row : kOptions)
        if ((row.commands & Bit(command)) && name == row.name) return &row;
    return nullptr;
}

size_t ValueCount(const OptionRow& row) {
    // Words are counted by their spaces: "F FILE" gives 2, "FILE" gives 1 and an empty text 0.
    const std::string value = row.value;
    return value.empty() ? 0 : 1 + static_cast<size_t>(std::count(value.begin(), value.end(), ' '));
}

/// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: after round i, row[j] is the distance from the
    // first i letters of `a` to the first j of `b`. "--levle" to "--levels" comes to 2, one
    // insertion and one substitution.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value for j - 1, which the loop has already overwritten in
        // `row`.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three candidates are dropping a letter of `a`, adding a letter of `b`, and
            // matching or substituting the two.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

/// The rules between options, once all are read.
void CheckTogether(Command command, Options& o) {
    if (!o.run.script.empty() && o.run.autopilot) throw OptionError("--script and --autopilot do not go together");
    if (o.levelsGiven && !o.run.autopilot) throw OptionError("--levels counts the autopilot's levels: it needs --autopilot");
    // For Run a screenshot path comes only from --screenshot-at, which already sets the last frame
    // and so counts as something to run.
    if (command == Command::Run && o.screenshot.empty() && o.run.script.empty() && !o.run.autopilot && !o.framesGiven)
        throw OptionError("nothing to run: give --autopilot, --script FILE or --frames N");
    if (!o.record.empty() && (o.run.autopilot || !o.run.script.empty()))
        throw OptionError("--record records a person's play: not with --script or --autopilot");
    if (command == Command::Run && !o.screenshot.empty() && o.framesGiven)
        throw OptionError("--screenshot-at F ends the run at frame F: not with --frames");
    // The default waits until all options are read, so --frames 30 is kept whether it stands
    // before or after --screenshot. A negative count means that none was given.
    if (command == Command::Play && !o.screenshot.empty() && o.run.frames < 0) o.run.frames = 1;
}

}  // namespace

Options ParseOptions(Command command, const std::vector<std::string>& args) {
    Options o;
    o.run.scene = DefaultScenePath();
    for (size_t i = 0; i < args.size(); ++i) {
        // The conditional yields a temporary string whose life the reference extends, so `name`
        // still holds the option while `i` moves over its values.
        const std::string& name = args[i] == "-h" ? std::string("--help") : args[i];
        const OptionRow* row = Find(command, name);
        if (!row) throw OptionError(UnknownOption(command, name));
        std::vector<std::string> values;
        // Each round consumes one argument. For "--screenshot-at 30 a.png" at index 0, `i` ends at
        // 2 and the outer loop goes on at 3. The next word is taken as a value even when it begins
        // with dashes.
        for (size_t n = ValueCount(*row); values.size() < n; ++i) {
            if (i + 1 >= args.size()) throw OptionError(name + " needs " + (n == 1 ? "a value" : std::string("values: ") + row->value));
            // An empty value is refused rather than read as "none" (or as the default).
            if (args[i + 1].empty()) throw OptionError(name + " takes " + row->value + ", got an empty value");
            values.push_back(args[i + 1]);
        }
        // Values are stored at once, so when an option is repeated the last one wins.
        row->apply(o, values);
    }
    // With --help the combination is not judged, so help can be asked for beside options that
    // would clash.
    if (!o.help) CheckTogether(command, o);
    return o;
}

std::string Usage(Command command) {
    std::string text = command == Command::Run ? "usage: skylatch run [options]\n" : "usage: skylatch play [options]\n";
    for (const OptionRow& row : kOptions) {
        if (!(row.commands & Bit(command))) continue;
        std::string left = "  " + std::string(row.name) + (*row.value ? std::string(" ") + row.value : std::string());
        // Help starts at column 21, or two spaces after a longer left part: "  --seed N" is padded
        // from 10 to 21, while "  --screenshot-at F FILE" grows from 24 to 26.
        left.resize(std::max<size_t>(left.size() + 2, 21), ' ');
        std::string help = row.help;
        // Continuation lines are indented to the same column; the search resumes after the newline
        // just handled, so it ends.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) help.insert(at + 1, 21, ' ');
        text += left + help + "\n";
    }
    if (command == Command::Play) text += "Keys: arrows or WASD steer, P or Escape pauses, F1 shows the debug lines.\n";
    return text;
}

std::string UnknownOption(Command command, const std::string& option) {
    const char* nearest = nullptr;
    size_t best = 4;  // farther than three edits is no suggestion
    for (const OptionRow& row : kOptions) {
        if (!(row.commands & Bit(command))) continue;
        const size_t d = EditDistance(option, row.name);
        // The strict comparison keeps the earlier row on a tie.
        if (d < best) best = d, nearest = row.name;
    }
    std::string message = "unknown option '" + option + "'";
    if (nearest) message += "; did you mean '" + std::string(nearest) + "'?";
    return message;
}

std::string DefaultScenePath() { return AssetStore::DefaultFolder() + "/scenes/game.json"; }

}  // namespace skylatch::app
