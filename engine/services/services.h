#pragma once
// Platform services the game asks for things: haptics, analytics and the audio device. Each has a
// headless implementation that records what it was asked into the trace; the desktop and browser
// builds put real backends behind the same interfaces.

#include <cstdint>
#include <string>

namespace skylatch {

class AssetStore;
class AudioClip;
class Trace;

enum class HapticKind { Selection, Success, MediumImpact };
const char* ToString(HapticKind kind);

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void Play(HapticKind kind) = 0;
};

class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void LevelStarted(int level, int score) = 0;
    virtual void LevelComplete(int level, int score) = 0;
};

/// Handle of one voice of the audio device.
using VoiceId = uint32_t;

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual VoiceId CreateVoice() = 0;
    virtual void DestroyVoice(VoiceId voice) = 0;
    /// Plays `clip` from its start (a playing voice starts over).
    virtual void Play(VoiceId voice, const AudioClip& clip, float volume, float pitch, bool loop) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual bool IsPlaying(VoiceId voice) const = 0;
    /// Called once per frame with the real frame time (headless devices count time with it).
    virtual void Update(double realSeconds) = 0;
    /// Decodes ahead of their first play the clips `assets` holds, while `clock` reads before
    /// `deadline` (the slice begun just before it ends after it), so that no frame that plays a
    /// sound for the first time also decodes it; false once none is left. A device that decodes
    /// nothing has nothing to do.
    virtual bool DecodeUntil(const AssetStore& assets, double deadline, double (*clock)()) {
        (void)assets, (void)deadline, (void)clock;
        return false;
    }
    /// Holds every playing voice where it is (the game's pause), and lets them go on again. A
    /// device whose time is the game's own (headless) has nothing to hold.
    virtual void SetPaused(bool) {}
};

}  // namespace skylatch
