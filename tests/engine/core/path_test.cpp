// Paths as text: the folder and name of a file, and a name joined to a folder, as the settings
// store and the analytics file beside it use them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/path.h"

using skylatch::BaseOf;
using skylatch::FolderOf;
using skylatch::JoinPath;

TEST(Path, FolderAndNameOfAFile) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/x", "/", "x"},
        {"/data/settings.json", "/data", "settings.json"},
        {"a/b/c.json", "a/b", "c.json"},
        {"settings.json", ".", "settings.json"},
        {"data/", "data", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(BaseOf(c.path), c.name) << c.path;
    }
}

TEST(Path, JoinedToTheFolderOfAFileNamesASibling) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x", "/analytics.jsonl"},
        {"/data/settings.json", "/data/analytics.jsonl"},
        {"settings.json", "./analytics.jsonl"},
    };
    for (const auto& [path, sibling] : cases) EXPECT_EQ(JoinPath(FolderOf(path), "analytics.jsonl"), sibling) << path;
}
