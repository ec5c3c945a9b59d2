/*
 * Plays a clip through a device voice that is created on the first successful Play and reused
 * until the destructor gives it back. An id of 0 means no voice exists yet, and stopping or
 * querying then leaves the device alone. Activation can also start the clip, at most once per
 * component.
 */
#include "engine/audio/audio_voice.h"

#include "engine/engine.h"
#include "engine/scene/registration.h"

namespace skylatch {

void AudioVoice::Describe(TypeBuilder<AudioVoice>& t) {
    t.Field("clip", &AudioVoice::clip)
        .Field("volume", &AudioVoice::volume)
        .Field("pitch", &AudioVoice::pitch)
        .Field("loop", &AudioVoice::loop)
        .Field("playOnLoad", &AudioVoice::playOnLoad)
        .Field("label", &AudioVoice::label);
}
SKYLATCH_REGISTER(AudioVoice)

AudioVoice::AudioVoice() = default;

AudioVoice::~AudioVoice() {
    // A voice dies with its scene, which its engine tears down before its audio device.
    if (voice_) GetEngine().GetAudio().DestroyVoice(voice_);
}

void AudioVoice::Play() {
    AudioClip* c = clip.Get();
    if (!c) return;
    Engine& e = GetEngine();
    // Comes after the clip check, so a component without a clip takes no device voice.
    if (!voice_) voice_ = e.GetAudio().CreateVoice();
    e.GetAudio().Play(voice_, *c, volume, pitch, loop);
    e.GetTrace().Emit("sound", {{"action", "play"},
                                {"name", label.empty() ? Owner().Name() : label},
                                {"clip", c->Name()},
                                {"pitch", pitch}});
}

void AudioVoice::Stop() {
    if (!voice_) return;
    Engine& e = GetEngine();
    // Asked before the stop, which would end the very state being tested.
    bool wasPlaying = e.GetAudio().IsPlaying(voice_);
    e.GetAudio().Stop(voice_);
    if (wasPlaying) {
        // The clip reference may have been emptied since Play; the stop is still traced, with an
        // empty clip name.
        AudioClip* c = clip.Get();
        e.GetTrace().Emit("sound", {{"action", "stop"},
                                    {"name", label.empty() ? Owner().Name() : label},
                                    {"clip", c ? c->Name() : ""},
                                    {"pitch", pitch}});
    }
}

bool AudioVoice::IsPlaying() const { return voice_ && GetEngine().GetAudio().IsPlaying(voice_); }

void AudioVoice::OnActiveInHierarchyChanged(bool active) {
    if (active && playOnLoad && !started_) {
        // Not reset on deactivation, so hiding and showing the object does not replay the sound.
        started_ = true;
        Play();
    }
}

}  // namespace skylatch
