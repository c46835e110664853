// What the full-text functions of a cursor's own filters evaluate against:
// the cursor, as the source of the columns they search.
#pragma once

#include <string>

#include "engine/expressions/cursor_link.h"
#include "engine/expressions/expression_token.h"

namespace engine {

class TCursorTextSource : public TExpDataSource {
public:
    explicit TCursorTextSource(TExpCursor &Cursor) : FCursor(Cursor) {}
    TExpCursor *DataCursor() override { return &FCursor; }

private:
    TExpCursor &FCursor;
};

} // namespace engine
