// DISTINCT rows: a row is kept only when the hash of its visible columns
// differs from that of every row kept before. Result records hold zero
// bytes after a string's terminator, so equal values hash equally.
#include "engine/sql/data_query.h"

namespace engine {

bool TDataQuery::KeepDistinctRow(std::uint8_t *Record, TDistinctHashes &Seen) {
    const TMD5Digest hash = FResultTable->CalcRecordHash(Record);
    return Seen.insert({hash.A, hash.B, hash.C, hash.D}).second;
}

} // namespace engine
