// Plays the engine component for tests of the storage layer: makes the one
// engine object of the process, registers it for GetDataEngine, and
// initialises and resets it the way the component's Active switch does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/data_engine.h"
#include "error_of.h"
#include "temp_folder.h"

namespace engine::testing {

class TestEngineComponent {
public:
    TestEngineComponent();
    ~TestEngineComponent();

    TDataEngine &Engine() { return *FEngine; }
    void Activate(const std::string &LockFile = "duvuzo.lck");
    void Deactivate();

private:
    std::unique_ptr<TDataEngine> FEngine;
};

using testsupport::TempFolder;

} // namespace engine::testing
