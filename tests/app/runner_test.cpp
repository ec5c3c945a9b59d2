// The headless runner from the outside: bad input exits 2 with a message naming file, place and
// problem; runs are reproducible.
#include <gtest/gtest.h>

#include "tests/app/run_process.h"

using skylatch::testing::ReadFile;
using skylatch::testing::RunSkylatch;
using skylatch::testing::TempDir;
using skylatch::testing::WriteFile;

namespace {
// A scene the runner can load without the game: a camera and a button whose binding hides a panel.
const char* kTinyScene = R"({
  "name": "Tiny",
  "objects": [
    {"name": "Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": ["Camera"]},
    {"name": "Panel"},
    {"name": "Go", "components": [{"type": "Button", "fields": {"onClick": [{"target": "Panel", "setActive": false}]}}]}
  ]
})";
}  // namespace

TEST(Runner, BadInputExitsTwoWithFileLinePathAndProblem) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    WriteFile(dir.path / "bad.json", "{\n  \"name\": \"Bad\",\n  \"objects\": [{\"name\": \"A\", \"components\": [\"NoSuchThing\"]}]\n}\n");
    WriteFile(dir.path / "script.json", "{\"steps\": [\n  {\"frame\": 3, \"press\": \"Go\"},\n  {\"frame\": 4, \"jump\": true}\n]}\n");
    WriteFile(dir.path / "broken.json", "{\"steps\": [\n  {\"frame\": 3,, }\n]}\n");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run --frames 0", "--frames takes a whole number from 1"},
        {"run --bogus", "unknown option '--bogus'"},
        {"run --scene '" + (dir.path / "bad.json").string() + "' --frames 1",
         (dir.path / "bad.json").string() + ":3:"},
        {"run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "script.json").string() + "'",
         (dir.path / "script.json").string() + ":3:16: steps[1].jump: unknown action 'jump'"},
        {"run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "broken.json").string() + "'",
         (dir.path / "broken.json").string() + ":2:15: $:"},
        {"run --scene '" + (dir.path / "missing.json").string() + "'", (dir.path / "missing.json").string()},
    };
    for (const Case& c : cases) {
        auto r = RunSkylatch(c.args, dir.path);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(Runner, ScriptedRunTracesPressesAndEndsAfterTheLastStep) {
    TempDir dir;
    WriteFile(dir.path / "tiny.json", kTinyScene);
    WriteFile(dir.path / "script.json",
              R"({"steps": [{"frame": 2, "press": "Go"}, {"frame": 3, "inspect": ["Panel"]}, {"frame": 4, "press": "Nobody"}]})");
    std::string args = "run --scene '" + (dir.path / "tiny.json").string() + "' --script '" + (dir.path / "script.json").string() +
                       "' --settings '" + (dir.path / "s/settings.json").string() + "' --trace -";
    auto r = RunSkylatch(args, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(R"({"frame":2,"type":"active","active":false,"object":"Panel"})"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("type":"inspect","active":false,"active_in_hierarchy":false)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("type":"error")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"frame":5,"type":"end","frames":5,"reason":"script"})"), std::string::npos) << r.out;
    // The same run again gives the same trace, byte for byte.
    auto again = RunSkylatch(args, dir.path);
    EXPECT_EQ(again.out, r.out);
}
