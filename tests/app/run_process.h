#pragma once
// Runs the skylatch binary as a player or CI would, capturing its exit code and output.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace skylatch::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};

/// Whether `program` is a command on PATH (tests that need Xvfb or xdotool skip without them).
inline bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

/// The steps a window test's driver script takes after starting `skylatch play --record
/// "$DIR/r.rec"` in the background as `$pid`: `frames` counts the recorded frames (the recording is
/// flushed a line a frame) and `run_frames N` waits until N more have run (at most 60 s, else the
/// play is killed and the script exits 4), so a loaded machine or a sanitizer build only makes a
/// driver slower; then it waits for the window (exit 3 without one).
inline constexpr const char* kWindowDriverSteps = R"sh(
frames() { local n; n=$(grep -c '^{"frame":' "$DIR/r.rec" 2>/dev/null); echo "${n:-0}"; }
run_frames() {
  local until=$(( $(frames) + $1 )) waited=0
  while [ "$(frames)" -lt "$until" ]; do
    sleep 0.05; waited=$((waited + 1))
    [ $waited -lt 1200 ] || { kill $pid; exit 4; }
  done
}
timeout 60 xdotool search --sync --onlyvisible --name SkyLatch >/dev/null || { kill $pid; exit 3; }
)sh";

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// A fresh folder under the system temp folder, removed when the object goes.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "skylatch-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

/// `skylatch ARGS` with stdout and stderr captured into files of `dir`.
inline ProcessResult RunSkylatch(const std::string& args, const std::filesystem::path& dir) {
    auto out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::string cmd = std::string("'") + SKYLATCH_BINARY + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(cmd.c_str());
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

/// The lines of a trace before frame `frame`, without the `end` line.
inline std::string TraceBefore(const std::string& trace, int frame) {
    std::string out;
    for (size_t at = 0, next; at < trace.size(); at = next + 1) {
        next = trace.find('\n', at);
        const std::string line = trace.substr(at, next - at);
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event["frame"] < frame && event["type"] != "end") out += line + "\n";
    }
    return out;
}

}  // namespace skylatch::testing
