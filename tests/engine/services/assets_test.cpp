// Audio clips: a clip's length read from its Ogg pages is the decoder's own, and a file that is not
// Ogg Vorbis gives no clip.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "engine/services/assets.h"

namespace fs = std::filesystem;
using skylatch::AssetStore;

namespace {

// Compares the asset store's clips with real sound files. The first test walks the game's own
// sounds and holds each clip's length against the one stb_vorbis reports for the same file. The
// second reads one real sound into memory, derives damaged copies from it in a temporary folder,
// and asks a store opened on that folder for each of them by name.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetStore, EveryGameSoundHasTheDecodersLength) {
    AssetStore assets(AssetStore::DefaultFolder());
    int sounds = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(AssetStore::DefaultFolder()) / "sounds")) {
        if (e.path().extension() != ".ogg") continue;
        const skylatch::AudioClip* clip = assets.Clip(e.path().stem().string());
        ASSERT_NE(clip, nullptr) << e.path();
        int error = 0;
        stb_vorbis* v = stb_vorbis_open_filename(e.path().c_str(), &error, nullptr);
        ASSERT_NE(v, nullptr) << e.path();
        // The two lengths are compared exactly, with no tolerance, so a clip's length has to round
        // just as the decoder's does.
        EXPECT_EQ(clip->Length(), stb_vorbis_stream_length_in_seconds(v)) << e.path();
        stb_vorbis_close(v);
        ++sounds;
    }
    // Without a minimum count, a folder with no .ogg files would pass with nothing compared.
    EXPECT_GE(sounds, 10);
}

TEST(AssetStore, FilesThatAreNotOggVorbisGiveNoClip) {
    std::string tmpl = (fs::temp_directory_path() / "skylatch-assets-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    fs::create_directories(dir / "sounds");
    const std::string real = ReadAll(fs::path(AssetStore::DefaultFolder()) / "sounds" / "power.ogg");
    ASSERT_GT(real.size(), 100u);
    std::string notVorbis = real;
    // The first match lies in the identification header that opens the stream. The replacement is
    // equally long, so nothing after it shifts.
    notVorbis.replace(notVorbis.find("vorbis"), 6, "Vorbis");
    std::string noRate = real;
    // In that header the six letters are followed by four bytes of version and one of channel
    // count, which puts the four bytes of sample rate at 11 to 14 from the "v".
    noRate[real.find("vorbis") + 11] = noRate[real.find("vorbis") + 12] = noRate[real.find("vorbis") + 13] =
        noRate[real.find("vorbis") + 14] = 0;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "not a sound at all"},
        {"empty", ""},
        {"cut_in_the_first_page", real.substr(0, 40)},
        {"another_codec", notVorbis},
        {"no_sample_rate", noRate},
    };
    for (const auto& c : cases) std::ofstream(dir / "sounds" / (std::string(c.name) + ".ogg"), std::ios::binary) << c.bytes;
    fs::create_directories(dir / "sounds" / "folder.ogg");
    AssetStore assets(dir.string());
    for (const auto& c : cases) EXPECT_EQ(assets.Clip(c.name), nullptr) << c.name;
    EXPECT_EQ(assets.Clip("folder"), nullptr);
    EXPECT_EQ(assets.Clip("missing"), nullptr);
    // The unchanged bytes in the same folder show that the nulls above come from the damage, not
    // from the way the folder is set up.
    std::ofstream(dir / "sounds" / "copy.ogg", std::ios::binary) << real;
    ASSERT_NE(assets.Clip("copy"), nullptr) << "the same bytes under their own name";
    EXPECT_GT(assets.Clip("copy")->Length(), 0);
    fs::remove_all(dir);
}

}  // namespace
