// Named sounds and the sound and haptics switches.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/game/game_fixture.h"

using skylatch::testing::GameFixture;
using skylatch::testing::GameOptions;

namespace {
// Returns the manager's own entry, not a copy, so later reads see its current values. An unknown
// name throws, which fails the test with the name in the message.
Sound& SoundNamed(Engine& engine, const std::string& name) {
    for (Sound& s : AudioManager::Instance(engine)->sounds)
        if (s.name == name) return s;
    throw std::runtime_error("no sound " + name);
}
// Dereferences the entry's source, so the voices must exist already; the tests step the fixture
// once before calling this.
AudioVoice& Voice(Engine& engine, const std::string& name) { return *SoundNamed(engine, name).source; }

/// A fixture whose store holds the given switches when the scene loads.
void LoadWith(GameFixture& f, int isMute, int isVibration) {
    f.engine().GetSettings().SetInt("IsMute", isMute);
    f.engine().GetSettings().SetInt("IsVibration", isVibration);
    // Both values must be stored before the reload, since the switches are read as the scene
    // starts. The step after it runs the first frame, so callers can check the result at once.
    f.Reload();
    f.Step();
}
}  // namespace

TEST(Sounds, FirstRunCreatesOneVoicePerSoundAndStartsTheTheme) {
    GameFixture f;
    f.Step();
    AudioManager& audio = *AudioManager::Instance(f.engine());
    // Zero means on for both switches: the "on" icons show and the theme plays. One means off.
    EXPECT_EQ(audio.isMute, 0);
    EXPECT_EQ(audio.isVibration, 0);
    EXPECT_TRUE(f.rig.soundOn->ActiveSelf());
    EXPECT_FALSE(f.rig.soundOff->ActiveSelf());
    EXPECT_TRUE(f.rig.vibrationOn->ActiveSelf());
    EXPECT_FALSE(f.rig.vibrationOff->ActiveSelf());
    for (const Sound& s : audio.sounds) {
        ASSERT_TRUE(s.source) << s.name;
        // All voices sit on the manager's own object, each labelled with its sound's name, and
        // only the theme loops.
        EXPECT_EQ(&s.source->Owner(), &audio.Owner());
        EXPECT_EQ(s.source->label, s.name);
        EXPECT_EQ(s.source->loop, s.name == "Theme");
        EXPECT_EQ(s.source->IsPlaying(), s.name == "Theme") << s.name;
    }
    EXPECT_NE(Voice(f.engine(), "Theme").clip, SoundNamed(f.engine(), "Theme").clip);  // one of the theme clips instead
}

TEST(Sounds, StoredSwitchesAreRestoredAndStrayValuesReadAsOn) {
    struct Case {
        int storedMute, storedVibration, isMute, isVibration;
    };
    // Only a stored 1 reads as off. So 7 and -3 both give 0, and the pair 2, 1 gives mute 0 but
    // vibration 1, which shows that each switch is judged by itself.
    for (Case c : {Case{1, 1, 1, 1}, Case{0, 1, 0, 1}, Case{7, -3, 0, 0}, Case{2, 1, 0, 1}}) {
        GameFixture f;
        LoadWith(f, c.storedMute, c.storedVibration);
        SCOPED_TRACE(testing::Message() << "stored " << c.storedMute << ", " << c.storedVibration);
        AudioManager& audio = *AudioManager::Instance(f.engine());
        EXPECT_EQ(audio.isMute, c.isMute);
        EXPECT_EQ(audio.isVibration, c.isVibration);
        EXPECT_EQ(f.rig.soundOn->ActiveSelf(), c.isMute == 0);
        EXPECT_EQ(f.rig.soundOff->ActiveSelf(), c.isMute == 1);
        EXPECT_EQ(f.rig.vibrationOn->ActiveSelf(), c.isVibration == 0);
        EXPECT_EQ(f.rig.vibrationOff->ActiveSelf(), c.isVibration == 1);
        EXPECT_EQ(Voice(f.engine(), "Theme").IsPlaying(), c.isMute == 0);
        EXPECT_EQ(f.engine().ErrorCount(), 0u);
        // The stored values stay as they were until a toggle writes.
        EXPECT_EQ(f.engine().GetSettings().GetInt("IsMute", -99), c.storedMute);
        EXPECT_EQ(f.engine().GetSettings().GetInt("IsVibration", -99), c.storedVibration);
    }
}

TEST(Sounds, MutedPlayDoesNothingAndTheMuteButtonFlipsAndPersists) {
    GameFixture f;
    f.Step();
    AudioManager& audio = *AudioManager::Instance(f.engine());
    // Started before the mute so that a second voice is playing when the toggle comes; otherwise
    // the check that only the theme stops would have nothing to show.
    audio.Play("Confett");
    audio.MuteToggle();
    EXPECT_EQ(audio.isMute, 1);
    EXPECT_EQ(f.engine().GetSettings().GetInt("IsMute", -1), 1);
    EXPECT_FALSE(Voice(f.engine(), "Theme").IsPlaying());
    EXPECT_TRUE(Voice(f.engine(), "Confett").IsPlaying());  // only the theme is stopped
    audio.Play("Explode");
    audio.Play("NoSuchSound");  // muted: not even looked up
    EXPECT_FALSE(Voice(f.engine(), "Explode").IsPlaying());
    // The unknown name would have counted as an error with the sound on, so zero shows that the
    // mute check comes before the lookup.
    EXPECT_EQ(f.engine().ErrorCount(), 0u);

    f.Reload();
    f.Step();
    // The manager is fetched again after the reload instead of using the earlier reference, which
    // was taken from the scene before it.
    EXPECT_EQ(AudioManager::Instance(f.engine())->isMute, 1);
    EXPECT_FALSE(Voice(f.engine(), "Theme").IsPlaying());
    AudioManager::Instance(f.engine())->MuteToggle();
    EXPECT_EQ(AudioManager::Instance(f.engine())->isMute, 0);
    EXPECT_EQ(f.engine().GetSettings().GetInt("IsMute", -1), 0);
    // Unmuting starts the theme at once, even though this load began muted and had not played it.
    EXPECT_TRUE(Voice(f.engine(), "Theme").IsPlaying());
}

TEST(Sounds, VibrationButtonFlipsAndPersistsAcrossReloads) {
    GameFixture f;
    LoadWith(f, 0, 5);  // a stray value toggles from "on"
    AudioManager::Instance(f.engine())->VibrateToggle();
    // The stored 5 was read as 0, so the first press gives 1. The flip works on the value read,
    // not on the stored number.
    EXPECT_EQ(AudioManager::Instance(f.engine())->isVibration, 1);
    EXPECT_EQ(f.engine().GetSettings().GetInt("IsVibration", -1), 1);
    f.Reload();
    f.Step();
    EXPECT_EQ(AudioManager::Instance(f.engine())->isVibration, 1);
    EXPECT_TRUE(f.rig.vibrationOff->ActiveSelf());
    AudioManager::Instance(f.engine())->VibrateToggle();
    EXPECT_EQ(f.engine().GetSettings().GetInt("IsVibration", -1), 0);
    EXPECT_TRUE(Voice(f.engine(), "Theme").IsPlaying());  // nothing else changes
}

TEST(Sounds, DrawsPickAmongTheFirstThreeClipsAndTheImpactPitch) {
    GameFixture f;
    f.Step();
    AudioManager& audio = *AudioManager::Instance(f.engine());
    std::set<std::string> themes, injuries;
    // Both start outside the expected range of 0.95 to 1, so the first draw replaces them: low
    // falls from 2 and high rises from 0.
    float low = 2, high = 0;
    // The draws are random, so the loop must be long enough to meet every clip. With even odds
    // among three, the chance of missing a given one in 90 draws is (2/3)^90, about 1 in 10^16.
    for (int k = 0; k < 90; ++k) {
        audio.Play("Theme");
        themes.insert(Voice(f.engine(), "Theme").clip->Name());
        audio.Play("Injured");
        injuries.insert(Voice(f.engine(), "Injured").clip->Name());
        audio.Play("BulletImpact");
        low = std::min(low, Voice(f.engine(), "BulletImpact").pitch);
        high = std::max(high, Voice(f.engine(), "BulletImpact").pitch);
    }
    // Comparing whole sets checks both ways: each of the three clips turns up, and no other clip
    // is ever drawn.
    EXPECT_EQ(themes, (std::set<std::string>{"theme-0", "theme-1", "theme-2"}));
    EXPECT_EQ(injuries, (std::set<std::string>{"injured-0", "injured-1", "injured-2"}));
    EXPECT_GE(low, 0.95f);
    EXPECT_LE(high, 1.0f);
    // Strictly less, so a pitch that stayed the same on every play would fail.
    EXPECT_LT(low, high);
    EXPECT_EQ(SoundNamed(f.engine(), "BulletImpact").pitch, 1);  // the entry keeps its own values
    // Explode was not played here, and its voice still has pitch 1: the impact's draw does not
    // spill over to other voices.
    EXPECT_EQ(Voice(f.engine(), "Explode").pitch, 1);
}

TEST(Sounds, UnknownNameIsOneFaultLineAndTheGameGoesOn) {
    GameOptions o;
    // Leaves out Power and Confett, so asking for either by name is a failed lookup.
    o.sounds = {"Theme", "Explode"};
    GameFixture f(o);
    // The two faults are the Play of Power and the Stop of Confett below.
    f.expectedFaults = 2;
    f.Step();
    AudioManager& audio = *AudioManager::Instance(f.engine());
    audio.Play("Power");
    EXPECT_EQ(f.engine().ErrorCount(), 1u);
    EXPECT_NE(f.engine().LastError().find("'Power'"), std::string::npos) << f.engine().LastError();
    EXPECT_NE(f.engine().LastError().find("AudioManager"), std::string::npos) << f.engine().LastError();
    // Stop looks names up as Play does, so an unknown one adds its own fault and the count goes
    // from 1 to 2.
    audio.Stop("Confett");
    EXPECT_EQ(f.engine().ErrorCount(), 2u);
    EXPECT_NE(f.engine().LastError().find("'Confett'"), std::string::npos);
    audio.Play("Explode");
    f.Step(3);
    EXPECT_TRUE(Voice(f.engine(), "Explode").IsPlaying());
    // Still 2 after a valid sound and three more frames: a fault is counted once per failed call,
    // not repeated each frame.
    EXPECT_EQ(f.engine().ErrorCount(), 2u);
}
