#pragma once
// The files a command writes: the trace, the recording, the screenshot, and the settings and
// analytics files of the store. Before anything is opened, CheckOutputs refuses an output that is
// one of the command's inputs or another output. Each output is opened with OpenOutput, which
// never blocks, and its write failures are one error line and exit code 1 (docs/reliability.md).

#include <cstdio>
#include <memory>
#include <string>

#include "app/options.h"

namespace skylatch {
class Trace;
}

namespace skylatch::app {

/// The exit code of a command whose standard output was a pipe closed by its reader; Main ends
/// the process by SIGPIPE then, as other tools do (a shell shows 141).
constexpr int kClosedPipe = 141;

/// The analytics file, in the settings file's folder.
std::string AnalyticsPathBeside(const std::string& settingsPath);

/// Whether two paths name the same file: by device and inode when both exist (whatever the
/// spelling, through links), else by their resolved paths.
bool SameFile(const std::string& a, const std::string& b);

/// Throws UsageError when an output of `o` (--trace, --record, --screenshot, the settings file
/// and the analytics file beside it, which the store writes) is an input (the scene, the script,
/// the settings or the analytics file) or another output: "--record F is the settings file S;
/// writing it would destroy it". `o.run.settings` must be the store's final path.
void CheckOutputs(const Options& o);

/// Opens `path` for writing (created or truncated) without blocking: a FIFO that nobody reads is
/// refused rather than waited on, a folder or a path that cannot be created is refused; a device
/// or a FIFO with a reader is written as it is. Throws UsageError ("F: cannot write the trace
/// file: ..."), naming the output by `what` ("trace file").
std::FILE* OpenOutput(const std::string& path, const std::string& what);

/// Where a session's trace goes: standard output for "-", a file, or nowhere for no path. The one
/// way both entry points open it; it outlives the engine whose trace writes to it (in the browser
/// the play outlives the command that started it, so the output moves with the play).
class TraceOutput {
public:
    /// Opens `options.trace` (OpenOutput; CheckOutputs has been called). `command` names the
    /// command in the error line.
    TraceOutput(const RunOptions& options, const char* command);
    TraceOutput(TraceOutput&&) = default;
    ~TraceOutput();
    /// Makes `trace` write its lines here; the output must outlive it.
    void Attach(Trace& trace) const;
    /// Flushes what is buffered; false when a write failed (the line was printed) or the pipe closed.
    bool Finish();
    /// A write failed other than by a closed pipe: one line was printed, nothing more is written.
    bool Failed() const { return state_->failed; }
    /// The standard output is a pipe whose reader has gone: nothing more is written, quietly.
    bool PipeClosed() const { return state_->pipeClosed; }

private:
    struct State {
        std::FILE* file = nullptr;  // stdout, or a file of ours
        bool ownsFile = false;
        bool failed = false, pipeClosed = false;
        std::string name, command;
        void Write(const std::string& line);
        void Fail();
    };
    std::unique_ptr<State> state_;  // held apart, so the writer's pointer survives a move
};

/// Flushes the standard output at the end of a command: kClosedPipe when its reader has gone, 1
/// (after one line) when it cannot be written, else `code`.
int FinishStandardOutput(const char* command, int code);

}  // namespace skylatch::app
