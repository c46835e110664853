// SQLite as a user would run it for this workload: a file database with a
// rollback journal and full syncs, prepared statements, one transaction per
// writing phase.
#include <sqlite3.h>

#include <stdexcept>
#include <vector>

#include "cursor_workload.h"
#include "query_side.h"

namespace bench {

namespace {

// Owns one prepared statement from construction to finalize. The cycle is Bind, Step until it
// returns false or enough rows are read, then Reset before the next Bind; Run does the last two
// for statements that return no rows.
class Statement {
public:
    Statement(sqlite3 *Db, const char *Sql) : FDb(Db) {
        // The length of -1 makes SQLite read up to the terminating NUL. On failure it leaves no
        // statement behind, so throwing here leaks none.
        if (sqlite3_prepare_v2(Db, Sql, -1, &FStatement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
    }
    ~Statement() { sqlite3_finalize(FStatement); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Positions start at 1. A plain int32_t would be ambiguous between this overload and the
    // double one, which is why callers write int64_t{...}.
    Statement &Bind(int Pos, int64_t Value) {
        sqlite3_bind_int64(FStatement, Pos, Value);
        return *this;
    }
    Statement &Bind(int Pos, double Value) {
        sqlite3_bind_double(FStatement, Pos, Value);
        return *this;
    }
    Statement &Bind(int Pos, const std::string &Value) {
        // SQLITE_STATIC makes SQLite keep the pointer and not a copy, so the string must outlive
        // the steps that use it. Callers bind strings held by the workload.
        sqlite3_bind_text(FStatement, Pos, Value.data(), static_cast<int>(Value.size()), SQLITE_STATIC);
        return *this;
    }
    // True while a row comes.
    bool Step() {
        const int rc = sqlite3_step(FStatement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        return false;
    }
    void Run() {
        Step();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        Reset();
    }
    void Reset() { sqlite3_reset(FStatement); }
    // Columns count from 0, unlike bind positions.
    double Double(int Column) { return sqlite3_column_double(FStatement, Column); }
    int64_t Integer(int Column) { return sqlite3_column_int64(FStatement, Column); }
    // Copied into a string because SQLite's pointer lasts only until the next step or reset. The
    // column must not be NULL.
    std::string Text(int Column) { return reinterpret_cast<const char *>(sqlite3_column_text(FStatement, Column)); }

private:
    sqlite3 *FDb;
    sqlite3_stmt *FStatement = nullptr;
};

// The first column summed over every row of Select run once per range,
// its two parameters the range's ends.
PhaseResult SumOverRanges(Statement &Select, const std::vector<std::pair<int32_t, int32_t>> &Ranges) {
    PhaseResult result;
    for (const auto &[low, high] : Ranges) {
        Select.Bind(1, int64_t{low}).Bind(2, int64_t{high});
        while (Select.Step()) {
            result.Checksum += Select.Double(0);
            ++result.Hits;
        }
        Select.Reset();
    }
    return result;
}

// One class serves both interfaces over a single connection. Statements are locals of the phases,
// so they are finalized before the destructor closes the connection, which SQLite would refuse
// while a statement is still alive.
class SqliteSide : public Side, public QuerySide {
public:
    explicit SqliteSide(const std::string &Folder) {
        if (sqlite3_open((Folder + "/purchasing.db").c_str(), &FDb) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite database");
        Exec("PRAGMA journal_mode=DELETE");
        // The setting belongs to the connection and not to the file, so it is made on every open.
        // It follows the same switch as the engine side's Commit.
        Exec(ForceFlush() ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    }
    ~SqliteSide() override { sqlite3_close(FDb); }

    PhaseResult Load(const Workload &Work) override {
        // An INTEGER PRIMARY KEY is the rowid itself, so a search by code goes straight to the
        // table's own tree without a separate index.
        Exec("CREATE TABLE product(code INTEGER PRIMARY KEY, barcode TEXT, description TEXT, taxcode TEXT,"
             " cost REAL, price REAL, stock INTEGER)");
        Exec("CREATE INDEX product_barcode ON product(barcode)");
        Exec("CREATE TABLE purchase_item(purchase INTEGER, item INTEGER, product INTEGER, quantity REAL,"
             " cost REAL, PRIMARY KEY(purchase, item))");
        Exec("BEGIN");
        PhaseResult result;
        {
            // The values carry no column list, so the positions must follow the column order of
            // CREATE TABLE.
            Statement insert(FDb, "INSERT INTO product VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (const Product &p : Work.Products) {
                insert.Bind(1, int64_t{p.Code}).Bind(2, p.BarCode).Bind(3, p.Description).Bind(4, p.TaxCode);
                insert.Bind(5, p.Cost).Bind(6, p.Price).Bind(7, int64_t{p.Stock}).Run();
                result.Checksum += p.Price;
                ++result.Hits;
            }
            Statement item(FDb, "INSERT INTO purchase_item VALUES (?1, ?2, ?3, ?4, ?5)");
            for (const PurchaseItem &i : Work.Items) {
                item.Bind(1, int64_t{i.Purchase}).Bind(2, int64_t{i.Item}).Bind(3, int64_t{i.ProductCode});
                item.Bind(4, i.Quantity).Bind(5, i.Cost).Run();
                result.Checksum += i.Cost;
                ++result.Hits;
            }
        }
        Exec("COMMIT");
        return result;
    }

    PhaseResult LookUpCodes(const Workload &Work) override {
        Statement select = Query("SELECT price FROM product WHERE code = ?1");
        PhaseResult result;
        for (int32_t code : Work.CodeLookups) {
            select.Bind(1, int64_t{code});
            // One step is enough, as code is the primary key; the reset is needed after a hit and
            // a miss alike.
            if (select.Step()) {
                result.Checksum += select.Double(0);
                ++result.Hits;
            }
            select.Reset();
        }
        return result;
    }

    PhaseResult LookUpBarCodes(const Workload &Work) override {
        Statement select = Query("SELECT price FROM product WHERE barcode = ?1");
        PhaseResult result;
        for (const std::string &barCode : Work.BarCodeLookups) {
            select.Bind(1, barCode);
            // The index is not declared unique, but the workload draws every product's bar code
            // distinct, so at most one row matches.
            if (select.Step()) {
                result.Checksum += select.Double(0);
                ++result.Hits;
            }
            select.Reset();
        }
        return result;
    }

    PhaseResult SumRanges(const Workload &Work) override {
        // The order is fixed because adding doubles in another order can change the last bits of
        // the checksum.
        Statement select = Query("SELECT stock * cost FROM product WHERE code BETWEEN ?1 AND ?2 ORDER BY code");
        return SumOverRanges(select, Work.Ranges);
    }

    PhaseResult GroupItems(const Workload &) override {
        Statement select = Query("SELECT product, count(*), sum(quantity * cost) FROM purchase_item GROUP BY product");
        PhaseResult result;
        while (select.Step()) {
            // Weights each group's count by its product code, so items put in the wrong group show
            // up: product 3 with 2 items adds 6.
            result.Hits += select.Integer(0) * select.Integer(1);
            result.Checksum += select.Double(2);
        }
        return result;
    }

    PhaseResult JoinItems(const Workload &Work) override {
        Statement select = Query("SELECT i.quantity * p.price FROM purchase_item i JOIN product p ON p.code = i.product"
                                 " WHERE i.purchase BETWEEN ?1 AND ?2");
        // At the default size a range holds 500 purchases of 10 items, so it yields 5,000 rows,
        // and the 100 ranges 500,000.
        return SumOverRanges(select, Work.PurchaseRanges);
    }

    // What SQLite's EXPLAIN QUERY PLAN says of each query of the phase.
    std::string Notes() override {
        std::string notes;
        // Only statements made through Query are listed, so this is of use after a phase has run;
        // Count and SumBarCodeRanges prepare theirs directly.
        for (const std::string &sql : FQueries) {
            notes += "  " + sql + "\n";
            // Asks for the plan without running the query, so its parameters can stay unbound.
            // Column 3 holds the readable text.
            Statement explain(FDb, ("EXPLAIN QUERY PLAN " + sql).c_str());
            while (explain.Step())
                notes += "    " + explain.Text(3) + "\n";
        }
        return notes;
    }

    PhaseResult Count(const std::vector<std::string> &Conditions, bool /*Indexed*/) override {
        PhaseResult result;
        for (const std::string &condition : Conditions) {
            // Column names ignore case in SQLite, so the conditions' "BarCode" finds the column
            // barcode.
            Statement select(FDb, ("SELECT count(*) FROM product WHERE " + condition).c_str());
            while (select.Step())
                result.Checksum += select.Double(0);
            ++result.Hits;
        }
        return result;
    }

    PhaseResult SumBarCodeRanges(const Workload &Work) override {
        PhaseResult result;
        for (const std::string &condition : Work.BarCodeConditions) {
            // Text compares character by character: from '7890' up to but not including '78905'
            // takes the bar codes whose fourth digit is 0 and fifth is 0 to 4.
            Statement select(FDb, ("SELECT price FROM product WHERE " + condition).c_str());
            while (select.Step()) {
                result.Checksum += select.Double(0);
                ++result.Hits;
            }
        }
        return result;
    }

    PhaseResult VerifyProducts(const Workload &) override {
        // A sound table gives the single row "ok"; problems come as rows of messages, which joined
        // together do not equal it.
        Statement check(FDb, "PRAGMA integrity_check(product)");
        std::string verdict;
        while (check.Step())
            verdict += check.Text(0);
        return {.Checksum = verdict == "ok" ? 1.0 : 0.0, .Hits = 0};
    }

    PhaseResult UpdateStock(const Workload &Work) override {
        Exec("BEGIN");
        PhaseResult result;
        {
            Statement update = Query("UPDATE product SET stock = ?1, cost = ?2 WHERE code = ?3");
            for (const StockUpdate &u : Work.Updates) {
                update.Bind(1, int64_t{u.Stock}).Bind(2, u.Cost).Bind(3, int64_t{u.Code}).Run();
                // Counts the rows the last UPDATE matched: 1 for each code, since updates draw
                // from the codes loaded.
                result.Hits += sqlite3_changes(FDb);
                result.Checksum += u.Cost;
            }
        }
        Exec("COMMIT");
        return result;
    }

    // The peak of all memory SQLite has allocated in this process, not of this connection alone;
    // the 0 leaves the mark standing.
    int64_t CacheBytes() override { return sqlite3_memory_highwater(0); }

private:
    // A statement of the phase, whose text the notes explain.
    Statement Query(const char *Sql) {
        FQueries.emplace_back(Sql);
        // Returned as a temporary, the statement is built directly in the caller's variable, so
        // the deleted copy constructor is not needed.
        return Statement(FDb, Sql);
    }

    void Exec(const char *Sql) {
        char *message = nullptr;
        if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases SQLite's buffer, and the message may
            // be null.
            std::string text = message != nullptr ? message : "SQLite failed";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    sqlite3 *FDb = nullptr;
    std::vector<std::string> FQueries;
};

} // namespace

std::unique_ptr<Side> MakeSqliteSide(const std::string &Folder) {
    return std::make_unique<SqliteSide>(Folder);
}

// Makes an object with a connection of its own, separate from one made by MakeSqliteSide.
std::unique_ptr<QuerySide> MakeSqliteQuerySide(const std::string &Folder) {
    return std::make_unique<SqliteSide>(Folder);
}

} // namespace bench
