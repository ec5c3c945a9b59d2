/*
 * Checks that a command's files do not overwrite each other, opens them, and reports whether the
 * trace and standard output were written. CheckOutputs has to run before a TraceOutput is built,
 * because OpenOutput truncates its file on opening. Attach then routes the trace's lines into
 * State::Write, and Finish flushes, closes and gives the verdict. A closed pipe is kept apart from
 * other write failures and is not reported in a message.
 */
#include "app/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/path.h"
#include "engine/core/trace.h"

namespace skylatch::app {

namespace {

/// The (device, inode) of an existing file, following links; nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat st {};
    // Any failure of stat counts as no file, not only a missing one.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

/// A file a command reads or writes: `role` names it in messages ("settings"), `option` is how the
/// command line names it ("--settings"), empty for the analytics file, which sits beside it.
struct NamedFile {
    std::string role, option, path;
};

std::string Spoken(const NamedFile& f) {
    return f.option.empty() ? "the " + f.role + " file " + f.path + " (beside --settings)" : f.option + " " + f.path;
}

}  // namespace

std::string AnalyticsPathBeside(const std::string& settingsPath) {
    return JoinPath(FolderOf(settingsPath), "analytics.jsonl");
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    const auto ia = FileIdentity(a), ib = FileIdentity(b);
    // When both exist, device and inode decide, so links to one file are recognized. When just one
    // exists they differ. When neither does, the resolved paths are compared, so "a.json" and
    // "./a.json" match before either is created.
    if (ia && ib) return ia == ib;
    if (ia || ib) return false;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

void CheckOutputs(const Options& o) {
    const RunOptions& r = o.run;
    const std::string analytics = r.settings.empty() ? std::string() : AnalyticsPathBeside(r.settings);
    // Settings and analytics are both read and written, so they stand in both lists; comparing
    // roles below keeps a file from clashing with itself.
    const std::vector<NamedFile> inputs = {
        {"scene", "--scene", r.scene}, {"script", "--script", r.script}, {"settings", "--settings", r.settings}, {"analytics", "", analytics}};
    std::vector<NamedFile> outputs = {{"trace", "--trace", r.trace == "-" ? std::string() : r.trace},
                                      {"recording", "--record", o.record},
                                      {"screenshot", "--screenshot", o.screenshot},
                                      {"settings", "--settings", r.settings},
                                      {"analytics", "", analytics}};
    for (size_t i = 0; i < outputs.size(); ++i) {
        const NamedFile& out = outputs[i];
        if (out.path.empty()) continue;
        for (const NamedFile& in : inputs)
            if (in.role != out.role && SameFile(out.path, in.path))
                throw UsageError(Spoken(out) + " is the " + in.role + " file " + in.path + "; writing it would destroy it");
        // Looking only at earlier outputs tests each pair once.
        for (size_t j = 0; j < i; ++j)
            if (SameFile(out.path, outputs[j].path))
                throw UsageError(Spoken(outputs[j]) + " and " + Spoken(out) + " name the same file");
    }
}

std::FILE* OpenOutput(const std::string& path, const std::string& what) {
    // Non-blocking: a FIFO without a reader fails with ENXIO instead of waiting for one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const std::string why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
        throw UsageError(path + ": cannot write the " + what + ": " + why);
    }
    // Once open, writes wait as usual: a FIFO's reader that is slow is no failure.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor, and fclose closes both. Only when fdopen fails is
    // the descriptor closed directly.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        throw UsageError(path + ": cannot write the " + what + ": " + std::strerror(errno));
    }
    return file;
}

// The state lives on the heap, so the pointer that Attach gives to the writer keeps its address.
TraceOutput::TraceOutput(const RunOptions& options, const char* command) : state_(std::make_unique<State>()) {
    state_->command = command;
    state_->name = options.trace == "-" ? "the standard output" : options.trace;
    if (options.trace == "-") {
        state_->file = stdout;
    } else if (!options.trace.empty()) {
        state_->file = OpenOutput(options.trace, "trace file");
        // Only a file opened here is marked as owned; standard output is left open for
        // FinishStandardOutput.
        state_->ownsFile = true;
    }
}

TraceOutput::~TraceOutput() {
    if (state_ && state_->ownsFile) std::fclose(state_->file);
}

void TraceOutput::Attach(Trace& trace) const {
    // Without a file no writer is set. The writer holds a plain pointer to the state, so the trace
    // must not write after this object is gone.
    if (State* state = state_->file ? state_.get() : nullptr)
        trace.SetWriter([state](const std::string& line) { state->Write(line); });
}

void TraceOutput::State::Write(const std::string& line) {
    // After the first failure later lines are dropped, so the message appears once.
    if (!file || failed || pipeClosed) return;
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fputc('\n', file) == EOF) Fail();
}

void TraceOutput::State::Fail() {
    // errno is read before any other call can change it. A closed pipe stays silent here, but
    // Finish still returns false.
    if (errno == EPIPE) {
        pipeClosed = true;
        return;
    }
    failed = true;
    std::fprintf(stderr, "skylatch %s: %s: the trace could not be written: %s\n", command.c_str(), name.c_str(), std::strerror(errno));
}

bool TraceOutput::Finish() {
    State& s = *state_;
    // Buffered lines may fail only now, so the flush is part of the verdict.
    if (s.file && !s.failed && !s.pipeClosed && std::fflush(s.file) != 0) s.Fail();
    if (s.ownsFile && std::fclose(s.file) != 0 && !s.failed) s.Fail();
    // fclose releases the stream even when it fails, so the pointer is cleared to keep the
    // destructor or a second Finish from closing it again.
    if (s.ownsFile) s.file = nullptr, s.ownsFile = false;
    return !s.failed && !s.pipeClosed;
}

int FinishStandardOutput(const char* command, int code) {
    // The error flag also catches a write that failed earlier, even when this flush succeeds. Only
    // clean output keeps the caller's `code`.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    if (errno == EPIPE) return kClosedPipe;
    std::fprintf(stderr, "skylatch %s: the standard output could not be written: %s\n", command, std::strerror(errno));
    return 1;
}

}  // namespace skylatch::app
