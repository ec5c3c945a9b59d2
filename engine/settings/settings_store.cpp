#include "engine/settings/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/core/file_read.h"
#include "engine/core/path.h"
#include "engine/core/trace.h"

namespace skylatch {
namespace {

// Portability seam: every call into the operating system's file interface is in this block.
// POSIX only; the browser build's file system lacks a durable folder sync, so it skips that step.

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool MakeFolder(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno == EEXIST && IsFolder(path)) return true;
    if (errno == EEXIST) errno = ENOTDIR;
    error = ErrnoText("cannot create folder", path);
    return false;
}

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = ErrnoText("cannot rename", from);
    return false;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SyncFolder(const std::string& folder, std::string& error) {
#ifdef __EMSCRIPTEN__
    (void)folder;
    (void)error;
    return true;
#else
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not read cannot be opened to sync it. The rename has
    // happened: the value is saved, and only a power loss could undo it.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) return true;
    if (fd < 0) {
        error = ErrnoText("cannot open folder", folder);
        return false;
    }
    // Some file systems cannot sync a folder at all (EINVAL); the rename has happened either way.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) error = ErrnoText("cannot sync folder", folder);
    ::close(fd);
    return ok;
#endif
}

/// Replaces `target` with `bytes` so that a crash leaves either the old or the new file: the
/// bytes go to a fresh temporary file in the same folder, which is synced and renamed over the
/// target, and then the folder itself is synced so the rename survives a power loss.
bool ReplaceFileDurably(const std::string& folder, const std::string& target, const std::string& bytes,
                        std::string& error) {
    static unsigned counter = 0;
    const std::string base = target.substr(target.find_last_of('/') + 1);  // see RemoveLeftovers
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = ErrnoText("cannot create", temp);
        return false;
    }
    bool ok = WriteAll(fd, bytes);
    if (!ok) error = ErrnoText("cannot write", temp);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = ErrnoText("cannot sync", temp);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = ErrnoText("cannot close", temp);
    }
    if (ok) ok = RenameFile(temp, target, error);
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncFolder(folder, error);
}

/// The file that `path` finally names, following symbolic links (also to a file that does not
/// exist yet), so that writes replace that file and leave the links as they are.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size()) return path;
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : JoinPath(FolderOf(path), to);
    }
    return path;
}

/// Removes the temporary files that writes of `target` left behind when their process died
/// between creating and renaming them (".NAME.tmp-PID-N"); those of a live process are its own.
void RemoveLeftovers(const std::string& target) {
    const std::string prefix = "." + BaseOf(target) + ".tmp-";
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (!folder) return;
    while (const dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        ::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::closedir(folder);
}

#ifdef __EMSCRIPTEN__
// The browser runs one game per page and has no lock between processes.
bool LockStore(const std::string&) { return true; }
void UnlockStore(const std::string&) {}
#else
/// The advisory locks this process holds, by lock file: stores of one process on one file share
/// the lock (one process is one writer; the lock keeps other processes out).
struct HeldLock {
    int fd = -1;
    int stores = 0;
};
std::map<std::string, HeldLock>& HeldLocks() {
    static std::map<std::string, HeldLock> held;
    return held;
}
std::mutex heldLocksMutex;

std::string LockPathOf(const std::string& target) { return JoinPath(FolderOf(target), "." + BaseOf(target) + ".lock"); }

/// Takes the advisory lock of the store `target` (flock on a lock file ".NAME.lock" beside it) or
/// a share of this process's. False when another process holds it. Without a lock file (a folder
/// that cannot be written, whose store cannot save either) the store goes on unlocked.
bool LockStore(const std::string& target) {
    const std::lock_guard<std::mutex> guard(heldLocksMutex);
    const std::string path = LockPathOf(target);
    HeldLock& lock = HeldLocks()[path];
    if (lock.stores == 0) {
        lock.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (lock.fd >= 0 && ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(lock.fd);
            HeldLocks().erase(path);
            return !busy;
        }
    }
    ++lock.stores;
    return true;
}

/// Gives back this store's share of the lock; the last share closes the lock file.
void UnlockStore(const std::string& target) {
    const std::lock_guard<std::mutex> guard(heldLocksMutex);
    auto it = HeldLocks().find(LockPathOf(target));
    if (it == HeldLocks().end() || --it->second.stores > 0) return;
    if (it->second.fd >= 0) ::close(it->second.fd);
    HeldLocks().erase(it);
}
#endif

// End of the portability seam.

void Warn(const std::string& message) { std::fprintf(stderr, "warning: settings: %s\n", message.c_str()); }

/// The values of a stored file, or the reason it cannot be used.
std::optional<std::string> Parse(const std::string& bytes, std::map<std::string, int>& out) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        return "not valid JSON (byte " + std::to_string(e.byte) + ")";
    } catch (const nlohmann::json::exception&) {
        return std::string("not valid JSON (a number beyond any range)");  // 1e400 is out_of_range, not a parse error
    }
    if (!doc.is_object()) return std::string("not a JSON object");
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for (auto& [key, value] : doc.items()) {
        bool fits = false;
        if (value.is_number_unsigned()) fits = value.get<uint64_t>() <= static_cast<uint64_t>(hi);
        else if (value.is_number_integer()) fits = value.get<int64_t>() >= lo && value.get<int64_t>() <= hi;
        if (!fits) return "value of \"" + key + "\" is not a 32-bit integer";
        out[key] = static_cast<int>(value.get<int64_t>());
    }
    return std::nullopt;
}

}  // namespace

bool CreatePrivateFolder(const std::string& folder, std::string& error) {
    if (folder.empty() || IsFolder(folder)) return true;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (folder[slash - 1] != '/' && !MakeFolder(folder.substr(0, slash), error)) return false;
    if (folder.back() == '/') return true;
    return MakeFolder(folder, error);
}

SettingsStore::SettingsStore(std::string path, Trace* trace)
    : path_(std::move(path)), target_(path_.empty() ? path_ : FollowLinks(path_)), trace_(trace) {
    Load();
}

SettingsStore::~SettingsStore() {
    if (locked_) UnlockStore(target_);
}

int SettingsStore::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    values_[key] = value;
    if (trace_) trace_->Emit("settings", {{"key", key}, {"value", value}});
    Save();
}

void SettingsStore::Load() {
    if (path_.empty()) return;
    if (path_.back() == '/') return Refuse("names a folder, not a file");  // and nothing is created
    FileRead file = ReadRegularFile(target_, kMaxSettingsFileBytes);
    // Not a file the store wrote: leave it as it is and never write over it.
    if (file.status == FileRead::Status::NotRegular) return Refuse(file.problem);
    std::string ignored;
    CreatePrivateFolder(FolderOf(target_), ignored);  // a failure shows up at the first write
    locked_ = LockStore(target_);
    inUseElsewhere_ = !locked_;
    if (inUseElsewhere_) {
        warning_ = path_ + " is in use by another skylatch (a window or a run on the same store); this one starts from its values "
                           "and saves nothing";
        Warn(*warning_);
    }
    RemoveLeftovers(target_);

    std::string reason = file.problem;
    switch (file.status) {
        case FileRead::Status::Missing: return;
        case FileRead::Status::NotRegular: return;
        case FileRead::Status::TooLarge:
        case FileRead::Status::Failed: break;
        case FileRead::Status::Ok: {
            std::map<std::string, int> loaded;
            std::optional<std::string> bad = Parse(file.bytes, loaded);
            if (!bad) {
                values_ = std::move(loaded);
                return;
            }
            reason = *bad;
        }
    }

    // The process that holds the store keeps the bad file aside; this one only reads.
    if (inUseElsewhere_) return Warn(path_ + ": " + reason + "; using the defaults");
    // Keep the bad file under the first free ".corrupt-N" name, so the next write cannot lose it.
    std::string aside;
    for (int n = 1; n < 100000; ++n) {
        aside = target_ + ".corrupt-" + std::to_string(n);
        if (!PathExists(aside)) break;
    }
    std::string renameError;
    std::string message = path_ + ": " + reason + "; using the defaults";
    if (RenameFile(target_, aside, renameError)) message += ", the file is kept as " + aside;
    else message += " (" + renameError + ")";
    warning_ = message;
    Warn(message);
}

void SettingsStore::Refuse(const std::string& problem) {
    refused_ = true;
    warning_ = path_ + " " + problem + "; using the defaults, and nothing is saved";
    Warn(*warning_);
}

void SettingsStore::Save() {
    if (path_.empty() || refused_ || inUseElsewhere_) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) doc[key] = value;
    const std::string folder = FolderOf(target_);
    std::string error;
    bool ok = CreatePrivateFolder(folder, error) && ReplaceFileDurably(folder, target_, doc.dump(2) + "\n", error);
    if (ok) {
        writeError_.reset();
        if (afterWrite_) afterWrite_();
        return;
    }
    if (!writeError_) Warn("cannot save " + path_ + ": " + error + " (values kept in memory)");
    writeError_ = error;
}

std::string SettingsStore::DefaultDataFolder() {
    auto var = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    if (const char* d = var("SKYLATCH_DATA_DIR")) return d;
    if (const char* x = var("XDG_DATA_HOME")) return std::string(x) + "/skylatch";
    if (const char* h = var("HOME")) return std::string(h) + "/.local/share/skylatch";
    return ".";
}

}  // namespace skylatch
