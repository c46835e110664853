/*
 * Checks that TSafeObject tells live objects from null, freed and foreign addresses, and that a
 * handle stops resolving once its object is gone. The tests keep a raw address or handle, free the
 * object through its unique_ptr, and ask again.
 */
#include "engine/storage/safe_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace engine {
namespace {

class Cursor : public TSafeObject {};

// Holds the same text that a live Cursor returns from Signature(), so matching content alone must
// not pass.
struct Foreign {
    char Signature[16] = "WLMCOU_XWT"; // looks like one, is not one
};

TEST(SafeObject, TellsLiveFromNilFreedAndForeign) {
    auto cursor = std::make_unique<Cursor>();
    const void *reference = cursor.get();
    EXPECT_TRUE(TSafeObject::IsObject(reference));
    EXPECT_EQ(cursor->Signature(), "WLMCOU_XWT");
    EXPECT_FALSE(TSafeObject::IsObject(nullptr));
    Foreign foreign;
    EXPECT_FALSE(TSafeObject::IsObject(&foreign));
    cursor.reset();
    // The stale reference is looked up, never read.
    EXPECT_FALSE(TSafeObject::IsObject(reference));
}

TEST(SafeObject, HandlesNeverComeBackForAnotherObject) {
    auto first = std::make_unique<Cursor>();
    uint64_t handle = first->Handle();
    EXPECT_EQ(TSafeObject::FromHandle(handle), first.get());
    first.reset();
    auto second = std::make_unique<Cursor>(); // may reuse the address
    // If handles followed addresses, the old handle could now lead to the second object.
    EXPECT_NE(second->Handle(), handle);
    EXPECT_EQ(TSafeObject::FromHandle(handle), nullptr);
}

// Objects made and freed on some threads while others ask about them.
TEST(SafeObject, ConcurrentChecksAndFrees) {
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<Cursor>> objects;
    for (int i = 0; i < 64; ++i)
        objects.push_back(std::make_unique<Cursor>());
    // Copied before the thread starts, so the checker never touches the unique_ptrs being reset.
    std::vector<const void *> references;
    for (auto &o : objects)
        references.push_back(o.get());
    std::thread checker([&] {
        while (!done) {
            for (const void *r : references)
                (void)TSafeObject::IsObject(r);
        }
    });
    for (auto &o : objects)
        o.reset();
    done = true;
    // The thread uses locals by reference and must end before they do.
    checker.join();
    for (const void *r : references)
        EXPECT_FALSE(TSafeObject::IsObject(r));
}

} // namespace
} // namespace engine
