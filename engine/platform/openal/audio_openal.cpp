#include "engine/platform/openal/audio_openal.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "engine/services/assets.h"
#include "engine/services/headless.h"

namespace skylatch::openal {

namespace {

class OpenAlAudio final : public AudioDevice {
public:
    OpenAlAudio(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
    ~OpenAlAudio() override {
        for (Voice& v : voices_)
            if (v.source) alDeleteSources(1, &v.source);
        for (auto& [path, buffer] : buffers_)
            if (buffer) alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    VoiceId CreateVoice() override {
        size_t slot = 0;
        while (slot < voices_.size() && voices_[slot].used) ++slot;
        if (slot == voices_.size()) voices_.emplace_back();
        Voice& v = voices_[slot];
        v = Voice{};
        v.used = true;
        alGenSources(1, &v.source);
        if (alGetError() != AL_NO_ERROR) v.source = 0;  // out of sources: this voice stays silent
        return static_cast<VoiceId>(slot + 1);
    }

    void DestroyVoice(VoiceId id) override {
        Voice* v = Find(id);
        if (!v) return;
        if (v->source) {
            alSourceStop(v->source);
            alDeleteSources(1, &v->source);
        }
        *v = Voice{};
    }

    void Play(VoiceId id, const AudioClip& clip, float volume, float pitch, bool loop) override {
        Voice* v = Find(id);
        if (!v) return;
        v->silentUntil = -1;
        ALuint buffer = BufferFor(clip);
        if (!v->source || !buffer) {
            // Nothing to play (a clip without a file): keep the voice busy for the clip's length.
            v->silentUntil = loop ? 1e300 : now_ + clip.Length() / (pitch > 0 ? pitch : 1);
            return;
        }
        alSourceStop(v->source);
        alSourcei(v->source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(v->source, AL_GAIN, volume < 0 ? 0 : volume);
        alSourcef(v->source, AL_PITCH, pitch > 0 ? pitch : 1);
        alSourcei(v->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcei(v->source, AL_SOURCE_RELATIVE, AL_TRUE);  // voices are not placed in the world
        alSource3f(v->source, AL_POSITION, 0, 0, 0);
        alSourcePlay(v->source);
    }

    void Stop(VoiceId id) override {
        Voice* v = Find(id);
        if (!v) return;
        v->silentUntil = -1;
        if (v->source) alSourceStop(v->source);
    }

    bool IsPlaying(VoiceId id) const override {
        const Voice* v = Find(id);
        if (!v) return false;
        if (v->silentUntil >= 0) return now_ < v->silentUntil;
        if (!v->source) return false;
        ALint state = 0;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void Update(double realSeconds) override { now_ += realSeconds; }

    void SetPaused(bool paused) override {
        for (Voice& v : voices_) {
            if (!v.used || !v.source) continue;
            if (paused) {
                ALint state = 0;
                alGetSourcei(v.source, AL_SOURCE_STATE, &state);
                v.held = state == AL_PLAYING;
                if (v.held) alSourcePause(v.source);
            } else if (v.held) {
                alSourcePlay(v.source);  // a paused source goes on from where it was
                v.held = false;
            }
        }
    }

private:
    struct Voice {
        bool used = false;
        ALuint source = 0;
        double silentUntil = -1;  // >= 0: a voice without samples, "playing" until then
        bool held = false;        // paused by SetPaused(true), to go on at SetPaused(false)
    };

    Voice* Find(VoiceId id) {
        return id >= 1 && id <= voices_.size() && voices_[id - 1].used ? &voices_[id - 1] : nullptr;
    }
    const Voice* Find(VoiceId id) const { return const_cast<OpenAlAudio*>(this)->Find(id); }

    /// The clip's samples in a buffer, decoded at first use; 0 when the file cannot be decoded
    /// (reported once per file).
    ALuint BufferFor(const AudioClip& clip) {
        if (clip.Path().empty()) return 0;
        auto it = buffers_.find(clip.Path());
        if (it != buffers_.end()) return it->second;
        int channels = 0, rate = 0;
        short* samples = nullptr;
        int frames = stb_vorbis_decode_filename(clip.Path().c_str(), &channels, &rate, &samples);
        ALuint buffer = 0;
        if (frames > 0 && (channels == 1 || channels == 2)) {
            alGenBuffers(1, &buffer);
            alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples,
                         static_cast<ALsizei>(static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(short)), rate);
            if (alGetError() != AL_NO_ERROR) {
                alDeleteBuffers(1, &buffer);
                buffer = 0;
            }
        }
        std::free(samples);
        if (!buffer) std::fprintf(stderr, "warning: audio: cannot decode %s; it plays silent\n", clip.Path().c_str());
        buffers_[clip.Path()] = buffer;
        return buffer;
    }

    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<Voice> voices_;
    std::map<std::string, ALuint> buffers_;
    double now_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeOpenAlAudio(const char* deviceName) {
    ALCdevice* device = alcOpenDevice(deviceName);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
        std::fprintf(stderr, "warning: audio: no sound device could be opened; playing without sound\n");
        return std::make_unique<HeadlessAudio>();
    }
    return std::make_unique<OpenAlAudio>(device, context);
}

}  // namespace skylatch::openal
