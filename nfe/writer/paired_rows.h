// Fields of two groups that share one layout under two sets of names (PIS
// and COFINS, a vehicle and a trailer): one table carries both columns, and
// a run picks one.
#pragma once

#include <cstddef>
#include <span>

#include "nfe/writer/group_context.h"

namespace nfe {

template <class S> struct PairedRow {
    const char *ID[2];
    const char *Tag[2];
    RowType Type;
    int Min;
    int Max;
    int Occurrence;
    const char *Description[2];
    FieldValue (*Value)(const S &);
};

// Writes column `Column` (0 or 1) of the rows, in order, through the one row
// loop.
template <class S, std::size_t N>
void WritePairedRows(WriterContext &Ctx, const S &Source, int Column, const PairedRow<S> *const (&Rows)[N]) {
    for (const PairedRow<S> *r : Rows) {
        const FieldRow<S> row{r->ID[Column], r->Tag[Column],         r->Type, r->Min, r->Max,
                              r->Occurrence, r->Description[Column], r->Value};
        WriteRows(Ctx, Source, std::span<const FieldRow<S>>(&row, 1));
    }
}

} // namespace nfe
