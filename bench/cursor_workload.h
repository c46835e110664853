// The purchasing workload that the cursor benchmark runs on the engine and
// on SQLite alike: a product register and the items of past purchases, made
// from one fixed seed, and the phases that load, look up, sum and update
// them. Each side returns the same checksums and hit counts, which the
// harness compares before it trusts a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

struct Product {
    int32_t Code = 0;
    std::string BarCode;     // 14 digits
    std::string Description; // 60 characters
    std::string TaxCode;     // 8 digits
    double Cost = 0;
    double Price = 0;
    int32_t Stock = 0;
};

struct PurchaseItem {
    int32_t Purchase = 0;
    int32_t Item = 0;
    int32_t ProductCode = 0;
    double Quantity = 0;
    double Cost = 0;
};

struct StockUpdate {
    int32_t Code = 0;
    int32_t Stock = 0;
    double Cost = 0;
};

struct Workload {
    // Products in the order they are loaded (not the order of their codes).
    std::vector<Product> Products;
    std::vector<PurchaseItem> Items;
    std::vector<int32_t> CodeLookups;
    // Mostly bar codes that no product has.
    std::vector<std::string> BarCodeLookups;
    // Inclusive code bounds, each about 1% of the codes.
    std::vector<std::pair<int32_t, int32_t>> Ranges;
    std::vector<StockUpdate> Updates;
    // Filter conditions, the same text on both sides: ranges of bar codes
    // and of codes of about 5% of the products each, and one that no index
    // answers.
    std::vector<std::string> BarCodeConditions;
    std::vector<std::string> CodeConditions;
    std::string UnindexedCondition;
    // Inclusive purchase-number bounds, each about 1% of the purchases.
    std::vector<std::pair<int32_t, int32_t>> PurchaseRanges;
};

// Whether commits force their writes to the disk: yes unless
// BENCH_FORCE_FLUSH=0 leaves that to the OS on both sides.
bool ForceFlush();

// The same workload on every call: products, items, look-ups, ranges and
// updates from one fixed seed.
const Workload &TheWorkload();

// What a phase answers: a sum over what it read and how many keys it found,
// equal on both sides.
struct PhaseResult {
    double Checksum = 0;
    int64_t Hits = 0;
};

// One database side. The folder is its own and empty before Load; every
// other phase runs on the folder a finished Load left.
class Side {
public:
    virtual ~Side() = default;
    // Creates both tables with their keys and loads them in one transaction,
    // made durable before it returns.
    virtual PhaseResult Load(const Workload &Work) = 0;
    virtual PhaseResult LookUpCodes(const Workload &Work) = 0;
    virtual PhaseResult LookUpBarCodes(const Workload &Work) = 0;
    virtual PhaseResult SumRanges(const Workload &Work) = 0;
    // Sets stock and cost of the products named, in one transaction, made
    // durable before it returns.
    virtual PhaseResult UpdateStock(const Workload &Work) = 0;
    // The records each condition selects, counted (the number of records
    // as checksum) or read in bar-code order (their prices summed).
    virtual PhaseResult CountBarCodeRanges(const Workload &Work) { return Count(Work.BarCodeConditions, true); }
    virtual PhaseResult SumBarCodeRanges(const Workload &Work) = 0;
    virtual PhaseResult CountCodeRanges(const Workload &Work) { return Count(Work.CodeConditions, true); }
    virtual PhaseResult CountUnindexed(const Workload &Work) { return Count({Work.UnindexedCondition}, false); }
    virtual PhaseResult Count(const std::vector<std::string> &Conditions, bool Indexed) = 0;
    // Checks the product table whole, its records and its indexes, without
    // changing it: a checksum of 1 when it is sound.
    virtual PhaseResult VerifyProducts(const Workload &Work) = 0;
    // The bytes the side's cache holds or may hold, as the side reports it.
    virtual int64_t CacheBytes() = 0;
};

// The sides, each over a folder (created by the caller) that it keeps its
// files in; the database opens on the first phase.
std::unique_ptr<Side> MakeSqliteSide(const std::string &Folder);
std::unique_ptr<Side> MakeEngineSide(const std::string &Folder);

} // namespace bench
