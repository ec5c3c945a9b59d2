// The object pool: ring search, growth, run-time pools and clearing.
#include <gtest/gtest.h>

#include <algorithm>

#include "enemies/object_pooler.h"
#include "tests/engine/scene_fixture.h"

using skylatch::testing::SceneFixture;

namespace {

struct PoolRig {
    explicit PoolRig(std::vector<std::pair<int, bool>> pools)
        : f([pools](Scene& s) {
              SceneObject& shot = s.CreateTemplate("Shot");
              shot.SetPosition({1, 2, 3});
              SceneObject& holder = s.CreateObject("Pooler");
              holder.SetPosition({10, 0, 0});
              auto& pooler = holder.AddComponent<ObjectPooler>();
              for (auto [amount, expand] : pools) {
                  ObjectPoolItem item;
                  item.objectToPool = &shot;
                  item.amountToPool = amount;
                  item.shouldExpand = expand;
                  pooler.itemsToPool.push_back(item);
              }
          }) {}
    ObjectPooler& pooler() { return *ObjectPooler::SharedInstance.Get(f.engine); }
    ObjectPooler::Pool& pool(int i) { return pooler().GetAllPooledObjects(i); }
    /// Takes an object of pool `i` and activates it, as a turret does; -1 for none, else its slot.
    int Take(int i) {
        Ref<SceneObject> o = pooler().GetPooledObject(i);
        if (!o) return -1;
        o->SetActive(true);
        auto& p = pool(i);
        return static_cast<int>(std::find(p.begin(), p.end(), o) - p.begin());
    }
    SceneFixture f;
};

}  // namespace

TEST(PoolTest, FillsEveryAuthoredPoolWithInactiveClonesUnderThePooler) {
    PoolRig rig({{3, false}, {1, true}, {0, false}, {-2, true}});
    ObjectPooler& pooler = rig.pooler();
    EXPECT_EQ(&pooler.Owner(), rig.f.scene().Find("Pooler"));
    EXPECT_EQ(rig.pool(0).size(), 3u);
    EXPECT_EQ(rig.pool(1).size(), 1u);  // authored counts keep their value, also below 2
    EXPECT_EQ(rig.pool(2).size(), 0u);
    EXPECT_EQ(rig.pool(3).size(), 0u);
    for (auto& o : rig.pool(0)) {
        EXPECT_FALSE(o->ActiveSelf());
        EXPECT_EQ(o->Parent(), &pooler.Owner());
        EXPECT_EQ(o->Position(), Vec3(1, 2, 3));
    }
    EXPECT_THROW(pooler.GetPooledObject(4), skylatch::IndexOutOfRange);
}

TEST(PoolTest, RingSearchSkipsTheSlotHandedOutLastAndGrowsWithoutMovingThePosition) {
    PoolRig rig({{3, true}});
    EXPECT_EQ(rig.Take(0), 1);
    EXPECT_EQ(rig.Take(0), 2);
    EXPECT_EQ(rig.Take(0), 0);
    EXPECT_EQ(rig.Take(0), 3);  // all busy: a fourth clone, appended
    EXPECT_EQ(rig.Take(0), 4);
    ASSERT_EQ(rig.pool(0).size(), 5u);
    // Every object free again: the search still starts after slot 0.
    for (auto& o : rig.pool(0)) o->SetActive(false);
    EXPECT_EQ(rig.Take(0), 1);
    // Only the slot handed out last is free: it is not handed out again.
    for (auto& o : rig.pool(0)) o->SetActive(true);
    rig.pool(0)[1]->SetActive(false);
    EXPECT_EQ(rig.Take(0), 5);
}

TEST(PoolTest, AnObjectUnderAnInactiveParentCountsAsFree) {
    PoolRig rig({{2, false}});
    SceneObject& parent = rig.f.scene().CreateObject("Parked");
    parent.SetActive(false);
    rig.pool(0)[1]->SetParent(&parent);
    rig.pool(0)[1]->SetActive(true);
    EXPECT_EQ(rig.Take(0), 1);
}

TEST(PoolTest, TinyPoolsGrowOrGiveNothing) {
    // {amount, expand}: the one-object pool never hands out its object first; an empty pool grows.
    PoolRig rig({{1, true}, {1, false}, {0, true}, {0, false}});
    EXPECT_EQ(rig.Take(0), 1);
    EXPECT_EQ(rig.pool(0).size(), 2u);
    EXPECT_EQ(rig.Take(1), -1);
    EXPECT_EQ(rig.pool(1).size(), 1u);
    EXPECT_EQ(rig.Take(2), 0);
    EXPECT_EQ(rig.Take(3), -1);
    EXPECT_EQ(rig.pool(3).size(), 0u);
}

TEST(PoolTest, AddObjectAndClearPool) {
    PoolRig rig({{3, false}});
    ObjectPooler& pooler = rig.pooler();
    SceneObject& shot = *rig.f.scene().Find("#Shot");
    EXPECT_EQ(pooler.AddObject(&shot, 1, false), 1);
    EXPECT_EQ(rig.pool(1).size(), 2u);  // at least two for run-time pools
    EXPECT_EQ(pooler.AddObject(&shot, 4, true), 2);
    EXPECT_EQ(rig.pool(2).size(), 4u);

    // The list handed out is the pool itself.
    rig.pool(1).push_back(rig.pool(2)[0]);
    EXPECT_EQ(rig.pool(1).size(), 3u);

    Ref<SceneObject> taken = rig.pool(0)[1];
    ASSERT_EQ(rig.Take(0), 1);
    pooler.ClearPool();
    EXPECT_TRUE(pooler.itemsToPool.empty());
    EXPECT_THROW(pooler.GetAllPooledObjects(0), skylatch::IndexOutOfRange);
    EXPECT_TRUE(taken->ActiveSelf());  // objects in use carry on
    EXPECT_EQ(taken->Parent(), &pooler.Owner());

    EXPECT_EQ(pooler.AddObject(&shot, 3, false), 0);
    EXPECT_EQ(rig.Take(0), 1);
    EXPECT_EQ(rig.Take(0), 2);
    EXPECT_EQ(rig.Take(0), 0);
    EXPECT_EQ(rig.Take(0), -1);
}

TEST(PoolTest, HandsOutWhatAScanOfTheRingWouldOverManyTakesAndReleases) {
    // More than one 64-slot word, objects freed by deactivation and by an inactive parent, the
    // pool growing: every take is checked against a plain scan of the ring.
    PoolRig rig({{70, true}});
    ObjectPooler& pooler = rig.pooler();
    const ObjectPooler::Pool& list = rig.pool(0);  // held, so the search is not told to reread it
    SceneObject& parked = rig.f.scene().CreateObject("Parked");
    parked.SetActive(false);
    int position = 0;
    auto scan = [&]() -> SceneObject* {
        const int n = static_cast<int>(list.size());
        for (int k = position + 1; k <= position + n - 1; ++k)
            if (!list[static_cast<size_t>(k % n)]->ActiveInHierarchy()) {
                position = k % n;
                return list[static_cast<size_t>(position)].Get();
            }
        return nullptr;  // the pool grows
    };
    skylatch::Random random(7);
    for (int i = 0; i < 3100; ++i) {
        const int op = i < 3000 ? random.Range(0, 20) : 0;  // takes only at the end: the pool grows
        const auto slot = static_cast<size_t>(random.Range(0, static_cast<int>(list.size())));
        if (op < 15) {
            SceneObject* expected = scan();
            Ref<SceneObject> got = pooler.GetPooledObject(0);
            ASSERT_TRUE(got);
            if (expected) ASSERT_EQ(got.Get(), expected) << "take " << i;
            else ASSERT_EQ(got.Get(), list.back().Get()) << "take " << i;
            got->SetActive(true);
        } else if (op < 19) {
            SceneObject& o = *list[slot];
            if (o.Parent() == &parked) o.SetParent(&pooler.Owner());  // back in the scene, maybe active
            else o.SetActive(false);
        } else {
            list[slot]->SetParent(&parked);
        }
        if (i == 3000)
            for (const auto& o : list)
                if (o->Parent() == &parked) o->SetParent(&pooler.Owner());
    }
    EXPECT_GT(list.size(), 70u);
}

TEST(PoolTest, ChangesMadeThroughTheHeldListChangeWhatTheNextTakeFinds) {
    // A pool of six, its list held from the start; slots 1 to 4 taken and activated (position 4),
    // then 5 activated and 2 let go by hand: 0 and 2 free, the search starts at 5. Each case
    // changes the held list and names the slot a plain ring scan then finds.
    using Pool = ObjectPooler::Pool;
    struct Case {
        const char* name;
        void (*change)(Pool&, Scene&);
        int expected;
    } cases[] = {
        {"a free object swapped in ahead of the other free one", [](Pool& p, Scene&) { std::swap(p[5], p[2]); }, 5},
        {"a free object swapped behind a busy one", [](Pool& p, Scene&) { std::swap(p[0], p[1]); }, 1},
        {"every slot busy, then one replaced by a fresh inactive clone",
         [](Pool& p, Scene& s) {
             p[0]->SetActive(true), p[2]->SetActive(true);
             SceneObject& fresh = s.Clone(*s.Find("#Shot"));
             fresh.SetActive(false);
             p[1] = &fresh;
         },
         1},
        {"a free slot replaced by an active object", [](Pool& p, Scene& s) { p[0] = s.Find("Pooler"); }, 2},
        {"an inactive object appended", [](Pool& p, Scene&) { p[0]->SetActive(true), p[2]->SetActive(true), p.push_back(p[1]), p[1]->SetActive(false); }, 1},
    };
    for (const Case& c : cases) {
        PoolRig rig({{6, false}});
        ObjectPooler& pooler = rig.pooler();
        Pool& list = rig.pool(0);
        for (int k = 1; k <= 4; ++k) {
            Ref<SceneObject> o = pooler.GetPooledObject(0);
            ASSERT_EQ(o, list[static_cast<size_t>(k)]);
            o->SetActive(true);
        }
        list[5]->SetActive(true), list[2]->SetActive(false);
        c.change(list, rig.f.scene());
        Ref<SceneObject> got = pooler.GetPooledObject(0);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got, list[static_cast<size_t>(c.expected)]) << c.name;
    }
}

#if SKYLATCH_COUNTS_HEAP
#include "bench/heap_counter.h"

TEST(PoolTest, TakingAllocatesNothingUnlessThePoolGrows) {
    PoolRig rig({{3, true}, {2, false}});
    ObjectPooler& pooler = rig.pooler();
    auto allocationsOf = [](auto&& take) {
        const long long before = skylatch::bench::HeapAllocations();
        take();
        return skylatch::bench::HeapAllocations() - before;
    };
    EXPECT_EQ(allocationsOf([&] { pooler.GetPooledObject(0)->SetActive(true); }), 0) << "the first take of a pool";
    EXPECT_EQ(allocationsOf([&] { pooler.GetPooledObject(1); }), 0) << "the first take of another pool";
    EXPECT_EQ(allocationsOf([&] { pooler.GetPooledObject(0)->SetActive(true); }), 0);
    EXPECT_EQ(allocationsOf([&] { pooler.GetPooledObject(0)->SetActive(true); }), 0);
    EXPECT_GT(allocationsOf([&] { pooler.GetPooledObject(0); }), 0) << "all busy: the pool grows by a clone";
}
#endif
