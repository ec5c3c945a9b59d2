#include "engine/services/assets.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/core/file_read.h"

namespace skylatch {

namespace {
constexpr size_t kMaxSoundFileBytes = 64u << 20;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

/// An Ogg Vorbis stream's length in seconds read from its pages alone, as the decoder reports it
/// (the granule position of the last page over the first packet's sample rate), without setting
/// the decoder up: that took a tenth of a second of a slow phone's start for the game's sounds.
/// Negative when the bytes are not an Ogg Vorbis stream.
float OggVorbisSeconds(const std::string& file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const size_t size = file.size();
    constexpr size_t kPageHeader = 27;  // "OggS", version, flags, granule, serial, sequence, CRC, segments
    uint32_t rate = 0, samples = 0;
    bool pages = false;
    for (size_t at = 0; at + kPageHeader <= size && std::memcmp(bytes + at, "OggS", 4) == 0;) {
        const unsigned char* page = bytes + at;
        const size_t segments = page[26];
        if (at + kPageHeader + segments > size) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += page[kPageHeader + i];
        const size_t end = at + kPageHeader + segments + body;
        if (end > size) break;  // cut short: the last whole page counts
        const unsigned char* data = page + kPageHeader + segments;
        if (!pages) {
            // The identification header: type 1, "vorbis", version 0, channels, sample rate.
            if (body < 16 || data[0] != 1 || std::memcmp(data + 1, "vorbis", 6) != 0 || Le32(data + 7) != 0 || data[11] == 0) return -1;
            rate = Le32(data + 12);
            if (rate == 0) return -1;
            pages = true;
        }
        const uint32_t lo = Le32(page + 6), hi = Le32(page + 10);
        samples = lo == 0xFFFFFFFFu && hi == 0xFFFFFFFFu ? 0xFFFFFFFFu : hi ? 0xFFFFFFFEu : lo;  // unknown, saturated
        at = end;
        if (page[5] & 4) break;  // the stream's last page
    }
    if (!pages) return -1;
    return static_cast<float>(samples) / static_cast<float>(rate);
}
}  // namespace

AssetStore::AssetStore(std::string folder) : folder_(std::move(folder)) {}

AudioClip* AssetStore::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    // Names are plain asset names: no folders, no way out of the sounds folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
        return nullptr;
    std::string path = folder_ + "/sounds/" + name + ".ogg";
    const FileRead file = ReadRegularFile(path, kMaxSoundFileBytes);
    const float length = file.status == FileRead::Status::Ok ? OggVorbisSeconds(file.bytes) : -1;
    if (length < 0) return nullptr;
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
