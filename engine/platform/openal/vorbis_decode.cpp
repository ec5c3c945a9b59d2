#include "engine/platform/openal/vorbis_decode.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace skylatch::openal {

namespace {
/// The most samples per channel one packet gives (half the largest block Vorbis allows): with this
/// much room a packet is never cut short.
constexpr int kPacketFrames = 4096;
}  // namespace

VorbisDecode::VorbisDecode(const std::string& path) {
    int error = 0;
    vorbis_ = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
    if (!vorbis_) return;
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis_);
    channels_ = info.channels;
    rate_ = static_cast<int>(info.sample_rate);
}

VorbisDecode::~VorbisDecode() {
    if (vorbis_) stb_vorbis_close(vorbis_);
}

bool VorbisDecode::Step() {
    if (!vorbis_) return false;
    const size_t at = samples_.size();
    const size_t room = static_cast<size_t>(kPacketFrames) * static_cast<size_t>(channels_);
    samples_.resize(at + room);
    const int frames = stb_vorbis_get_frame_short_interleaved(vorbis_, channels_, samples_.data() + at, static_cast<int>(room));
    samples_.resize(at + static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    if (frames > 0) return true;
    stb_vorbis_close(vorbis_);
    vorbis_ = nullptr;
    return false;
}

}  // namespace skylatch::openal
