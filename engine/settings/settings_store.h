#pragma once
// Persistent integer key-value store. Every write replaces the file atomically and durably (a
// temporary file in the same folder, fsync, rename over the old one, fsync of the folder), so a
// crash at any moment leaves the old or the new contents. An unreadable or corrupted file gives the
// defaults with one warning and is kept aside under a ".corrupt-N" suffix. A path that is not a
// regular file (a folder, a FIFO, a device) is refused: defaults, one warning, and it is never
// read, written or moved. A symbolic link stays a link: writes replace the file it names.
// Temporary files that a killed write left behind are removed when the store opens.
//
// One process at a time writes a store: a store holds an advisory lock (flock on ".NAME.lock"
// beside the file) for its whole life, shared by the stores of its process on the same file. A store opened while another process holds the lock reads
// the values as they are, warns once and saves nothing, so it can never put back older values
// over the other's.
//
// The file is one JSON object of 32-bit integers: {"LevelCounter": 2, "LevelManager": 1}.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace skylatch {

class Trace;

class SettingsStore {
public:
    /// A store backed by `path` (its folder is created with mode 0700). An empty path keeps the
    /// values in memory only.
    explicit SettingsStore(std::string path = {}, Trace* trace = nullptr);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    int GetInt(const std::string& key, int defaultValue) const;
    /// Sets and persists the value (a trace line "settings" on every write). A failed write keeps
    /// the value in memory and prints one warning line; later failures stay quiet until a write
    /// succeeds again.
    void SetInt(const std::string& key, int value);
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    const std::string& Path() const { return path_; }
    /// The path is not a regular file (or ends in '/'): the store keeps its values in memory and
    /// never touches it, nor creates its folder.
    bool Refused() const { return refused_; }
    /// Another process held the store when it opened: its values were read, and nothing is saved.
    bool InUseElsewhere() const { return inUseElsewhere_; }
    /// The warning given at load, if the file was unreadable.
    const std::optional<std::string>& LoadWarning() const { return warning_; }
    /// Why the last write failed; empty after a write that succeeded.
    const std::optional<std::string>& WriteError() const { return writeError_; }
    void SetTrace(Trace* trace) { trace_ = trace; }
    /// Called after every write that reached the file (the browser copies its files to lasting
    /// storage then).
    void SetAfterWrite(std::function<void()> afterWrite) { afterWrite_ = std::move(afterWrite); }

    /// Where the store lives by default: $SKYLATCH_DATA_DIR, else $XDG_DATA_HOME/skylatch, else
    /// ~/.local/share/skylatch (empty variables count as unset).
    static std::string DefaultDataFolder();

private:
    void Load();
    void Refuse(const std::string& problem);
    void Save();

    std::string path_;
    std::string target_;  ///< the file path_ names once links are followed
    Trace* trace_;
    bool refused_ = false;
    bool inUseElsewhere_ = false;
    bool locked_ = false;  ///< holds a share of the process's lock of the file
    std::map<std::string, int> values_;
    std::optional<std::string> warning_;
    std::optional<std::string> writeError_;
    std::function<void()> afterWrite_;
};

/// Creates `folder` and its missing parents with mode 0700 (existing folders are left as they
/// are). On failure returns false and says why in `error`. Other file-backed services of the data
/// folder use it too.
bool CreatePrivateFolder(const std::string& folder, std::string& error);

}  // namespace skylatch
