// Durability of the settings store under SIGKILL: a child process writes the store in a loop and
// is killed at random moments; after every kill the file reads as one of the values written, in
// order, and opening the store again removes whatever temporary file the kill left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/settings/settings_store.h"
#include "tests/app/run_process.h"

namespace fs = std::filesystem;
using skylatch::SettingsStore;
using skylatch::testing::ReadFile;
using skylatch::testing::TempDir;

namespace {
constexpr int kKills = 300;

int TemporariesIn(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind(".settings.json.tmp-", 0) == 0;
    return n;
}
}  // namespace

TEST(SettingsDurability, EveryKillLeavesTheOldOrTheNewValueAndNoTemporaryAfterOpening) {
    TempDir dir;
    const fs::path path = dir.path / "settings.json";
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicros(0, 4000);
    int last = 0, leftovers = 0, advanced = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Counts up from the stored value: every write is the previous value plus one.
            ::freopen("/dev/null", "w", stderr);
            SettingsStore store(path.string());
            for (int v = store.GetInt("LevelCounter", 0) + 1;; ++v) store.SetInt("LevelCounter", v);
        }
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill;

        leftovers += TemporariesIn(dir.path) > 0;
        int value = 0;
        if (fs::exists(path)) {
            auto doc = nlohmann::json::parse(ReadFile(path), nullptr, false);
            ASSERT_TRUE(doc.is_object() && doc["LevelCounter"].is_number_integer()) << "kill " << kill << ": " << ReadFile(path);
            value = doc["LevelCounter"].get<int>();
        }
        ASSERT_GE(value, last) << "kill " << kill << " went back to an older value";
        advanced += value > last;
        last = value;

        SettingsStore reopened(path.string());
        EXPECT_FALSE(reopened.LoadWarning()) << "kill " << kill;
        EXPECT_EQ(reopened.GetInt("LevelCounter", 0), value);
        ASSERT_EQ(TemporariesIn(dir.path), 0) << "kill " << kill;
    }
    std::printf("[ figures  ] %d kills: %d left a temporary file (removed on opening), %d advanced the value, last %d\n",
                kKills, leftovers, advanced, last);
    EXPECT_GT(advanced, 0);
}
