#pragma once
// An Ogg Vorbis file decoded a packet at a time, so that a sound's decode can be spread over
// frames instead of holding one up.

#include <string>
#include <vector>

struct stb_vorbis;

namespace skylatch::openal {

class VorbisDecode {
public:
    /// Opens `path`; Opened() is false when it does not open as an Ogg Vorbis stream.
    explicit VorbisDecode(const std::string& path);
    ~VorbisDecode();
    VorbisDecode(const VorbisDecode&) = delete;
    VorbisDecode& operator=(const VorbisDecode&) = delete;

    /// Decodes the next packet onto Samples(); false once the stream has ended (or was never open).
    bool Step();
    bool Opened() const { return channels_ > 0; }
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    /// The samples decoded so far, 16-bit, Channels() interleaved per frame.
    const std::vector<short>& Samples() const { return samples_; }

private:
    stb_vorbis* vorbis_ = nullptr;  // nullptr once the stream has ended
    int channels_ = 0, rate_ = 0;
    std::vector<short> samples_;
};

}  // namespace skylatch::openal
