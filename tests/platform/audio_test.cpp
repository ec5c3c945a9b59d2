// The OpenAL device on openal-soft's silent "null" output, and its fallback.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/platform/openal/audio_openal.h"
#include "engine/services/assets.h"
#include "engine/services/headless.h"

using namespace skylatch;
using namespace skylatch::openal;

namespace {

/// openal-soft reads its driver list once, when the process first opens a device.
struct OpenAlVoices : ::testing::Test {
    static void SetUpTestSuite() { setenv("ALSOFT_DRIVERS", "null", 0); }
};

TEST_F(OpenAlVoices, WithoutADeviceTheGameGoesOnSilent) {
    ::testing::internal::CaptureStderr();
    std::unique_ptr<AudioDevice> audio = MakeOpenAlAudio("no such device");
    std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(dynamic_cast<HeadlessAudio*>(audio.get()), nullptr);
    EXPECT_NE(warning.find("warning: audio:"), std::string::npos);
}

TEST_F(OpenAlVoices, VoicesPlayClipsToTheirEndLoopAndStop) {
    std::unique_ptr<AudioDevice> audio = MakeOpenAlAudio();
    if (dynamic_cast<HeadlessAudio*>(audio.get())) GTEST_SKIP() << "openal-soft's null output is not available";
    AssetStore assets(AssetStore::DefaultFolder());
    AudioClip* clip = assets.Clip("bullet_impact");
    ASSERT_NE(clip, nullptr);

    VoiceId once = audio->CreateVoice(), looping = audio->CreateVoice();
    EXPECT_NE(once, looping);
    audio->Play(once, *clip, 0.5f, 1.5f, false);
    audio->Play(looping, *clip, 1, 1, true);
    EXPECT_TRUE(audio->IsPlaying(once));
    EXPECT_TRUE(audio->IsPlaying(looping));

    // The clip lasts 0.18 s (0.12 s at pitch 1.5); wait for the device to play it through.
    for (int i = 0; i < 200 && audio->IsPlaying(once); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(audio->IsPlaying(once));
    EXPECT_TRUE(audio->IsPlaying(looping));
    audio->Stop(looping);
    EXPECT_FALSE(audio->IsPlaying(looping));

    audio->Play(once, *clip, 1, 1, false);  // the decoded buffer is reused
    EXPECT_TRUE(audio->IsPlaying(once));
    audio->DestroyVoice(once);
    EXPECT_FALSE(audio->IsPlaying(once));

    // A clip without a file plays nothing but keeps its voice busy for its length.
    AudioClip& silent = assets.AddClip("silent", 5);
    VoiceId v = audio->CreateVoice();
    audio->Play(v, silent, 1, 1, false);
    EXPECT_TRUE(audio->IsPlaying(v));
    audio->Update(5.1);
    EXPECT_FALSE(audio->IsPlaying(v));
}

// A loop or a long clip (music) is decoded at the second update after its play, so the frame
// that asked for it is shown first; meanwhile its voice counts as playing and obeys stop and pause.
TEST_F(OpenAlVoices, ALoopStartsTwoUpdatesLaterAndObeysStopAndPause) {
    std::unique_ptr<AudioDevice> audio = MakeOpenAlAudio();
    if (dynamic_cast<HeadlessAudio*>(audio.get())) GTEST_SKIP() << "openal-soft's null output is not available";
    AssetStore assets(AssetStore::DefaultFolder());
    AudioClip* theme = assets.Clip("theme1");
    ASSERT_NE(theme, nullptr);
    ASSERT_GT(theme->Length(), 10);

    VoiceId stopped = audio->CreateVoice(), paused = audio->CreateVoice(), played = audio->CreateVoice();
    audio->Play(stopped, *theme, 1, 1, true);
    audio->Play(paused, *theme, 1, 1, true);
    audio->Play(played, *theme, 1, 1, true);
    EXPECT_TRUE(audio->IsPlaying(stopped) && audio->IsPlaying(paused) && audio->IsPlaying(played));
    audio->Stop(stopped);
    audio->SetPaused(true);
    audio->Update(0.016);
    audio->Update(0.016);
    EXPECT_FALSE(audio->IsPlaying(stopped));  // nothing started after the stop
    EXPECT_FALSE(audio->IsPlaying(paused));   // decoded, held by the pause
    audio->SetPaused(false);
    EXPECT_TRUE(audio->IsPlaying(paused));
    EXPECT_TRUE(audio->IsPlaying(played));

    // Decoded once: a second play starts at once.
    audio->Stop(played);
    audio->Play(played, *theme, 1, 1, false);
    audio->Stop(paused);
    EXPECT_TRUE(audio->IsPlaying(played));
    audio->SetPaused(true);
    EXPECT_FALSE(audio->IsPlaying(played));
}

/// A clock that moves a millisecond a reading.
double Ticks() {
    static double now = 0;
    return now += 0.001;
}

// The clips the assets know are decoded ahead a packet at a time, and a loop decoded ahead starts
// at its play instead of two updates later; a clip played while it is being decoded ahead is
// finished at its play.
TEST_F(OpenAlVoices, ClipsDecodedAheadInSlicesStartAtTheirFirstPlay) {
    std::unique_ptr<AudioDevice> audio = MakeOpenAlAudio();
    if (dynamic_cast<HeadlessAudio*>(audio.get())) GTEST_SKIP() << "openal-soft's null output is not available";
    AssetStore assets(AssetStore::DefaultFolder());
    AudioClip* effect = assets.Clip("explode");
    AudioClip* theme = assets.Clip("theme1");
    ASSERT_TRUE(effect && theme);
    assets.AddClip("silent", 1);  // no file: nothing to decode

    EXPECT_TRUE(audio->DecodeUntil(assets, 0, Ticks));  // past the deadline: nothing done, all left
    EXPECT_TRUE(audio->DecodeUntil(assets, Ticks() + 0.003, Ticks));  // the first packets of "explode"
    const VoiceId shot = audio->CreateVoice();
    audio->Play(shot, *effect, 1, 1, false);  // decoded to its end now
    EXPECT_TRUE(audio->IsPlaying(shot));

    int slices = 2;
    while (audio->DecodeUntil(assets, Ticks() + 0.003, Ticks)) ++slices;
    EXPECT_GT(slices, 10);  // the music in many slices
    EXPECT_FALSE(audio->DecodeUntil(assets, Ticks() + 1, Ticks));

    // Decoded: started at once, so the pause holds it (a loop still waiting for its decode would
    // count as playing through the pause).
    const VoiceId music = audio->CreateVoice();
    audio->Play(music, *theme, 1, 1, true);
    audio->SetPaused(true);
    EXPECT_FALSE(audio->IsPlaying(music));
    audio->SetPaused(false);
    EXPECT_TRUE(audio->IsPlaying(music));

    // A clip looked up later is decoded in turn.
    ASSERT_NE(assets.Clip("power"), nullptr);
    EXPECT_TRUE(audio->DecodeUntil(assets, 0, Ticks));
    while (audio->DecodeUntil(assets, Ticks() + 0.003, Ticks)) {}
}

}  // namespace
#endif
