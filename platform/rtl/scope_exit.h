// Work that must happen however a scope ends, by return or by exception:
// an action run at its end, or a variable set for its length and given its
// value back.
#pragma once

#include <exception>
#include <utility>

namespace rtl {

// Runs Action when the scope ends. An exception the action raises is
// dropped: a destructor cannot pass it on, and the scope's own outcome
// (its return or its exception) is what the caller must see.
template <typename TAction> class TAtExit {
public:
    explicit TAtExit(TAction Action) : FAction(std::move(Action)) {}
    ~TAtExit() {
        try {
            FAction();
        } catch (const std::exception &) {
        }
    }
    TAtExit(const TAtExit &) = delete;
    TAtExit &operator=(const TAtExit &) = delete;

private:
    TAction FAction;
};

// Sets Variable to Value for the length of the scope, then gives it back the
// value it had (so nested scopes unwind in order).
template <typename T> class TScopedValue {
public:
    TScopedValue(T &Variable, T Value) : FVariable(Variable), FSaved(std::exchange(Variable, std::move(Value))) {}
    ~TScopedValue() { FVariable = std::move(FSaved); }
    TScopedValue(const TScopedValue &) = delete;
    TScopedValue &operator=(const TScopedValue &) = delete;

    // The value the variable had before the scope.
    const T &Saved() const { return FSaved; }

private:
    T &FVariable;
    T FSaved;
};

} // namespace rtl
