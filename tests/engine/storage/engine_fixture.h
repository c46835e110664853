// Plays the engine component for tests of the storage layer: makes the one
// engine object of the process, registers it for GetDataEngine, and
// initialises and resets it the way the component's Active switch does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/data_engine.h"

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

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string &Path() const { return FPath; } // with its trailing "/"
    std::string File(const std::string &Name) const { return FPath + Name; }

private:
    std::string FPath;
};

// The code of the engine error that Action raises; 0 when it raises none.
uint16_t ErrorOf(const std::function<void()> &Action);

} // namespace engine::testing
