#include "engine_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/storage/engine_error.h"

namespace engine::testing {

TestEngineComponent::TestEngineComponent() : FEngine(std::make_unique<TDataEngine>()) {
    RegisterDataEngine(FEngine.get());
    FEngine->PopulateLocales();
}

// The engine unregisters itself once it has freed its sessions, which may
// still ask for it while they go.
TestEngineComponent::~TestEngineComponent() {
    FEngine.reset();
}

void TestEngineComponent::Activate(const std::string &LockFile) {
    FEngine->Initialize(LockFile);
    FEngine->StartAdminServer();
    FEngine->StartMainServer();
}

void TestEngineComponent::Deactivate() {
    FEngine->Reset();
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    FPath = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

uint16_t ErrorOf(const std::function<void()> &Action) {
    try {
        Action();
    } catch (const EDUVUZOEngineError &e) {
        return e.ErrorCode();
    }
    return 0;
}

} // namespace engine::testing
