// One step of a repair or upgrade as stepped progress: its first report,
// then one whenever the percentage reached the last one reported plus the
// session's step, and 100 at its end unless that was the last one reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/cursors/data_cursor.h"

namespace engine {

class TStepProgress {
public:
    TStepProgress(TDataCursor &Cursor, std::string Step)
        : FCursor(Cursor), FStep(std::move(Step)), FSize(std::max<int32_t>(1, Cursor.ProgressPercent())) {}

    void Report(int32_t Percent) {
        if (FLast >= 0 && Percent < FLast + FSize)
            return;
        FLast = Percent;
        FCursor.DoSteppedProgress(FStep, static_cast<uint16_t>(Percent));
    }
    // Number of Count, rounded to a percentage.
    void Report(int64_t Number, int64_t Count) {
        Report(Count <= 0 ? 100 : static_cast<int32_t>((Number * 200 + Count) / (Count * 2)));
    }
    void Finish() {
        if (FLast != 100)
            FCursor.DoSteppedProgress(FStep, 100);
        FLast = 100;
    }

private:
    TDataCursor &FCursor;
    std::string FStep;
    int32_t FSize;
    int32_t FLast = -1;
};

} // namespace engine
