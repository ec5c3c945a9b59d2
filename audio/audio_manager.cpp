/*
 * Gives each configured sound its own voice and plays or stops it by name, subject to a stored
 * mute switch. Creation builds the voices and restores both switches, so it has to run before Play
 * or Stop, which reach a voice through the sound's source. The start hook then begins the theme,
 * and MuteToggle goes through the same Play and Stop, so a name missing from the list is reported
 * in one place, Find.
 */
#include "audio/audio_manager.h"

#include "engine/scene/registration.h"

void Sound::Describe(skylatch::RecordBuilder<Sound>& t) {
    t.Field("name", &Sound::name)
        .Field("clip", &Sound::clip)
        .Field("volume", &Sound::volume)
        .Field("pitch", &Sound::pitch)
        .Field("loop", &Sound::loop)
        .Field("source", &Sound::source);
}

void AudioManager::Describe(TypeBuilder<AudioManager>& t) {
    t.Field("sounds", &AudioManager::sounds)
        .Field("themeClips", &AudioManager::themeClips)
        .Field("injuredClips", &AudioManager::injuredClips)
        .Field("soundButtons", &AudioManager::soundButtons)
        .Field("vibrationButtons", &AudioManager::vibrationButtons)
        .Field("isMute", &AudioManager::isMute)
        .Field("isVibration", &AudioManager::isVibration)
        .Field("isRandomHapticOn", &AudioManager::isRandomHapticOn)
        .Method("Play", &AudioManager::Play)
        .Method("Stop", &AudioManager::Stop)
        .Method("MuteToggle", &AudioManager::MuteToggle)
        .Method("VibrateToggle", &AudioManager::VibrateToggle)
        .Validate([](const AudioManager& a) -> std::string {
            // Play draws an index from 0 to 2 into this list, so a shorter one would leave some
            // draws without a clip.
            if (a.themeClips.size() < 3) return "themeClips needs at least three clips";
            if (a.injuredClips.size() < 3) return "injuredClips needs at least three clips";
            // The switch value, 0 or 1, is itself the index of the button that OnCreate shows.
            if (a.soundButtons.size() != 2) return "soundButtons needs exactly two objects (on, off)";
            if (a.vibrationButtons.size() != 2) return "vibrationButtons needs exactly two objects (on, off)";
            return "";
        });
}
SKYLATCH_REGISTER(AudioManager)

namespace {
/// A stored switch counts only as 0 or 1; anything else (a damaged or foreign store) reads as the
/// default 0. The stored value itself stays until a toggle writes.
int SwitchValue(int stored) { return stored == 1 ? 1 : 0; }
}  // namespace

void AudioManager::OnCreate() {
    for (Sound& s : sounds) {
        AudioVoice& voice = Owner().AddComponent<AudioVoice>();
        voice.clip = s.clip;
        voice.volume = s.volume;
        voice.pitch = s.pitch;
        voice.loop = s.loop;
        voice.label = s.name;
        // Play and Stop dereference this without a check; the loop takes each sound by reference
        // so that the link lands in the list itself.
        s.source = &voice;
    }
    SettingsStore& settings = GetEngine().GetSettings();
    // A stored 7, for instance, reads as 0: sound is on and button 0 is shown.
    isMute = SwitchValue(settings.GetInt("IsMute", 0));
    skylatch::At(soundButtons, isMute, "soundButtons")->SetActive(true);
    isVibration = SwitchValue(settings.GetInt("IsVibration", 0));
    skylatch::At(vibrationButtons, isVibration, "vibrationButtons")->SetActive(true);
}

void AudioManager::OnStart() {
    if (isMute == 0) Play("Theme");
}

Sound* AudioManager::Find(const std::string& name, const char* hook) {
    for (Sound& s : sounds)
        if (s.name == name) return &s;
    // Reported here rather than thrown, so that the caller's remaining steps still happen.
    GetScene().ReportFault(*this, hook, skylatch::GameFault("no sound named '" + name + "'"));
    return nullptr;
}

void AudioManager::Play(const std::string& name) {
    // Tested before the lookup, so an unknown name goes unreported while muted.
    if (isMute != 0) return;
    Sound* s = Find(name, "Play");
    if (!s) return;
    AudioVoice& voice = *s->source;
    skylatch::Random& random = GetEngine().GetRandom();
    // The drawn clip replaces the one on the voice, while the sound's own clip field keeps its
    // configured value.
    if (name == "Theme") voice.clip = skylatch::At(themeClips, random.Range(0, 3), "themeClips");
    if (name == "Injured") voice.clip = skylatch::At(injuredClips, random.Range(0, 3), "injuredClips");
    if (name == "BulletImpact") voice.pitch = random.Range(0.95f, 1.0f);
    voice.Play();
}

void AudioManager::Stop(const std::string& name) {
    if (Sound* s = Find(name, "Stop")) s->source->Stop();
}

void AudioManager::MuteToggle() {
    // Flipped before the calls below because Play returns at once while this is nonzero; going
    // from 1 to 0, the theme can start.
    isMute = (isMute & 1) == 0 ? 1 : 0;
    GetEngine().GetSettings().SetInt("IsMute", isMute);
    if (isMute == 1)
        Stop("Theme");
    else
        Play("Theme");
}

void AudioManager::VibrateToggle() {
    isVibration = (isVibration & 1) == 0 ? 1 : 0;
    GetEngine().GetSettings().SetInt("IsVibration", isVibration);
}
