#include "engine/platform/openal/audio_openal.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include "engine/platform/openal/vorbis_decode.h"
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
        v->waiting.clear();
        if (v->source && DecodeLater(clip, loop)) {
            // The decode would hold up this frame: the voice counts as playing from now and its
            // samples are decoded at the second update from here, after this frame is shown.
            alSourceStop(v->source);
            v->waiting = clip.Path();
            v->held = false;
            v->waitUpdates = 2;
            v->volume = volume, v->pitch = pitch > 0 ? pitch : 1, v->loop = loop, v->length = clip.Length();
            return;
        }
        ALuint buffer = BufferFor(clip.Path());
        if (!v->source || !buffer) {
            // Nothing to play (a clip without a file): keep the voice busy for the clip's length.
            v->silentUntil = loop ? 1e300 : now_ + clip.Length() / (pitch > 0 ? pitch : 1);
            return;
        }
        Start(*v, buffer, volume, pitch, loop);
    }

    void Stop(VoiceId id) override {
        Voice* v = Find(id);
        if (!v) return;
        v->silentUntil = -1;
        v->waiting.clear();
        if (v->source) alSourceStop(v->source);
    }

    bool IsPlaying(VoiceId id) const override {
        const Voice* v = Find(id);
        if (!v) return false;
        if (v->silentUntil >= 0) return now_ < v->silentUntil;
        if (!v->waiting.empty()) return true;
        if (!v->source) return false;
        ALint state = 0;
        alGetSourcei(v->source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void Update(double realSeconds) override {
        now_ += realSeconds;
        for (Voice& v : voices_)
            if (!v.waiting.empty() && --v.waitUpdates <= 0) StartWaiting(v);
    }

    bool DecodeUntil(const AssetStore& assets, double deadline, double (*clock)()) override {
        while (clock() < deadline) {
            if (!ahead_) {
                const AudioClip* next = NextToDecode(assets);
                if (!next) return false;
                ahead_ = std::make_unique<Ahead>(next->Path());
            }
            if (!ahead_->decode.Step()) {
                Keep(ahead_->path, ahead_->decode);
                ahead_.reset();
            }
        }
        return ahead_ || NextToDecode(assets);
    }

    void SetPaused(bool paused) override {
        for (Voice& v : voices_) {
            if (!v.used || !v.source) continue;
            if (!v.waiting.empty()) {
                v.held = paused;
            } else if (paused) {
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
        std::string waiting;      // the file of a play whose decode waits for a later update
        int waitUpdates = 0;      // updates left before that decode
        float volume = 1, pitch = 1, length = 0;
        bool loop = false;
    };

    /// Whether the first decode of `clip` waits: a loop (a bed of sound, such as the start screen's
    /// turret) or a long clip (music), whose start a frame or two late is not heard, while a
    /// decoder's set-up and decode cost a throttled phone 100 ms or more. Effects decode at once.
    bool DecodeLater(const AudioClip& clip, bool loop) const {
        constexpr double kDecodeNowSeconds = 4;
        return !clip.Path().empty() && (loop || clip.Length() > kDecodeNowSeconds) && !buffers_.count(clip.Path());
    }

    void StartWaiting(Voice& v) {
        std::string path = std::move(v.waiting);
        v.waiting.clear();
        ALuint buffer = BufferFor(path);
        if (buffer) {
            Start(v, buffer, v.volume, v.pitch, v.loop);
            if (v.held) alSourcePause(v.source);  // paused since it was asked for: on at the resume
        } else {
            v.silentUntil = v.loop ? 1e300 : now_ + v.length / v.pitch;
        }
    }

    void Start(Voice& v, ALuint buffer, float volume, float pitch, bool loop) {
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(v.source, AL_GAIN, volume < 0 ? 0 : volume);
        alSourcef(v.source, AL_PITCH, pitch > 0 ? pitch : 1);
        alSourcei(v.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);  // voices are not placed in the world
        alSource3f(v.source, AL_POSITION, 0, 0, 0);
        alSourcePlay(v.source);
    }

    Voice* Find(VoiceId id) {
        return id >= 1 && id <= voices_.size() && voices_[id - 1].used ? &voices_[id - 1] : nullptr;
    }
    const Voice* Find(VoiceId id) const { return const_cast<OpenAlAudio*>(this)->Find(id); }

    /// The clip's samples in a buffer, decoded at first use (or finished, when it was begun ahead);
    /// 0 when the file cannot be decoded (reported once per file).
    ALuint BufferFor(const std::string& path) {
        if (path.empty()) return 0;
        auto it = buffers_.find(path);
        if (it != buffers_.end()) return it->second;
        if (ahead_ && ahead_->path == path) {
            const std::unique_ptr<Ahead> begun = std::move(ahead_);
            return Keep(path, begun->decode);
        }
        VorbisDecode decode(path);
        return Keep(path, decode);
    }

    /// The rest of the file decoded, and its samples in a buffer of their own, which every later
    /// play of the file uses.
    ALuint Keep(const std::string& path, VorbisDecode& decode) {
        while (decode.Step()) {}
        const std::vector<short>& samples = decode.Samples();
        const int channels = decode.Channels();
        ALuint buffer = 0;
        if (!samples.empty() && (channels == 1 || channels == 2)) {
            alGenBuffers(1, &buffer);
            alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                         static_cast<ALsizei>(samples.size() * sizeof(short)), decode.Rate());
            if (alGetError() != AL_NO_ERROR) {
                alDeleteBuffers(1, &buffer);
                buffer = 0;
            }
        }
        if (!buffer) std::fprintf(stderr, "warning: audio: cannot decode %s; it plays silent\n", path.c_str());
        buffers_[path] = buffer;
        return buffer;
    }

    /// The first clip the assets know (by name) with a file that is not decoded yet.
    const AudioClip* NextToDecode(const AssetStore& assets) const {
        for (const auto& [name, clip] : assets.Clips())
            if (!clip->Path().empty() && !buffers_.count(clip->Path())) return clip.get();
        return nullptr;
    }

    /// A clip being decoded ahead of its first play, a packet at a time.
    struct Ahead {
        explicit Ahead(std::string p) : path(std::move(p)), decode(path) {}
        std::string path;
        VorbisDecode decode;
    };

    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<Voice> voices_;
    std::map<std::string, ALuint> buffers_;
    std::unique_ptr<Ahead> ahead_;  // the clip DecodeUntil has begun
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
