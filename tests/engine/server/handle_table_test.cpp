// The typed handles a session gives out: only a live object of the right
// kind, given out by this table, is ever found.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/server/handle_table.h"

namespace engine::testing {
namespace {

// Checks that a handle leads to its object only while the object lives, its entry stands and the
// kind asked for matches. The tests own the objects: Add hands out a handle, Find turns it back
// into a pointer or null, and a handle goes stale through Remove or through the death of its
// object. The two empty classes differ only in type, which is what the typed Find has to tell
// apart.
struct TThing : TSafeObject {};
struct TOtherThing : TSafeObject {};

TEST(HandleTable, OnlyALiveObjectOfTheRightKindFromThisTableIsFound) {
    THandleTable table(0x5A5A1234);
    THandleTable other(0x0BADF00D);
    auto thing = std::make_unique<TThing>();
    auto freed = std::make_unique<TThing>();
    auto removed = std::make_unique<TThing>();
    auto elsewhere = std::make_unique<TThing>();
    uint32_t live = table.Add(THandleKind::Cursor, *thing);
    uint32_t freedHandle = table.Add(THandleKind::Cursor, *freed);
    // Destroyed without Remove, so the table has to notice by itself that the object went.
    freed.reset();
    uint32_t removedHandle = table.Add(THandleKind::Cursor, *removed);
    table.Remove(removedHandle);
    uint32_t foreign = other.Add(THandleKind::Cursor, *elsewhere);
    // The forged handles differ from the live one by a single bit: bit 0 lies in the index, bit 16
    // in the generation and bit 28 in the kind.
    struct Case {
        const char *What;
        uint32_t Handle;
        THandleKind Kind;
        bool Found;
    } cases[] = {
        {"live", live, THandleKind::Cursor, true},
        {"zero", 0, THandleKind::Cursor, false},
        {"forged index", live ^ 1u, THandleKind::Cursor, false},
        {"forged generation", live ^ (1u << 16), THandleKind::Cursor, false},
        {"forged kind", live ^ (1u << 28), THandleKind::Cursor, false},
        {"wrong kind", live, THandleKind::Database, false},
        {"wrong kind 2", live, THandleKind::Statement, false},
        {"freed object", freedHandle, THandleKind::Cursor, false},
        {"removed handle", removedHandle, THandleKind::Cursor, false},
        {"another table's", foreign, THandleKind::Cursor, false},
        {"all ones", 0xFFFFFFFFu, THandleKind::Cursor, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TSafeObject *found = table.Find(c.Handle, c.Kind);
        EXPECT_EQ(found, c.Found ? thing.get() : nullptr);
    }
    EXPECT_EQ(other.Find(foreign, THandleKind::Cursor), elsewhere.get());
    // Only the live object counts; the freed one does not, although nobody removed it.
    EXPECT_EQ(table.Count(), 1u);
}

TEST(HandleTable, TheTypedLookUpRefusesAnObjectOfAnotherClass) {
    THandleTable table(77);
    TOtherThing other;
    uint32_t handle = table.Add(THandleKind::Database, other);
    // The kind matches here, so it is the class alone that makes the look-up fail.
    EXPECT_EQ(table.Find<TThing>(handle, THandleKind::Database), nullptr);
    EXPECT_EQ(table.Find<TOtherThing>(handle, THandleKind::Database), &other);
}

TEST(HandleTable, AnObjectKeepsItsHandleAndAReusedSlotNeverRevivesAnOldOne) {
    THandleTable table(0x13572468);
    TThing kept;
    uint32_t first = table.Add(THandleKind::Database, kept);
    // Adding an object again gives back the handle it has and makes no second one.
    EXPECT_EQ(table.Add(THandleKind::Database, kept), first);
    std::set<uint32_t> given{first};
    std::vector<uint32_t> old;
    // Far more reuses than the generation counts: the slot retires instead
    // of wrapping round to a handle given before.
    for (int i = 0; i < 10000; ++i) {
        // Each turn's object may lie at the same address as the one before, so the address alone
        // cannot tell them apart.
        TThing passing;
        uint32_t handle = table.Add(THandleKind::Database, passing);
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(given.insert(handle).second) << "handle given twice after " << i << " reuses";
        EXPECT_EQ(table.Find(handle, THandleKind::Database), &passing);
        table.Remove(handle);
        old.push_back(handle);
    }
    // A live object is in the table during the check, so an old handle that matched a reused slot
    // would find it.
    TThing last;
    table.Add(THandleKind::Database, last);
    for (uint32_t handle : old)
        ASSERT_EQ(table.Find(handle, THandleKind::Database), nullptr);
    EXPECT_EQ(table.Find(first, THandleKind::Database), &kept);
}

TEST(HandleTable, SweepFreesTheSlotsOfObjectsThatWent) {
    THandleTable table(99);
    auto going = std::make_unique<TThing>();
    TThing staying;
    uint32_t gone = table.Add(THandleKind::Statement, *going);
    uint32_t stays = table.Add(THandleKind::Statement, staying);
    // No Remove follows, which leaves the slot for Sweep to free.
    going.reset();
    table.Sweep();
    TThing next;
    uint32_t reused = table.Add(THandleKind::Statement, next);
    // Even if the new object takes the freed slot, its handle must differ from the old one.
    EXPECT_NE(reused, gone);
    EXPECT_EQ(table.Find(gone, THandleKind::Statement), nullptr);
    EXPECT_EQ(table.Find(reused, THandleKind::Statement), &next);
    EXPECT_EQ(table.Find(stays, THandleKind::Statement), &staying);
}

TEST(HandleTable, AFullTableRefusesMoreUntilAnObjectGoes) {
    THandleTable table(5);
    // 65536 objects, as many as the 16 bits of the index can tell apart.
    std::vector<std::unique_ptr<TThing>> things(1u << 16);
    for (auto &thing : things) {
        thing = std::make_unique<TThing>();
        table.Add(THandleKind::Cursor, *thing);
    }
    TThing extra;
    EXPECT_THROW(table.Add(THandleKind::Cursor, extra), std::length_error);
    // Neither Remove nor Sweep is called: the next Add has to find the slot of the dead object
    // itself.
    things[123].reset();
    uint32_t handle = table.Add(THandleKind::Cursor, extra);
    EXPECT_EQ(table.Find(handle, THandleKind::Cursor), &extra);
}

} // namespace
} // namespace engine::testing
