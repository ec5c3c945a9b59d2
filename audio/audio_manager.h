#pragma once
#include <string>
#include <vector>

#include "engine/prelude.h"

/// A named sound of the AudioManager; one voice each.
struct Sound {
    static constexpr const char* kTypeName = "Sound";
    static void Describe(skylatch::RecordBuilder<Sound>& t);

    std::string name;  ///< compared exactly
    Ref<AudioClip> clip;
    float volume = 0;
    float pitch = 0;
    bool loop = false;
    Ref<AudioVoice> source;  ///< created by the AudioManager's creation hook
};

/// Plays the named sounds and holds the sound and haptics switches ("IsMute", "IsVibration";
/// 0 is on, 1 off).
class AudioManager : public Behaviour {
public:
    static void Describe(TypeBuilder<AudioManager>& t);
    static Ref<AudioManager> Instance(Engine& engine) { return instance.Get(engine); }

    /// One voice per sound; restores both switches and shows one button of each pair.
    void OnCreate() override;
    /// Starts "Theme" unless muted.
    void OnStart() override;

    /// Plays the sound `name` from its start, unless muted. An unknown name is reported as one
    /// fault line and nothing plays.
    void Play(const std::string& name);
    /// Stops the sound `name`, muted or not. An unknown name is reported as one fault line.
    void Stop(const std::string& name);
    /// The sound button: flips and stores `isMute`, stops or restarts "Theme".
    void MuteToggle();
    /// The haptics button: flips and stores `isVibration`.
    void VibrateToggle();

    std::vector<Sound> sounds;
    std::vector<Ref<AudioClip>> themeClips;    ///< the first three are candidates for "Theme"
    std::vector<Ref<AudioClip>> injuredClips;  ///< the first three are candidates for "Injured"
    std::vector<Ref<SceneObject>> soundButtons;      ///< [0] shown while sound is on, [1] while muted
    std::vector<Ref<SceneObject>> vibrationButtons;  ///< [0] shown while haptics are on, [1] while off
    int isMute = 0;       ///< 0: sounds play; 1: muted
    int isVibration = 0;  ///< 0: haptics are made; 1: none
    bool isRandomHapticOn = false;  ///< cleared at the landing; unused

private:
    /// The first sound named `name`, or nullptr after reporting the unknown name against `hook`.
    Sound* Find(const std::string& name, const char* hook);

    static inline InstanceCache<AudioManager> instance;
};
