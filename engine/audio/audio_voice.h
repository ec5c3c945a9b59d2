#pragma once
// An audio voice: one clip, volume, pitch and loop flag on the engine's audio device. Voices are
// created by the game at run time or authored (with play-on-load) in the scene.

#include <string>

#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/services/assets.h"
#include "engine/services/services.h"

namespace skylatch {

template <class T>
class TypeBuilder;

class AudioVoice final : public Component {
public:
    static void Describe(TypeBuilder<AudioVoice>& t);
    AudioVoice();
    ~AudioVoice() override;

    /// Plays the clip from its start; a playing voice starts over. Nothing without a clip.
    void Play();
    /// Stops the voice; a trace line only when it was playing.
    void Stop();
    bool IsPlaying() const;

    Ref<AudioClip> clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnLoad = false;
    /// The name the voice is known by in traces (the sound's name, or the object's name).
    std::string label;

protected:
    void OnActiveInHierarchyChanged(bool active) override;

private:
    VoiceId voice_ = 0;
    bool started_ = false;
};

}  // namespace skylatch
