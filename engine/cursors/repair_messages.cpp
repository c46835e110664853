/*
 * Composes log lines and step names as plain strings and does nothing else: writing them out is
 * left to the caller. The one piece of state is FVerifyOnly, which picks the wording, either
 * directly in a method or through the ending that Fixed adds. Findings about a record share the
 * phrase built by Slot, so they all identify a record the same way. The static methods don't
 * depend on the flag and have a single wording for both modes.
 */
#include "engine/cursors/repair_messages.h"

namespace engine {

namespace {

// Slot(5, 12) gives "physical record # 5 (logical record ID of 12)". Both arguments are int32_t,
// so swapping them compiles and only shows up as a wrong log line.
std::string Slot(int32_t Number, int32_t RecordID) {
    return "physical record # " + std::to_string(Number) + " (logical record ID of " + std::to_string(RecordID) + ")";
}

} // namespace

std::string TRepairMessages::Fixed() const {
    return FVerifyOnly ? "" : ", error fixed";
}

std::string TRepairMessages::Started(const std::string &TableName, const std::string &Now) const {
    return (FVerifyOnly ? "Verification of table " : "Repair of table ") + TableName + " started at " + Now;
}

std::string TRepairMessages::Completed(const std::string &TableName, const std::string &Now) const {
    return (FVerifyOnly ? "Verification of table " : "Repair of table ") + TableName + " completed at " + Now;
}

std::string TRepairMessages::HeadersStep() const {
    return FVerifyOnly ? "Verifying headers" : "Repairing headers";
}

std::string TRepairMessages::RecordsStep() const {
    return FVerifyOnly ? "Verifying record, index, and BLOB data" : "Repairing record, index, and BLOB data";
}

std::string TRepairMessages::IndexDataStep() const {
    return FVerifyOnly ? "Verifying index data" : "Repairing index data";
}

std::string TRepairMessages::RebuildStep(bool Forced) {
    return Forced ? "Rebuilding indexes" : "Repairing indexes";
}

std::string TRepairMessages::TextParamsInvalid() const {
    return "Invalid or corrupt text indexing parameters in index" + Fixed();
}

// Takes the record ID first and the physical number second, the reverse of the other record
// findings.
std::string TRepairMessages::RecordIDInvalid(int32_t RecordID, int32_t Number) const {
    return "Record ID " + std::to_string(RecordID) + " for physical record # " + std::to_string(Number) +
           " is invalid" + Fixed();
}

std::string TRepairMessages::ChecksumInvalid(int32_t Number, int32_t RecordID) const {
    return "Checksum for " + Slot(Number, RecordID) + " is invalid and the data is most likely corrupted" + Fixed();
}

std::string TRepairMessages::BlobOffsetOutOfFile(int32_t Number, int32_t RecordID) const {
    return "Invalid BLOB offset into BLOB file for " + Slot(Number, RecordID) + Fixed();
}

// Doesn't end with Fixed, because an unexpected error is reported as passed over, not as repaired.
std::string TRepairMessages::UnexpectedError(const std::string &Message, int32_t Number, int32_t RecordID) const {
    return "Unexpected error '" + Message + "'" + (FVerifyOnly ? " during verification for " : " during repair for ") +
           Slot(Number, RecordID) + ", " + (FVerifyOnly ? "continuing with verification" : "continuing with repair");
}

std::string TRepairMessages::BlobChain(const char *What, int32_t Number, int32_t RecordID) const {
    // The parentheses make the right side a std::string before What is added; without them two
    // character pointers would be added, which doesn't compile. With BlockSize, record 5 and ID 12
    // a repair gives "Invalid block size in BLOB file for physical record # 5 (logical record ID
    // of 12), error fixed".
    return What + ("BLOB file for " + Slot(Number, RecordID)) + Fixed();
}

std::string TRepairMessages::IndexesInvalid() const {
    return FVerifyOnly ? "Indexes do not match record data and are invalid"
                       : "Indexes do not match record data and are invalid, starting to fix indexes";
}

std::string TRepairMessages::RebuildDropped(int32_t Number, int32_t RecordID) {
    // The ending is spelled out here because the fix cost the record, which the ending from Fixed
    // would not tell.
    return "Error rebuilding index keys for " + Slot(Number, RecordID) + ", error fixed but physical record deleted";
}

std::string TRepairMessages::RebuildError(const std::string &Message, int32_t Number, int32_t RecordID) {
    return "Unexpected error '" + Message + "' during rebuild of index keys for " + Slot(Number, RecordID) +
           ", continuing with repair";
}

std::string TRepairMessages::NextRecordIDInvalid(int32_t Value) const {
    return "Invalid next available record ID of " + std::to_string(Value) + Fixed();
}

std::string TRepairMessages::NextAutoIncInvalid(int32_t Value) const {
    return "Invalid next available auto-increment value of " + std::to_string(Value) + Fixed();
}

std::string TRepairMessages::RecordCountInvalid(int32_t Value) const {
    return "Invalid total record count of " + std::to_string(Value) + Fixed();
}

} // namespace engine
