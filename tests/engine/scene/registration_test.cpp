// A registered type's table: each field read from JSON into its place in the component, written
// back, copied into another component and refused when the value does not fit; each kind of
// method called by name with its argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/prelude.h"
#include "engine/scene/registration.h"
#include "tests/engine/scene_fixture.h"

using skylatch::CloneMap;
using skylatch::FieldError;
using skylatch::FieldInfo;
using skylatch::FieldReader;
using skylatch::Json;
using skylatch::MethodArg;
using skylatch::Object;
using skylatch::RecordBuilder;
using skylatch::TypeInfo;
using skylatch::TypeRegistry;
using skylatch::testing::SceneFixture;

namespace {
enum class Mood { Calm, Wary, Angry };
// Gives the lowest and highest value a field of this type accepts. Calm to Angry is 0 to 2, so the
// JSON value 2 reads as Angry and 3 is refused.
SKYLATCH_ENUM_RANGE(Mood, Mood::Calm, Mood::Angry)

struct Spot {
    // The name a field's type is reported under, in place of the C++ name: a vector of Spot shows
    // as "RegistrationSpot[]".
    static constexpr const char* kTypeName = "RegistrationSpot";
    static void Describe(RecordBuilder<Spot>& b) { b.Field("x", &Spot::x).Field("label", &Spot::label); }
    float x = 0;
    std::string label;
};

// A field declared in a base lies in the registered type at that base's place.
class RegistrationBase : public Behaviour {
public:
    int baseCount = 0;
};

// Has one field for each kind of value the table handles, and one method for each kind of
// argument. The methods leave their trace in the log, which is not described and so is no part of
// the table.
class RegistrationProbe : public RegistrationBase {
public:
    static void Describe(TypeBuilder<RegistrationProbe>& t) {
        // In C++ this expression has the type int RegistrationBase::*, not a pointer to a member
        // of RegistrationProbe, so the builder must accept a base's member and still find its
        // place in the derived object.
        t.Field("baseCount", &RegistrationProbe::baseCount)
            .Field("speed", &RegistrationProbe::speed)
            .Field("armed", &RegistrationProbe::armed)
            .Field("title", &RegistrationProbe::title)
            .Field("offset", &RegistrationProbe::offset)
            .Field("mood", &RegistrationProbe::mood)
            .Field("steps", &RegistrationProbe::steps)
            .Field("target", &RegistrationProbe::target)
            .Field("spots", &RegistrationProbe::spots)
            .Method("Poke", &RegistrationProbe::Poke)
            .Method("Scale", &RegistrationProbe::Scale)
            .Method("Say", &RegistrationProbe::Say)
            .Method("Aim", &RegistrationProbe::Aim)
            .Method("AimAll", &RegistrationProbe::AimAll)
            .Routine("Spin", &RegistrationProbe::Spin)
            .Routine("SpinAt", &RegistrationProbe::SpinAt)
            .Validate([](const RegistrationProbe& p) -> std::string { return p.speed < 0 ? "speed below zero" : ""; });
    }
    void Poke() { log.push_back("poke"); }
    // The cast keeps the entry short: to_string on a float would give "3.000000" where the test
    // expects "3".
    void Scale(float k) { log.push_back("scale " + std::to_string(static_cast<int>(k))); }
    void Say(const std::string& text) { log.push_back("say " + text); }
    // Accepts an empty reference and logs "none", whereas SpinAt below dereferences its argument
    // and needs one that is set.
    void Aim(Ref<SceneObject> o) { log.push_back("aim " + (o ? o->Path() : std::string("none"))); }
    void AimAll(const std::vector<Ref<SceneObject>>& list) { log.push_back("aimAll " + std::to_string(list.size())); }
    Routine Spin() {
        log.push_back("spin");
        co_await skylatch::NextFrame();
    }
    // Takes the reference by value, so the coroutine holds its own copy while suspended. It logs
    // before the first wait, which lets the test see the entry as soon as the call returns.
    Routine SpinAt(Ref<SceneObject> o) {
        log.push_back("spinAt " + o->Path());
        co_await skylatch::NextFrame();
    }

    float speed = 0;
    bool armed = false;
    std::string title;
    Vec3 offset;
    Mood mood = Mood::Calm;
    std::vector<float> steps;
    Ref<SceneObject> target;
    std::vector<Spot> spots;
    std::vector<std::string> log;
};
SKYLATCH_REGISTER(RegistrationProbe)

// Resolves the one object path the fixture has; anything else names nothing.
struct OneObjectReader : FieldReader {
    // Must be set before the first read, since ResolveObject dereferences it for any value but
    // null; ProbeFixture does so in its constructor.
    SceneObject* object = nullptr;
    SceneObject* ResolveObject(const Json& v) override {
        if (v.is_null()) return nullptr;
        if (v == object->Path()) return object;
        // The dump keeps the JSON quotes, so the message reads: no object at "Nowhere".
        throw FieldError("no object at " + v.dump());
    }
    // The probe has no component or clip fields, so these two only satisfy the interface.
    Component* ResolveComponent(const Json&, const TypeInfo&) override { return nullptr; }
    AudioClip* ResolveClip(const Json&) override { return nullptr; }
};

struct SameObjects : CloneMap {
    // Every object maps to itself, so a copied reference keeps its target: the copy's target is
    // still Holder.
    Object* Map(Object* original) const override { return original; }
};

struct ProbeFixture {
    ProbeFixture() : f([](Scene& s) {
        s.CreateObject("Holder").AddComponent<RegistrationProbe>();
        s.CreateObject("Copy").AddComponent<RegistrationProbe>();
    }) {
        // Runs after the scene is built, since members are initialised before the constructor's
        // body; only then can Holder be found.
        reader.object = f.scene().Find("Holder");
    }
    RegistrationProbe& Probe(const char* name) { return *f.scene().Find(name)->GetComponent<RegistrationProbe>(); }
    SceneFixture f;
    OneObjectReader reader;
};
}  // namespace

// Every case reads a good value into Holder's probe, writes it back, copies it to the other probe
// and then tries a bad value on the first. The copy is made before the bad read, so the final
// checks look at the copy, which no refused value has touched.
TEST(Registration, EachFieldIsReadWrittenCopiedAndRefusedAtItsOwnPlace) {
    ProbeFixture fx;
    RegistrationProbe& probe = fx.Probe("Holder");
    RegistrationProbe& copy = fx.Probe("Copy");
    const TypeInfo& type = TypeRegistry::Of<RegistrationProbe>();
    struct Case {
        const char* field;
        const char* typeName;
        const char* value;    // read, then written back as exactly this
        const char* refused;  // a value that does not fit
        const char* message;  // what the refusal says
        std::string subpath = {};
    };
    // The good values are spelled exactly as the writer prints them: no spaces, whole floats as
    // 1.0, and label before x although x is described first. 4294967296 is 2 to the power of 32,
    // which would become 0 if it were merely cut to 32 bits.
    const Case cases[] = {
        {"baseCount", "int", "7", "4294967296", "integer out of the 32-bit range"},
        {"speed", "float", "2.5", "\"fast\"", "expected a number, found a string"},
        {"armed", "bool", "true", "1", "expected true or false"},
        {"title", "string", "\"Lead\"", "null", "expected a string"},
        {"offset", "Vec3", "[1.0,2.0,3.0]", "[1,2]", "expected [x, y, z]"},
        {"mood", "enum", "2", "3", "expected a value from 0 to 2, found 3"},
        {"steps", "float[]", "[0.5,1.5]", "[0.5,true]", "expected a number", "[1]"},
        {"target", "SceneObject", "\"Holder\"", "\"Nowhere\"", "no object at \"Nowhere\""},
        {"spots", "RegistrationSpot[]", "[{\"label\":\"a\",\"x\":1.0}]", "[{\"y\":1}]", "unknown field 'y'", "[0].y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const FieldInfo* f = type.FindField(c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->typeName(), c.typeName);
        f->Read(&probe, Json::parse(c.value), fx.reader);
        // A round trip alone would also pass if reading and writing shared the same wrong place;
        // the checks on named members after the loop catch that.
        EXPECT_EQ(f->Write(&probe).dump(), c.value);
        f->Copy(&probe, &copy, SameObjects{});
        EXPECT_EQ(f->Write(&copy).dump(), c.value);
        try {
            f->Read(&probe, Json::parse(c.refused), fx.reader);
            // Reached only when the read did not throw.
            ADD_FAILURE() << "accepted " << c.refused;
        } catch (const FieldError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The subpath leads from the field to the part at fault: "[1]" is the second element
            // of steps, "[0].y" a key in the first spot. It is empty when the field's value as a
            // whole is refused, as for an offset with two numbers.
            EXPECT_EQ(e.subpath, c.subpath);
        }
    }
    // Each value went to its own member and no other.
    EXPECT_EQ(copy.baseCount, 7);
    EXPECT_EQ(copy.speed, 2.5f);
    EXPECT_TRUE(copy.armed);
    EXPECT_EQ(copy.title, "Lead");
    EXPECT_EQ(copy.offset, Vec3(1, 2, 3));
    EXPECT_EQ(copy.mood, Mood::Angry);
    EXPECT_EQ(copy.steps, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(copy.target.Get(), fx.reader.object);
    ASSERT_EQ(copy.spots.size(), 1u);
    EXPECT_EQ(copy.spots[0].label, "a");

    // Set directly, not through the table, because validation is a separate call on the finished
    // component. An empty string means the component is valid.
    copy.speed = -1;
    EXPECT_EQ(type.validate(copy), "speed below zero");
    EXPECT_EQ(type.validate(probe), "");
}

TEST(Registration, EachKindOfMethodIsCalledByNameWithItsArgument) {
    ProbeFixture fx;
    RegistrationProbe& probe = fx.Probe("Holder");
    SceneObject* holder = fx.reader.object;
    const TypeInfo& type = TypeRegistry::Of<RegistrationProbe>();
    struct Case {
        const char* method;
        MethodArg arg;
        const char* logged;
    };
    // A default MethodArg stands for no argument, and its kind must match that of Poke and Spin.
    // AimAll gets the same object twice and must count 2, so duplicates are kept.
    const Case cases[] = {
        {"Poke", {}, "poke"},
        {"Scale", MethodArg::Number(3), "scale 3"},
        {"Say", MethodArg::Text("hi"), "say hi"},
        {"Aim", MethodArg::Object(holder), "aim Holder"},
        {"AimAll", MethodArg::Objects({holder, holder}), "aimAll 2"},
        {"Spin", {}, "spin"},
        {"SpinAt", MethodArg::Object(holder), "spinAt Holder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const skylatch::MethodInfo* m = type.FindMethod(c.method);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->arg, c.arg.kind);
        // A routine runs up to its first wait within this call, so its log entry is already there
        // for the check below.
        m->Invoke(probe, c.arg);
        ASSERT_FALSE(probe.log.empty());
        EXPECT_EQ(probe.log.back(), c.logged);
    }
    EXPECT_STREQ(type.FindMethod("Spin")->label, "RegistrationProbe.Spin");
    EXPECT_EQ(fx.f.scene().Routines().Count(), 2u);  // both routines wait for the next frame
    // Nothing follows the wait in either routine, so a single step resumes and finishes both, and
    // the count falls from 2 to 0.
    fx.f.Step();
    EXPECT_EQ(fx.f.scene().Routines().Count(), 0u);
}
