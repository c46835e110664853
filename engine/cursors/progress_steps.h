// Progress of a long operation in whole percent: a value is reported when it
// reaches the last reported one plus the session's step, and 100 at the end
// unless it was the last value reported.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/cursors/data_cursor.h"

namespace engine {

class TProgressSteps {
public:
    // Nothing is reported unless Send.
    TProgressSteps(TDataCursor &Cursor, bool Send) : FCursor(Cursor), FSend(Send), FStep(Cursor.ProgressPercent()) {}

    // Done of Total as a truncated percentage; nothing for a Total below 1.
    void Report(int64_t Done, int64_t Total) {
        if (!FSend || Total <= 0)
            return;
        const auto percent = static_cast<int32_t>(std::min<int64_t>(Done * 100 / Total, 100));
        if (percent >= FLast + FStep) {
            FCursor.DoProgress(static_cast<uint16_t>(percent));
            FLast = percent;
        }
    }
    void Finish() {
        if (FSend && FLast != 100) {
            FCursor.DoProgress(100);
            FLast = 100;
        }
    }

private:
    TDataCursor &FCursor;
    bool FSend;
    int32_t FStep;
    int32_t FLast = -1;
};

} // namespace engine
