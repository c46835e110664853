#include "engine_fixture.h"

#include "engine/storage/errors/engine_error.h"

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

} // namespace engine::testing
