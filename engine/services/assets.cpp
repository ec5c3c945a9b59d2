#include "engine/services/assets.h"

#include <cstdlib>
#include <filesystem>

// The decoder itself comes from the system stb library.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace skylatch {

AssetStore::AssetStore(std::string folder) : folder_(std::move(folder)) {}

AudioClip* AssetStore::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    // Names are plain asset names: no folders, no way out of the sounds folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
        return nullptr;
    std::string path = folder_ + "/sounds/" + name + ".ogg";
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
    if (!v) return nullptr;
    float length = stb_vorbis_stream_length_in_seconds(v);
    stb_vorbis_close(v);
    auto clip = std::make_unique<AudioClip>(name, path, length);
    AudioClip* raw = clip.get();
    clips_[name] = std::move(clip);
    return raw;
}

AudioClip& AssetStore::AddClip(const std::string& name, float length) {
    auto clip = std::make_unique<AudioClip>(name, "", length);
    AudioClip& ref = *clip;
    clips_[name] = std::move(clip);
    return ref;
}

std::string AssetStore::DefaultFolder() {
    if (const char* env = std::getenv("SKYLATCH_ASSETS")) return env;
#ifdef SKYLATCH_SOURCE_DIR
    return std::string(SKYLATCH_SOURCE_DIR) + "/assets";
#else
    return "assets";
#endif
}

}  // namespace skylatch
