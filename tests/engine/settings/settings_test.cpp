// The file-backed settings store and the analytics file of the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/file_read.h"
#include "engine/core/trace.h"
#include "engine/services/headless.h"
#include "engine/settings/settings_store.h"

using skylatch::HeadlessAnalytics;
using skylatch::SettingsStore;
using skylatch::Trace;
namespace fs = std::filesystem;

namespace {

/// A fresh folder per test, removed afterwards.
class SettingsFile : public ::testing::Test {
protected:
    // Exercises the settings store and the analytics writer on real files, each test in its own
    // temporary folder that SetUp makes and TearDown deletes. The tests prepare a path, open a
    // store on it, and then compare three views: what the store answers from memory, what Read
    // finds on disk, and which names and modes the folder shows. Standard error is captured around
    // many of the calls, because one warning line per problem is part of what is checked. Several
    // tests fork a child where a second process or another user is needed.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skylatch-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // A file that can't be opened reads as an empty string, the same as an empty file.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    /// The folder's entries, but for the stores' lock files (".NAME.lock"), which stay.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // More than six characters means that at least one stands between the leading dot and
            // ".lock".
            const bool lock = name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lock") == 0;
            if (!lock) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static unsigned Mode(const fs::path& p) {
        struct stat st {};
        // A path that can't be examined gives 0, which none of the modes expected in these tests
        // equals.
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
    }
    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

    fs::path root;
};

}  // namespace

TEST_F(SettingsFile, SettingsSurviveIntoASecondStoreOnTheSameFile) {
    const std::string path = (root / "settings.json").string();
    {
        // The first store ends with this scope, so the values the second one returns have come
        // through the file.
        SettingsStore first(path);
        first.SetInt("LevelCounter", 2);
        first.SetInt("LevelManager", 1);
        // The extremes of int have to survive the trip; a step beyond either one makes a file
        // count as corrupted in a later test.
        first.SetInt("Low", INT_MIN);
        first.SetInt("High", INT_MAX);
        first.SetInt("LevelCounter", 3);
    }
    SettingsStore second(path);
    EXPECT_FALSE(second.LoadWarning());
    EXPECT_EQ(second.GetInt("LevelCounter", 1), 3);
    EXPECT_EQ(second.GetInt("LevelManager", 0), 1);
    EXPECT_EQ(second.GetInt("Low", 0), INT_MIN);
    EXPECT_EQ(second.GetInt("High", 0), INT_MAX);
    // A missing key gives back the caller's default, and asking for it doesn't create it, as the
    // next line checks.
    EXPECT_EQ(second.GetInt("IsMute", 7), 7);
    EXPECT_FALSE(second.HasKey("IsMute"));
}

TEST_F(SettingsFile, EveryWriteLeavesExactlyOneParseableFileAndNoTemporaries) {
    const fs::path path = root / "settings.json";
    SettingsStore store(path.string());
    nlohmann::json expected = nlohmann::json::object();
    for (int i = 0; i < 20; ++i) {
        // Odd rounds rewrite one key; even rounds go through Key0, Key2, Key4, Key1 and Key3
        // twice. Both adding a key and replacing a value are therefore compared with the expected
        // object after each write.
        const std::string key = i % 2 ? "LevelCounter" : "Key" + std::to_string(i % 5);
        store.SetInt(key, i * 1000 - 7);
        expected[key] = i * 1000 - 7;
        ASSERT_EQ(Names(root), std::vector<std::string>{"settings.json"}) << "after write " << i;
        EXPECT_EQ(nlohmann::json::parse(Read(path)), expected) << "after write " << i;
    }
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_FALSE(store.WriteError());
}

TEST_F(SettingsFile, CorruptedFileGivesDefaultsOneWarningAndIsKeptAside) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Some of these are valid JSON and are still rejected whole: a value that isn't an integer
    // within 32 bits spoils the file. The last one is spaces followed by an empty object, two
    // bytes over the limit, so its size is the only thing wrong with it. An empty file counts as
    // corrupted too, unlike a missing one.
    const std::vector<Case> cases{
        {"garbage", "\x01\xff not json at all"},
        {"empty", ""},
        {"truncated", "{\"LevelCounter\": 2, \"LevelMan"},
        {"array", "[1, 2, 3]"},
        {"string value", "{\"LevelCounter\": \"2\"}"},
        {"float value", "{\"LevelCounter\": 2.5}"},
        {"bool value", "{\"IsMute\": true}"},
        {"beyond 32 bits", "{\"LevelCounter\": 2147483648}"},
        {"below 32 bits", "{\"LevelCounter\": -2147483649}"},
        {"number beyond a double", "{\"LevelCounter\": 1e39741823}"},
        {"beyond the size limit", std::string(skylatch::kMaxSettingsFileBytes, ' ') + "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / c.name / "settings.json";
        // A folder for each case keeps the aside names apart, so every case expects ".corrupt-1".
        fs::create_directories(path.parent_path());
        Write(path, c.bytes);

        ::testing::internal::CaptureStderr();
        // Loading happens in the constructor, so the capture around it holds the whole warning.
        SettingsStore store(path.string());
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(store.GetInt("LevelCounter", 1), 1);
        EXPECT_FALSE(store.HasKey("IsMute"));
        ASSERT_TRUE(store.LoadWarning());
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find(*store.LoadWarning()), std::string::npos);
        // The bad file has left its path and sits under the aside name with the same bytes, which
        // leaves the path free for the next write.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(Read(path.string() + ".corrupt-1"), c.bytes);

        store.SetInt("LevelManager", 4);
        // The new file holds just the key set now: nothing of the rejected content is carried
        // over, not even entries that could be read.
        EXPECT_EQ(nlohmann::json::parse(Read(path)), (nlohmann::json{{"LevelManager", 4}}));
        EXPECT_EQ(Read(path.string() + ".corrupt-1"), c.bytes);
    }
}

TEST_F(SettingsFile, CorruptedFileTakesTheFirstFreeAsideName) {
    const fs::path path = root / "settings.json";
    Write(path.string() + ".corrupt-1", "older");
    Write(path, "{bad");
    ::testing::internal::CaptureStderr();
    SettingsStore store(path.string());
    ::testing::internal::GetCapturedStderr();
    // The name already taken keeps its older content, and the newly rejected file moves on to the
    // next number.
    EXPECT_EQ(Read(path.string() + ".corrupt-1"), "older");
    EXPECT_EQ(Read(path.string() + ".corrupt-2"), "{bad");
}

TEST_F(SettingsFile, APathThatIsNoRegularFileIsRefusedUntouchedWithoutBlocking) {
    fs::create_directories(root / "folder" / "settings.json");
    Write(root / "folder" / "settings.json" / "content", "kept");
    fs::create_directories(root / "fifo");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a store
    // that opened it the plain way would hang the test.
    ASSERT_EQ(::mkfifo((root / "fifo" / "settings.json").c_str(), 0600), 0);
    fs::create_directories(root / "device");
    // The link is followed to judge what the path is: the message has to name the device, while
    // the link itself must still be there at the end.
    fs::create_symlink("/dev/null", root / "device" / "settings.json");
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {{"folder", "is a folder"}, {"fifo", "is a FIFO"}, {"device", "is a character device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / c.name / "settings.json";
        // Taken before the store opens, so that a temporary file left behind by the open or the
        // write would show up as a difference.
        const auto before = Names(root / c.name);
        ::testing::internal::CaptureStderr();
        SettingsStore store(path.string());
        store.SetInt("LevelCounter", 5);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(store.Refused());
        // The capture covers both opening and setting a value, so the refusal is reported once and
        // not again for the write.
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find(path.string() + " " + c.says + ", not a regular file"), std::string::npos) << err;
        EXPECT_EQ(store.GetInt("LevelCounter", 1), 5);
        EXPECT_EQ(Names(root / c.name), before);
    }
    EXPECT_EQ(Read(root / "folder" / "settings.json" / "content"), "kept");
    EXPECT_EQ(fs::read_symlink(root / "device" / "settings.json"), "/dev/null");
}

TEST_F(SettingsFile, OpeningRemovesTheTemporariesOfDeadWritersOnly) {
    // The child exits at once and is waited for below, which yields a process id that belonged to
    // a real process and has now ended. Without the wait it would linger as a zombie, and its id
    // would still be in use.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string deadTemp = ".settings.json.tmp-" + std::to_string(dead) + "-1";
    // The parent process is still running during the test, so its id stands for a writer that may
    // yet finish its file.
    const std::string liveTemp = ".settings.json.tmp-" + std::to_string(::getppid()) + "-3";
    // The four names cover the cases: a dead writer and a name without a process id are removed, a
    // living writer's file stays, and so does one that belongs to a different settings file.
    for (const std::string& name : {deadTemp, std::string(".settings.json.tmp-garbage"), liveTemp, std::string(".other.json.tmp-1-1")})
        Write(root / name, "{\"LevelCounter\": 9}");
    Write(root / "settings.json", "{\"LevelCounter\": 2}");
    SettingsStore store((root / "settings.json").string());
    // The value is 2 and not the 9 in the temporaries, so leftovers are deleted without being
    // taken as settings.
    EXPECT_EQ(store.GetInt("LevelCounter", 1), 2);
    EXPECT_EQ(Names(root), (std::vector<std::string>{".other.json.tmp-1-1", liveTemp, "settings.json"}));
}

TEST_F(SettingsFile, ALinkedSettingsFileStaysALinkToTheFileItNames) {
    fs::create_directories(root / "real");
    struct Case {
        const char* link;
        const char* target;  // relative to the link's folder
    } cases[] = {{"existing.json", "real/existing.json"}, {"dangling.json", "real/new.json"}};
    Write(root / "real" / "existing.json", "{\"LevelCounter\": 2}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.target, root / c.link);
        SettingsStore store((root / c.link).string());
        store.SetInt("LevelManager", 3);
        // Renaming a finished file onto the link's own path would replace the link with a plain
        // file, so the write has to reach the target instead.
        EXPECT_TRUE(fs::is_symlink(root / c.link));
        EXPECT_EQ(fs::read_symlink(root / c.link), c.target);
        EXPECT_EQ(nlohmann::json::parse(Read(root / c.target))["LevelManager"], 3);
        EXPECT_EQ(SettingsStore((root / c.link).string()).GetInt("LevelManager", 0), 3);
    }
    // Nothing else may remain beside the targets, so temporary files are cleaned up in the linked
    // folder as well.
    EXPECT_EQ(Names(root / "real"), (std::vector<std::string>{"existing.json", "new.json"}));
}

TEST_F(SettingsFile, MissingFoldersAreCreatedPrivate) {
    const fs::path path = root / "a" / "b" / "settings.json";
    SettingsStore store(path.string());
    EXPECT_FALSE(store.LoadWarning());
    // The modes are read before the first write, so opening alone creates the folders, and each
    // new level is closed to other users.
    EXPECT_EQ(Mode(root / "a"), 0700u);
    EXPECT_EQ(Mode(root / "a" / "b"), 0700u);
    store.SetInt("IsVibration", 1);
    EXPECT_EQ(SettingsStore(path.string()).GetInt("IsVibration", 0), 1);
}

TEST_F(SettingsFile, FailedWritesWarnOnceAndKeepValuesInMemory) {
    // A regular file stands where a folder is needed, so neither the folder nor the settings file
    // can be created.
    Write(root / "blocker", "a file where the folder should be");
    const std::string path = (root / "blocker" / "settings.json").string();
    ::testing::internal::CaptureStderr();
    SettingsStore store(path);
    store.SetInt("LevelCounter", 2);
    store.SetInt("LevelCounter", 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two writes fail but only one line appears, and the later value is still the one returned.
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_TRUE(store.WriteError());
    EXPECT_EQ(store.GetInt("LevelCounter", 1), 3);
}

TEST_F(SettingsFile, MemoryOnlyStoreKeepsValuesAndTracesEveryWrite) {
    std::vector<nlohmann::json> lines;
    Trace trace;
    trace.SetWriter([&](const std::string& line) { lines.push_back(nlohmann::json::parse(line)); });
    SettingsStore store({}, &trace);
    store.SetInt("IsMute", 1);
    // Setting the same value again is traced too, hence two lines for one key.
    store.SetInt("IsMute", 1);
    EXPECT_EQ(store.GetInt("IsMute", 0), 1);
    EXPECT_TRUE(store.Path().empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["type"], "settings");
    EXPECT_EQ(lines[1]["key"], "IsMute");
    EXPECT_EQ(lines[1]["value"], 1);
}

TEST_F(SettingsFile, AnalyticsAppendsOneJsonLinePerEventInAPrivateFolder) {
    Trace trace;
    const fs::path path = root / "data" / "analytics.jsonl";
    HeadlessAnalytics analytics(trace, path.string());
    analytics.LevelStarted(3, 0);
    analytics.LevelComplete(3, 0);
    EXPECT_EQ(Mode(root / "data"), 0700u);
    std::istringstream in(Read(path));
    std::string first, second, rest;
    std::getline(in, first);
    std::getline(in, second);
    // A third read has to fail, which shows that two events made exactly two lines.
    EXPECT_FALSE(std::getline(in, rest));
    EXPECT_EQ(nlohmann::json::parse(first), (nlohmann::json{{"event", "level_started"}, {"level", 3}, {"score", 0}}));
    EXPECT_EQ(nlohmann::json::parse(second)["event"], "level_complete");

    // A file where the folder should be, a FIFO or a folder where the file should be: one
    // warning, and the run never blocks.
    Write(root / "blocker", "");
    fs::create_directories(root / "fifo");
    ASSERT_EQ(::mkfifo((root / "fifo" / "analytics.jsonl").c_str(), 0600), 0);
    fs::create_directories(root / "folder" / "analytics.jsonl");
    for (const char* where : {"blocker", "fifo", "folder"}) {
        SCOPED_TRACE(where);
        // The capture begins after construction, so the one line counted is for the two events
        // together: the second failure stays silent.
        HeadlessAnalytics broken(trace, (root / where / "analytics.jsonl").string());
        ::testing::internal::CaptureStderr();
        broken.LevelStarted(1, 0);
        broken.LevelComplete(1, 0);
        EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
    }
}

TEST_F(SettingsFile, AStoreAnotherProcessHoldsIsReadButNeverWritten) {
    // A window left open on the store (the child) and a second one on the same store (this
    // process): the second can never put back older values over the first's.
    const std::string path = (root / "settings.json").string();
    Write(path, "{\"LevelCounter\": 2}");
    // Two pipes make the processes take turns: the child writes to ready when a step is finished
    // and reads from done until it may go on. Each byte stands for one step.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char c = 0;
        {
            // The child holds this store from here to the end of the scope. It stores 6, reports,
            // waits until the parent has tried its own write, and only then stores 7.
            SettingsStore first(path);
            first.SetInt("LevelCounter", 6);
            (void)!::write(ready[1], "r", 1);
            (void)!::read(done[0], &c, 1);
            first.SetInt("LevelCounter", 7);  // still its own after the second one wrote
        }
        (void)!::write(ready[1], "r", 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    char c = 0;
    // Returns once the child has its store open and 6 written, so the second store is sure to meet
    // a path in use.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    {
        ::testing::internal::CaptureStderr();
        SettingsStore second(path);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(second.InUseElsewhere());
        EXPECT_NE(err.find(path + " is in use by another skylatch"), std::string::npos) << err;
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_EQ(second.GetInt("LevelCounter", 1), 6) << "it starts from the first one's values";
        second.SetInt("LevelCounter", 3);
        EXPECT_EQ(second.GetInt("LevelCounter", 1), 3) << "kept in memory";
        EXPECT_EQ(nlohmann::json::parse(Read(path))["LevelCounter"], 6) << "never written";
        (void)!::write(done[1], "d", 1);
        ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the first one has written and closed
        // The child's 7 is on disk, and the 3 that the second store kept in memory hasn't replaced
        // it.
        EXPECT_EQ(nlohmann::json::parse(Read(path))["LevelCounter"], 7);
    }
    // The child process is still alive here, waiting on the pipe, so closing the store is enough
    // to free the path; the process needn't end.
    SettingsStore third(path);  // once the first is gone, a store holds it again
    EXPECT_FALSE(third.InUseElsewhere());
    third.SetInt("LevelCounter", 8);
    EXPECT_EQ(nlohmann::json::parse(Read(path))["LevelCounter"], 8);
    (void)!::write(done[1], "d", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(SettingsFile, FoldersTheStoreCanUseOrNot) {
    // A path that ends in '/' names a folder: refused, and nothing is created. A folder that may
    // be written but not read saves without a warning (only the folder's sync is left out).
    const fs::path slash = root / "nd" / "";
    ::testing::internal::CaptureStderr();
    SettingsStore folder(slash.string());
    folder.SetInt("LevelCounter", 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(folder.Refused());
    EXPECT_NE(err.find("names a folder, not a file"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "nd"));

    // Root reads any folder, so the store runs as another user then, in a child process.
    const bool root_ = ::geteuid() == 0;
    const uid_t user = root_ ? 65534 : ::geteuid();
    fs::create_directories(root / "wx");
    const std::string path = (root / "wx" / "settings.json").string();
    // The test folder was made for its owner alone. Execute permission for others lets the other
    // user pass through it, and giving that user the inner folder makes the restricted mode below
    // apply to them as owner.
    if (root_) ::chmod(root.c_str(), 0711), (void)!::chown((root / "wx").c_str(), user, user);
    ::chmod((root / "wx").c_str(), 0300);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, since the process loses the right to change it once it
        // has given up the root user. This can't be undone, which is why it happens in a child.
        if (root_ && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(3);
        ::testing::internal::CaptureStderr();
        SettingsStore store(path);
        store.SetInt("LevelCounter", 4);
        const bool quiet = ::testing::internal::GetCapturedStderr().empty();
        ::_exit(store.WriteError() ? 1 : quiet ? 0 : 2);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "1: a write error, 2: a warning, 3: no other user";
    ::chmod((root / "wx").c_str(), 0700);
    // The child left through _exit, which runs no destructors, so the value must have reached the
    // file by the time SetInt returned. The folder is readable again before this store opens.
    EXPECT_EQ(SettingsStore(path).GetInt("LevelCounter", 1), 4);
}
