#include "engine/storage/safe_object.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace engine {

namespace {

constexpr std::string_view ObjectSignature = "WLMCOU_XWT";

struct Registry {
    std::mutex Section;
    std::unordered_map<const void *, TSafeObject *> ByAddress;
    std::unordered_map<uint64_t, TSafeObject *> ByHandle;
    uint64_t NextHandle = 1;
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
    std::lock_guard guard(r.Section);
    FHandle = r.NextHandle++;
    r.ByAddress[this] = this;
    r.ByHandle[FHandle] = this;
}

TSafeObject::~TSafeObject() {
    Registry &r = TheRegistry();
    std::lock_guard guard(r.Section);
    r.ByAddress.erase(this);
    r.ByHandle.erase(FHandle);
    FSignatureLength = 0;
}

bool TSafeObject::IsObject(const void *Ref) {
    if (Ref == nullptr)
        return false;
    Registry &r = TheRegistry();
    std::lock_guard guard(r.Section);
    auto it = r.ByAddress.find(Ref);
    if (it == r.ByAddress.end())
        return false;
    // Read under the registry's lock: the destructor cannot finish meanwhile.
    const TSafeObject *object = it->second;
    return std::string_view(object->FSignature, object->FSignatureLength) == ObjectSignature;
}

TSafeObject *TSafeObject::FromHandle(uint64_t Handle) {
    Registry &r = TheRegistry();
    std::lock_guard guard(r.Section);
    auto it = r.ByHandle.find(Handle);
    return it == r.ByHandle.end() ? nullptr : it->second;
}

} // namespace engine
