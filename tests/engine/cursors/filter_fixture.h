// A table of products for the filter tests: integers with their limits and
// NULLs, fractions, dates, Brazilian and plain text, under ascending,
// descending, case-insensitive, compressed and two-field indexes; rows
// appended through the cursor, and conditions evaluated on their own as
// the oracle of what a filter shows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursors/filter.h"

namespace engine::testing {

// Fields of "produtos".
inline constexpr uint16_t ProdCode = 1;
inline constexpr uint16_t ProdQty = 2;
inline constexpr uint16_t ProdPrice = 3;
inline constexpr uint16_t ProdName = 4;
inline constexpr uint16_t ProdBrand = 5;
inline constexpr uint16_t ProdDay = 6;
inline constexpr uint16_t ProdStock = 7;
// Index positions: 0 Code; 1 Qty; 2 Price descending; 3 Name; 4 Name
// case-insensitive, compressed; 5 Brand, Qty; 6 Day.
inline constexpr int32_t ProdIndexCount = 7;

struct Product {
    int32_t Code = 0;
    std::optional<int32_t> Qty{};
    std::optional<double> Price{};
    std::optional<std::string> Name{};
    std::optional<std::string> Brand{};
    std::optional<int32_t> Day{};
    std::optional<int16_t> Stock{};
};

class FilterTest : public CursorTest {
public:
    // Creates "produtos" under the locale, with Rows appended.
    void MakeProducts(int32_t LocaleID, const std::vector<Product> &Rows);
    TDataCursor &OpenProducts() { return OpenKept("produtos"); }
    std::vector<uint8_t> RecordOf(TDataCursor &Cursor, const Product &Values);
    // Appends through the cursor: the record's number. The model follows.
    int32_t Append(TDataCursor &Cursor, const Product &Values);
    // A random product: values from small sets so that conditions meet
    // them, NULLs among them; Ascii keeps text to plain letters.
    static Product RandomProduct(std::mt19937 &Random, int32_t Code, bool Nulls, bool Ascii);

    // The numbers of the records a condition text selects, evaluated
    // record by record over the model without any rewriting.
    std::vector<int32_t> Evaluate(TDataCursor &Cursor, const std::string &Condition);
    // The record numbers the cursor shows, sorted.
    static std::vector<int32_t> Visible(TDataCursor &Cursor);
    // The filter of a text, added and activated.
    static TFilter *Apply(TDataCursor &Cursor, const std::string &Text, bool UseExisting = false,
                          bool CalculateCosts = true, bool CaseInsensitive = false, bool NoPartialMatch = false);

    // The live records by number, as appended (or changed).
    std::map<int32_t, std::vector<uint8_t>> FModel;
};

// The error code a call raises; 0 when it raises none.
uint16_t ErrorCodeOf(const std::function<void()> &Call, std::string *Message = nullptr);

} // namespace engine::testing
