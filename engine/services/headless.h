#pragma once
// Headless implementations of the platform services: they record what they were asked into the
// trace and keep just enough state to answer (a voice plays for its clip's length).

#include <string>
#include <vector>

#include "engine/services/services.h"

namespace skylatch {

class Trace;

class HeadlessHaptics final : public Haptics {
public:
    explicit HeadlessHaptics(Trace& trace) : trace_(trace) {}
    void Play(HapticKind kind) override;
    int Count() const { return count_; }

private:
    Trace& trace_;
    int count_ = 0;
};

/// Analytics that trace each event and append it as one JSON line to a file (none when the path
/// is empty). The file's folder is created with mode 0700 at the first event; a failed write gives
/// one warning line and the run goes on.
class HeadlessAnalytics final : public Analytics {
public:
    HeadlessAnalytics(Trace& trace, std::string path) : trace_(trace), path_(std::move(path)) {}
    void LevelStarted(int level, int score) override { Record("level_started", level, score); }
    void LevelComplete(int level, int score) override { Record("level_complete", level, score); }

    /// `<data folder>/analytics.jsonl`, next to the settings.
    static std::string DefaultPath();

private:
    void Record(const char* event, int level, int score);
    Trace& trace_;
    std::string path_;
    bool warned_ = false;
};

class HeadlessAudio final : public AudioDevice {
public:
    VoiceId CreateVoice() override;
    void DestroyVoice(VoiceId voice) override;
    void Play(VoiceId voice, const AudioClip& clip, float volume, float pitch, bool loop) override;
    void Stop(VoiceId voice) override;
    bool IsPlaying(VoiceId voice) const override;
    void Update(double realSeconds) override { now_ += realSeconds; }

private:
    struct Voice {
        bool used = false;
        bool playing = false;
        bool loop = false;
        double endsAt = 0;
    };
    std::vector<Voice> voices_;
    double now_ = 0;
};

}  // namespace skylatch
