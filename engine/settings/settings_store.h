#pragma once
// Persistent integer key-value store. Every write replaces the file atomically and durably (a
// temporary file in the same folder, fsync, rename over the old one, fsync of the folder), so a
// crash at any moment leaves the old or the new contents. An unreadable or corrupted file gives the
// defaults with one warning and is kept aside under a ".corrupt-N" suffix.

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

    int GetInt(const std::string& key, int defaultValue) const;
    /// Sets and persists the value (a trace line "settings" on every write).
    void SetInt(const std::string& key, int value);
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    const std::string& Path() const { return path_; }
    /// The warning given at load, if the file was unreadable.
    const std::optional<std::string>& LoadWarning() const { return warning_; }
    void SetTrace(Trace* trace) { trace_ = trace; }

    /// Where the store lives by default: $SKYLATCH_DATA_DIR, else $XDG_DATA_HOME/skylatch, else
    /// ~/.local/share/skylatch.
    static std::string DefaultDataFolder();

private:
    void Load();
    void Save() const;

    std::string path_;
    Trace* trace_;
    std::map<std::string, int> values_;
    std::optional<std::string> warning_;
};

}  // namespace skylatch
