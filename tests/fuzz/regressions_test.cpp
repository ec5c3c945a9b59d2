// Inputs that once failed a fuzz target (or a hostile test), replayed through the target's own
// function: each is refused the documented way or survives, with no sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "tests/app/run_process.h"

namespace fs = std::filesystem;
using skylatch::testing::ReadFile;
using skylatch::testing::TempDir;

namespace {
// Directory iteration order is unspecified, so the sort makes inputs replay in the same order on
// every run. Only the target's own folder is read, not its subfolders, and a missing folder
// throws.
std::vector<fs::path> Regressions(const std::string& target) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(SKYLATCH_TEST_DATA) / "fuzz-regressions" / target))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

TEST(FuzzRegressions, EveryKeptInputIsRefusedOrSurvives) {
    TempDir settingsFolder;
    struct Target {
        const char* name;
        // Plain function pointers suffice because the lambdas capture nothing. One signature
        // serves all three targets, and only the settings one uses the folder.
        void (*run)(const std::string& bytes, const std::string& folder);
    } targets[] = {
        {"scene", [](const std::string& b, const std::string&) { skylatch::fuzz::RunSceneInput(b); }},
        {"script", [](const std::string& b, const std::string&) { skylatch::fuzz::RunScriptInput(b); }},
        {"settings", [](const std::string& b, const std::string& folder) { skylatch::fuzz::RunSettingsInput(b, folder); }},
    };
    size_t replayed = 0;
    for (const Target& t : targets) {
        for (const fs::path& file : Regressions(t.name)) {
            SCOPED_TRACE(file.string());
            ::testing::internal::CaptureStderr();  // settings warnings
            // A throw is recorded without leaving the loop, so the stderr capture is still closed
            // before the next one opens; googletest allows one at a time.
            EXPECT_NO_THROW(t.run(ReadFile(file), settingsFolder.path.string()));
            ::testing::internal::GetCapturedStderr();
            ++replayed;
        }
    }
    // Guards against passing with nothing replayed. The count is a total, so one empty target
    // folder goes unnoticed while another holds a file.
    EXPECT_GT(replayed, 0u);
}
