// A second process for the components' tests: Body runs in a fork that
// opens the engine, the session and the database anew (what it inherited
// belongs to the parent) and talks with the parent over a pipe pair. Its
// exit code: 0, the last two digits of an engine error plus 100, or 98 for
// anything else.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/storage/errors/engine_error.h"
#include "temp_folder.h"

namespace engine::testing {

class OtherProcess {
public:
    OtherProcess(TComponentsRuntime &Runtime, TDUVUZODatabase &Database,
                 const std::function<void(OtherProcess &)> &Body) {
        if (pipe(FToParent) != 0 || pipe(FToChild) != 0)
            throw std::runtime_error("no pipe for the other process");
        FPid = fork();
        if (FPid != 0) {
            close(FToParent[1]);
            close(FToChild[0]);
            return;
        }
        close(FToParent[0]);
        close(FToChild[1]);
        setenv("TMPDIR", FTempFolder.Path().c_str(), 1);
        int code = 0;
        try {
            Database.Close();
            Runtime.Engine().SetActive(false);
            Runtime.Engine().SetActive(true);
            Database.Open();
            Body(*this);
        } catch (const EDUVUZOEngineError &e) {
            code = 100 + e.ErrorCode() % 100;
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    ~OtherProcess() {
        if (FPid > 0 && !FJoined)
            Join();
        close(FToParent[0]);
        close(FToChild[1]);
    }
    // Child side.
    void Signal(char Message) { (void)!write(FToParent[1], &Message, 1); }
    char WaitForParent() {
        char c = 0;
        return read(FToChild[0], &c, 1) == 1 ? c : 0;
    }
    // Parent side.
    char WaitForChild() {
        char c = 0;
        return read(FToParent[0], &c, 1) == 1 ? c : 0;
    }
    void Tell(char Message) { (void)!write(FToChild[1], &Message, 1); }
    int Join() {
        int status = 0;
        waitpid(FPid, &status, 0);
        FJoined = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // The child's temporary folder: its private folder lands here, and the
    // parent removes it, since _exit skips the child's own removal.
    testsupport::TempFolder FTempFolder;
    pid_t FPid = -1;
    int FToParent[2] = {-1, -1};
    int FToChild[2] = {-1, -1};
    bool FJoined = false;
};

} // namespace engine::testing
