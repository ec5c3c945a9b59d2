// The sounds decoded a packet at a time, against the decoder's own whole-file decode.
#ifdef SKYLATCH_HAS_DESKTOP
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/platform/openal/vorbis_decode.h"
#include "engine/services/assets.h"
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

using namespace skylatch;
using namespace skylatch::openal;

namespace {

TEST(VorbisDecode, PacketByPacketGivesTheWholeFileDecodeSampleForSample) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(AssetStore::DefaultFolder() + "/sounds")) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        int channels = 0, rate = 0;
        short* whole = nullptr;
        // The return value counts samples per channel, and zero or less means failure or no sound;
        // the samples land interleaved in a buffer the caller must free.
        const int frames = stb_vorbis_decode_filename(path.c_str(), &channels, &rate, &whole);
        ASSERT_GT(frames, 0);

        VorbisDecode decode(path);
        ASSERT_TRUE(decode.Opened());
        int steps = 0;
        while (decode.Step()) ++steps;
        // A further call after the end must still return false and, as the size check below shows,
        // add no samples.
        EXPECT_FALSE(decode.Step());  // ended for good
        EXPECT_GT(steps, 1);
        EXPECT_EQ(decode.Channels(), channels);
        EXPECT_EQ(decode.Rate(), rate);
        // Frames times channels, so 1000 stereo frames make 2000 shorts. This must hold before the
        // comparison below, which reads as many shorts from `whole` as `Samples()` holds.
        ASSERT_EQ(decode.Samples().size(), static_cast<size_t>(frames) * static_cast<size_t>(channels));
        EXPECT_TRUE(std::equal(decode.Samples().begin(), decode.Samples().end(), whole));
        std::free(whole);
        ++files;
    }
    // Without a minimum, an empty folder would pass with nothing compared.
    EXPECT_GE(files, 10);  // every sound of the game, effects and music
}

TEST(VorbisDecode, WhatIsNotVorbisDoesNotOpen) {
    for (const std::string& path : {AssetStore::DefaultFolder() + "/scenes/game.json", std::string("no such file.ogg")}) {
        VorbisDecode decode(path);
        EXPECT_FALSE(decode.Opened()) << path;
        // A decoder that did not open reports its end at once, so a `while (Step())` loop over it
        // stops without a separate check.
        EXPECT_FALSE(decode.Step()) << path;
        EXPECT_TRUE(decode.Samples().empty()) << path;
    }
}

}  // namespace
#endif
