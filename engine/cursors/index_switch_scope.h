// Puts a cursor's active index and its filter state back however the scope
// ends: the optimiser and the filters switch indexes to answer a condition.
#pragma once

#include "engine/cursors/data_cursor.h"

namespace engine {

class TIndexSwitchScope {
public:
    explicit TIndexSwitchScope(TDataCursor &Cursor)
        : FCursor(Cursor), FIndexPos(Cursor.IndexPos()), FFiltersInEffect(Cursor.FiltersInEffect()) {}
    ~TIndexSwitchScope() {
        try {
            FCursor.SelectIndex(FIndexPos);
        } catch (...) {
            // The layout was loaded before; it loads again on the next switch.
        }
        FCursor.SetFiltersInEffect(FFiltersInEffect);
    }
    TIndexSwitchScope(const TIndexSwitchScope &) = delete;
    TIndexSwitchScope &operator=(const TIndexSwitchScope &) = delete;

private:
    TDataCursor &FCursor;
    int32_t FIndexPos;
    bool FFiltersInEffect;
};

} // namespace engine
