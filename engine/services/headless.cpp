/*
 * Answers for haptics, analytics and audio without any hardware. Haptic and analytics calls become
 * trace lines, and analytics events are also appended to a file when a path is set. Audio emits
 * nothing: Play works out when the voice will end, and IsPlaying compares that with now_, which
 * moves only through Update.
 */
#include "engine/services/headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/file_read.h"
#include "engine/core/trace.h"
#include "engine/services/assets.h"
#include "engine/settings/settings_store.h"

namespace skylatch {

const char* ToString(HapticKind kind) {
    switch (kind) {
        case HapticKind::Selection: return "selection";
        case HapticKind::Success: return "success";
        case HapticKind::MediumImpact: return "medium";
    }
    return "?";
}

void HeadlessHaptics::Play(HapticKind kind) {
    ++count_;
    trace_.Emit("haptic", {{"kind", ToString(kind)}});
}

std::string HeadlessAnalytics::DefaultPath() { return SettingsStore::DefaultDataFolder() + "/analytics.jsonl"; }

void HeadlessAnalytics::Record(const char* event, int level, int score) {
    const nlohmann::json fields{{"event", event}, {"level", level}, {"score", score}};
    trace_.Emit("analytics", fields);
    if (path_.empty()) return;
    std::string error;
    const size_t slash = path_.find_last_of('/');
    // A bare file name has no folder to create. If creating the folder fails, error already holds
    // the reason printed below.
    if (slash == std::string::npos || CreatePrivateFolder(path_.substr(0, slash), error)) {
        // Only to a regular file, and without blocking: a FIFO in its place gets nothing.
        const std::string kind = NonRegularKind(path_);
        if (!kind.empty()) {
            error = path_ + " is " + kind + ", not a regular file";
        } else {
            const std::string line = fields.dump() + "\n";
            int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
            // The whole line goes out in one append, and a short write counts as a failure.
            bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            // Composed before close, which may change errno.
            error = "cannot append to " + path_ + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            if (ok) return;
        }
    }
    // One warning for the run: the events still reach the trace.
    if (!warned_) std::fprintf(stderr, "warning: analytics: %s\n", error.c_str());
    warned_ = true;
}

// Handles are the index plus one, so 0 names no voice. Freed slots are reused first: with voices 1
// to 3, destroying 2 makes the next handle 2 again.
VoiceId HeadlessAudio::CreateVoice() {
    for (size_t i = 0; i < voices_.size(); ++i)
        if (!voices_[i].used) {
            voices_[i] = Voice{true};
            return static_cast<VoiceId>(i + 1);
        }
    voices_.push_back(Voice{true});
    return static_cast<VoiceId>(voices_.size());
}

void HeadlessAudio::DestroyVoice(VoiceId voice) {
    if (voice >= 1 && voice <= voices_.size()) voices_[voice - 1] = Voice{};
}

void HeadlessAudio::Play(VoiceId voice, const AudioClip& clip, float, float pitch, bool loop) {
    if (voice < 1 || voice > voices_.size()) return;
    Voice& v = voices_[voice - 1];
    v.playing = true;
    v.loop = loop;
    // A clip of length 3 at pitch 1.5 ends at now_ + 2. The floor of 0.01 keeps the divisor
    // positive for a zero or negative pitch.
    v.endsAt = now_ + clip.Length() / (pitch > 0.01f ? pitch : 0.01f);
}

void HeadlessAudio::Stop(VoiceId voice) {
    if (voice >= 1 && voice <= voices_.size()) voices_[voice - 1].playing = false;
}

bool HeadlessAudio::IsPlaying(VoiceId voice) const {
    if (voice < 1 || voice > voices_.size()) return false;
    const Voice& v = voices_[voice - 1];
    // Running out does not clear playing; the clock decides, except for a loop, which lasts until
    // stopped.
    return v.playing && (v.loop || now_ < v.endsAt);
}

}  // namespace skylatch
