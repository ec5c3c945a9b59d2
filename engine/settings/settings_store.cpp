// Placeholder until the file-backed store lands: values live in memory.
#include "engine/settings/settings_store.h"

#include <cstdlib>

#include "engine/services/trace.h"

namespace skylatch {

SettingsStore::SettingsStore(std::string path, Trace* trace) : path_(std::move(path)), trace_(trace) { Load(); }

int SettingsStore::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    values_[key] = value;
    if (trace_) trace_->Emit("settings", {{"key", key}, {"value", value}});
    Save();
}

void SettingsStore::Load() {}
void SettingsStore::Save() const {}

std::string SettingsStore::DefaultDataFolder() {
    if (const char* d = std::getenv("SKYLATCH_DATA_DIR")) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME")) return std::string(x) + "/skylatch";
    if (const char* h = std::getenv("HOME")) return std::string(h) + "/.local/share/skylatch";
    return ".";
}

}  // namespace skylatch
