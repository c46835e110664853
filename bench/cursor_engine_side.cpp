// The engine's side of the cursor benchmark: the tables made through a
// cursor's create, the records written with AppendRecord and ModifyRecord
// inside a database transaction that ends with the OS flush, and the
// reads done with Find, SetRange and GetNextRecord, as the dataset layer
// will call them; no SQL is parsed on this path.
#include <cstring>
#include <stdexcept>

#include "cursor_workload.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/data_engine.h"
#include "engine_setup.h"

namespace bench {

namespace {

using namespace engine;

// Product fields, by number.
constexpr int32_t PCode = 1, PBarCode = 2, PDescription = 3, PTaxCode = 4, PCost = 5, PPrice = 6, PStock = 7;
// Purchase item fields.
constexpr int32_t IPurchase = 1, IItem = 2, IProduct = 3, IQuantity = 4, ICost = 5;

constexpr int32_t PageSize = 4096;

} // namespace

// The static is filled once, on the first call, by the lambda that makes, registers and configures
// the engine; later calls return the same object.
TDataEngine &Engine() {
    static TDataEngine *engine = [] {
        auto *e = new TDataEngine();
        RegisterDataEngine(e);
        e->PopulateLocales();
        // A table's cache as large as SQLite's default page cache (2 MiB),
        // split between its records and its index pages.
        e->SetMaxDataBufferSize(1 << 20);
        e->SetMaxIndexBufferSize(1 << 20);
        e->Initialize("duvuzo.lck");
        return e;
    }();
    return *engine;
}

// Adds up limits, not memory in use. The two that Engine() sets come to 2 x 1,048,576 = 2,097,152
// bytes, and the blob limit, which it leaves alone, is added on top.
int64_t EngineCacheBytes() {
    TDataEngine &e = Engine();
    return int64_t{e.MaxDataBufferSize()} + e.MaxIndexBufferSize() + e.MaxBlobBufferSize();
}

namespace {

// Runs each phase through one session and two long-lived cursors. Products() and Items() open
// their table on first use and keep it open, so a range or filter set by one phase would still
// hold in the next; the phases that set one remove it when done. On a new folder, CreateTables
// must come before the first call of either.
class EngineSide : public Side {
public:
    // Engine() starts the shared engine if nothing has yet. The folder is opened here, while the
    // tables wait for the phase that first needs them.
    explicit EngineSide(const std::string &Folder) {
        FSession = StartDataSession(Engine());
        FDatabase = FSession->OpenDataDirectory("purchasing", Folder, false);
    }

    // Both tables are created before the transaction starts and filled inside it, so one Commit
    // covers every insert. Hits counts products and items together: 200,000 + 500,000 = 700,000 at
    // the default size.
    PhaseResult Load(const Workload &Work) override {
        CreateTables();
        FDatabase->StartTransaction();
        PhaseResult result;
        TDataCursor &products = Products();
        std::vector<uint8_t> row(static_cast<size_t>(products.RecordSize()));
        for (const Product &p : Work.Products) {
            products.InitRecord(row.data());
            // Numbers go in by address and strings as NUL-terminated text, so each member's type
            // must agree with the field type given in CreateTables: int32_t for dtInteger, double
            // for dtFloat.
            products.PutField(PCode, row.data(), &p.Code);
            products.PutField(PBarCode, row.data(), p.BarCode.c_str());
            products.PutField(PDescription, row.data(), p.Description.c_str());
            products.PutField(PTaxCode, row.data(), p.TaxCode.c_str());
            products.PutField(PCost, row.data(), &p.Cost);
            products.PutField(PPrice, row.data(), &p.Price);
            products.PutField(PStock, row.data(), &p.Stock);
            products.AppendRecord(row.data(), false, true, false, false, false);
            result.Checksum += p.Price;
            ++result.Hits;
        }
        TDataCursor &items = Items();
        row.assign(static_cast<size_t>(items.RecordSize()), 0);
        for (const PurchaseItem &i : Work.Items) {
            items.InitRecord(row.data());
            items.PutField(IPurchase, row.data(), &i.Purchase);
            items.PutField(IItem, row.data(), &i.Item);
            items.PutField(IProduct, row.data(), &i.ProductCode);
            items.PutField(IQuantity, row.data(), &i.Quantity);
            items.PutField(ICost, row.data(), &i.Cost);
            items.AppendRecord(row.data(), false, true, false, false, false);
            result.Checksum += i.Cost;
            ++result.Hits;
        }
        Commit();
        return result;
    }

    PhaseResult LookUpCodes(const Workload &Work) override {
        TDataCursor &products = Products();
        // Both buffers are whole records, though only Code is written to the key. The size of row
        // comes from key, so key must be declared first.
        std::vector<uint8_t> key(static_cast<size_t>(products.RecordSize())), row(key.size());
        PhaseResult result;
        for (int32_t code : Work.CodeLookups) {
            products.PutField(PCode, key.data(), &code);
            if (products.Find(false, key.data(), 1, false, 0, row.data())) {
                result.Checksum += Double(products, PPrice, row);
                ++result.Hits;
            }
        }
        return result;
    }

    PhaseResult LookUpBarCodes(const Workload &Work) override {
        TDataCursor &products = Products();
        // Find is to match on the bar code here, so its index is selected first. At the default
        // size every tenth of 100,000 look-ups takes a product's code, which gives 10,000 hits.
        products.SetIndexName("ByBarCode");
        std::vector<uint8_t> key(static_cast<size_t>(products.RecordSize())), row(key.size());
        PhaseResult result;
        for (const std::string &barCode : Work.BarCodeLookups) {
            products.PutField(PBarCode, key.data(), barCode.c_str());
            if (products.Find(false, key.data(), 1, false, 0, row.data())) {
                result.Checksum += Double(products, PPrice, row);
                ++result.Hits;
            }
        }
        return result;
    }

    PhaseResult SumRanges(const Workload &Work) override {
        TDataCursor &products = Products();
        std::vector<uint8_t> low(static_cast<size_t>(products.RecordSize())), high(low.size()), row(low.size());
        PhaseResult result;
        for (const auto &[from, to] : Work.Ranges) {
            products.PutField(PCode, low.data(), &from);
            products.PutField(PCode, high.data(), &to);
            // Replaces the range of the pair before. At the default size each range spans 2,000
            // codes, all of them loaded, so the 100 ranges read 200,000 records.
            products.SetRange(false, low.data(), 1, high.data(), 1);
            // GetNextRecord moves on from where the cursor stands, so each new range needs a fresh
            // start; it returns 0 as long as a record comes.
            products.SetToBegin();
            while (products.GetNextRecord(row.data()) == 0) {
                result.Checksum += Integer(products, PStock, row) * Double(products, PCost, row);
                ++result.Hits;
            }
        }
        // The cursor is kept for later phases, which would otherwise see only the records of the
        // last range.
        products.ResetRange();
        return result;
    }

    // The checksum sums the record counts, while Hits counts conditions. The 20 code conditions,
    // each 10,000 codes wide at the default size, give 200,000 and 20.
    PhaseResult Count(const std::vector<std::string> &Conditions, bool Indexed) override {
        TDataCursor &products = Products();
        PhaseResult result;
        for (const std::string &condition : Conditions) {
            TFilter *filter = Filter(products, condition, Indexed);
            result.Checksum += products.GetRecordCount();
            ++result.Hits;
            // Must go before the next condition is added, or both would narrow the next count.
            products.DropFilter(filter);
        }
        return result;
    }

    PhaseResult SumBarCodeRanges(const Workload &Work) override {
        TDataCursor &products = Products();
        // The filter picks the records and this index sets the order in which they are read.
        products.SetIndexName("ByBarCode");
        std::vector<uint8_t> row(static_cast<size_t>(products.RecordSize()));
        PhaseResult result;
        for (const std::string &condition : Work.BarCodeConditions) {
            TFilter *filter = Filter(products, condition, true);
            products.SetToBegin();
            while (products.GetNextRecord(row.data()) == 0) {
                result.Checksum += Double(products, PPrice, row);
                ++result.Hits;
            }
            products.DropFilter(filter);
        }
        return result;
    }

    // A code may be drawn more than once. Each update finds and reads the record anew, so a later
    // one builds on the earlier one, and both count as hits.
    PhaseResult UpdateStock(const Workload &Work) override {
        TDataCursor &products = Products();
        std::vector<uint8_t> key(static_cast<size_t>(products.RecordSize())), row(key.size());
        FDatabase->StartTransaction();
        PhaseResult result;
        for (const StockUpdate &u : Work.Updates) {
            products.PutField(PCode, key.data(), &u.Code);
            // The edit starts from the record as read, which it checks
            // against the record as stored.
            if (!products.Find(false, key.data(), 1, false, 0, row.data()))
                continue;
            // Reads the record that Find stopped at, so nothing may move the cursor between the
            // two calls.
            products.GetCurrentRecord(row.data(), true);
            // Only stock and cost are replaced in the row just read; the other fields go back with
            // the values they had.
            products.PutField(PStock, row.data(), &u.Stock);
            products.PutField(PCost, row.data(), &u.Cost);
            products.ModifyRecord(row.data(), true, false, false);
            ++result.Hits;
            result.Checksum += u.Cost;
        }
        Commit();
        return result;
    }

    int64_t CacheBytes() override { return EngineCacheBytes(); }

private:
    // The condition as an active filter; one that indexes should answer
    // and do not is an error, not a slow run.
    static TFilter *Filter(TDataCursor &Cursor, const std::string &Condition, bool Indexed) {
        TFilter *filter = nullptr;
        // Rated by levels alone: with costs a range that leaves most
        // records is left to the record scan of the other's survivors.
        Cursor.AddFilter(0, Condition.c_str(), nullptr, false, {}, false, false, false, false, filter);
        Cursor.ActivateFilter(filter);
        // The level is read after activation, and only when Indexed is set, so the unindexed
        // condition passes whatever its level.
        if (Indexed && Cursor.GetFilterOptimizeLevel() != olFull)
            throw std::runtime_error("indexes do not answer " + Condition);
        return filter;
    }

    void CreateTables() {
        {
            // The order matters: Create numbers the fields by position, and the numbers must match
            // PCode to PStock.
            std::vector<TFieldDefinition> fields = {
                Field("Code", dtInteger),      Field("BarCode", dtString, 14), Field("Description", dtString, 60),
                Field("TaxCode", dtString, 8), Field("Cost", dtFloat),         Field("Price", dtFloat),
                Field("Stock", dtInteger)};
            TIndexDefinitions indexes{};
            // Slot 0 is the table's own key and has no name; slot 1 is the extra index. The count
            // passed to Create covers only extra indexes, hence 1 here and 0 for purchase_item.
            indexes[0].KeyFields[0] = PCode;
            indexes[1].IndexName = "ByBarCode";
            indexes[1].KeyFields[0] = PBarCode;
            Create("product", fields, 1, indexes);
        }
        {
            std::vector<TFieldDefinition> fields = {Field("Purchase", dtInteger), Field("Item", dtInteger),
                                                    Field("Product", dtInteger), Field("Quantity", dtFloat),
                                                    Field("Cost", dtFloat)};
            TIndexDefinitions indexes{};
            // The two fields form the key together, as item numbers repeat in every purchase: the
            // workload's item at index 13 is purchase 2, item 4.
            indexes[0].KeyFields[0] = IPurchase;
            indexes[0].KeyFields[1] = IItem;
            Create("purchase_item", fields, 0, indexes);
        }
    }

    void Create(const char *Name, std::vector<TFieldDefinition> &Fields, uint8_t IndexCount,
                TIndexDefinitions &Indexes) {
        // Field numbers start at 1: "Stock", at index 6, gets 7, which is PStock.
        for (size_t i = 0; i < Fields.size(); ++i)
            Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
        // The exclusive cursor is local, so it is gone before Products() or Items() opens the
        // table.
        TDataCursor cursor(*FDatabase);
        cursor.SetTableName(Name);
        cursor.SetExclusive(true);
        cursor.CreateTable(0, 1, 0, false, "", "", PageSize, 512, 0, nullptr, {}, {}, false, Fields, IndexCount,
                           Indexes, false);
    }

    // Verification needs the table closed and a cursor of its own.
    PhaseResult VerifyProducts(const Workload &) override {
        // The next Products() call finds the pointer empty and opens the table again, so no
        // reference from an earlier call may be used after this.
        FProducts.reset();
        TDataCursor cursor(*FDatabase);
        cursor.SetTableName("product");
        cursor.SetExclusive(true);
        const bool sound = cursor.RepairTable(true, false, false, false, false, false);
        return {.Checksum = sound ? 1.0 : 0.0, .Hits = 0};
    }

    // Opens the table on the first call and returns the same cursor after that, until the pointer
    // is reset.
    TDataCursor &Open(std::unique_ptr<TDataCursor> &Cursor, const char *Name) {
        if (!Cursor) {
            Cursor = std::make_unique<TDataCursor>(*FDatabase);
            Cursor->SetTableName(Name);
            Cursor->OpenCursor();
        }
        return *Cursor;
    }
    TDataCursor &Products() { return Open(FProducts, "product"); }
    TDataCursor &Items() { return Open(FItems, "purchase_item"); }

    // The transaction's tables written and, unless BENCH_FORCE_FLUSH=0 asks
    // to leave that to the OS, made durable.
    void Commit() {
        const bool force = ForceFlush();
        FDatabase->CommitTransaction(force, true);
        if (!force)
            return;
        // Comes after the commit, so that what the commit wrote is flushed too. A table not opened
        // yet has a null cursor: UpdateStock alone opens only the products.
        for (TDataCursor *cursor : {FProducts.get(), FItems.get()})
            if (cursor != nullptr)
                cursor->FlushOSBuffers();
    }

    // GetField writes through the address of a double, so Field must name a dtFloat field such as
    // PCost or PPrice.
    static double Double(TDataCursor &Cursor, int32_t Field, const std::vector<uint8_t> &Row) {
        double value = 0;
        bool blank = false;
        Cursor.GetField(Field, Row.data(), &value, blank);
        return value;
    }
    static int32_t Integer(TDataCursor &Cursor, int32_t Field, const std::vector<uint8_t> &Row) {
        int32_t value = 0;
        bool blank = false;
        Cursor.GetField(Field, Row.data(), &value, blank);
        return value;
    }

    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    std::unique_ptr<TDataCursor> FProducts;
    std::unique_ptr<TDataCursor> FItems;
};

} // namespace

std::unique_ptr<Side> MakeEngineSide(const std::string &Folder) {
    return std::make_unique<EngineSide>(Folder);
}

} // namespace bench
