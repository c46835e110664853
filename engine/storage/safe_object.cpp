#include "engine/storage/safe_object.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace engine {

namespace {

constexpr std::string_view ObjectSignature = "WLMCOU_XWT";

// The registry is split in shards, each with its own lock, so that sessions
// resolving their own objects do not queue behind each other: an object is
// listed by handle in the shard of its handle and by address in the shard
// of its address.
constexpr size_t ShardCount = 64;

struct alignas(64) Shard {
    std::mutex Section;
    std::unordered_map<const void *, TSafeObject *> ByAddress;
    std::unordered_map<uint64_t, TSafeObject *> ByHandle;
};

struct Registry {
    std::array<Shard, ShardCount> Shards;
    std::atomic<uint64_t> NextHandle{1};

    Shard &OfHandle(uint64_t Handle) { return Shards[Handle % ShardCount]; }
    Shard &OfAddress(const void *Address) {
        // Objects are at least 16-byte aligned: the low bits tell nothing.
        auto bits = reinterpret_cast<uintptr_t>(Address);
        return Shards[((bits >> 4) ^ (bits >> 10)) % ShardCount];
    }
};

// Never destroyed: objects may be freed during static destruction.
Registry &TheRegistry() {
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

TSafeObject::TSafeObject() {
    FSignatureLength = static_cast<uint8_t>(ObjectSignature.size());
    std::memcpy(FSignature, ObjectSignature.data(), ObjectSignature.size());
    Registry &r = TheRegistry();
    FHandle = r.NextHandle.fetch_add(1, std::memory_order_relaxed);
    {
        Shard &shard = r.OfHandle(FHandle);
        std::lock_guard guard(shard.Section);
        shard.ByHandle[FHandle] = this;
    }
    Shard &shard = r.OfAddress(this);
    std::lock_guard guard(shard.Section);
    shard.ByAddress[this] = this;
}

TSafeObject::~TSafeObject() {
    Registry &r = TheRegistry();
    {
        Shard &shard = r.OfHandle(FHandle);
        std::lock_guard guard(shard.Section);
        shard.ByHandle.erase(FHandle);
    }
    Shard &shard = r.OfAddress(this);
    std::lock_guard guard(shard.Section);
    shard.ByAddress.erase(this);
    FSignatureLength = 0;
}

bool TSafeObject::IsObject(const void *Ref) {
    if (Ref == nullptr)
        return false;
    Shard &shard = TheRegistry().OfAddress(Ref);
    std::lock_guard guard(shard.Section);
    auto it = shard.ByAddress.find(Ref);
    if (it == shard.ByAddress.end())
        return false;
    // Read under the shard's lock: the destructor cannot finish meanwhile.
    const TSafeObject *object = it->second;
    return std::string_view(object->FSignature, object->FSignatureLength) == ObjectSignature;
}

TSafeObject *TSafeObject::FromHandle(uint64_t Handle) {
    Shard &shard = TheRegistry().OfHandle(Handle);
    std::lock_guard guard(shard.Section);
    auto it = shard.ByHandle.find(Handle);
    return it == shard.ByHandle.end() ? nullptr : it->second;
}

} // namespace engine
