// Every line a table's verification or repair writes to the log, and the
// names of its progress steps, in one place. Most lines have two forms:
// the first is written while verifying, the second (saying the error was
// fixed) while repairing.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TRepairMessages {
public:
    explicit TRepairMessages(bool VerifyOnly) : FVerifyOnly(VerifyOnly) {}

    bool VerifyOnly() const { return FVerifyOnly; }

    // The first and last lines; Now is the date and time as text.
    std::string Started(const std::string &TableName, const std::string &Now) const;
    std::string Completed(const std::string &TableName, const std::string &Now) const;

    // Step names.
    std::string HeadersStep() const;
    std::string RecordsStep() const;
    std::string IndexDataStep() const;
    static std::string RebuildStep(bool Forced);

    // Findings of the pass over the record slots.
    std::string TextParamsInvalid() const;
    std::string RecordIDInvalid(int32_t RecordID, int32_t Number) const;
    std::string ChecksumInvalid(int32_t Number, int32_t RecordID) const;
    std::string BlobOffsetOutOfFile(int32_t Number, int32_t RecordID) const;
    std::string UnexpectedError(const std::string &Message, int32_t Number, int32_t RecordID) const;

    // Findings in one BLOB's block chain; What is "Invalid BLOB offset in ",
    // "Invalid block size in " and so on.
    std::string BlobChain(const char *What, int32_t Number, int32_t RecordID) const;
    static constexpr const char *BlobSignature = "Invalid BLOB offset in ";
    static constexpr const char *BlockSize = "Invalid block size in ";
    static constexpr const char *BlockPointer = "Invalid intra-block pointer in ";
    static constexpr const char *BlockCycle = "Recursive intra-block pointer in ";
    static constexpr const char *BlobSize = "BLOB size mismatch in ";

    // The indexes and their rebuild.
    std::string IndexesInvalid() const;
    static std::string IndexesFixed() { return "Invalid indexes fixed"; }
    static std::string RebuildDropped(int32_t Number, int32_t RecordID);
    static std::string RebuildError(const std::string &Message, int32_t Number, int32_t RecordID);

    // The table's counters.
    std::string NextRecordIDInvalid(int32_t Value) const;
    std::string NextAutoIncInvalid(int32_t Value) const;
    std::string RecordCountInvalid(int32_t Value) const;
    static std::string RecordCountRecovered() { return "Record count adjusted to reflect undeleted records"; }

private:
    // ", error fixed" when repairing.
    std::string Fixed() const;

    bool FVerifyOnly;
};

} // namespace engine
