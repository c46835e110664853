#include "cursor_workload.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <random>
#include <unordered_set>

namespace bench {

namespace {

// BENCH_ROWS sets the number of products (200,000 by default, at least
// 1,000); the items, look-ups and update counts grow with it.
int32_t Rows() {
    const char *text = std::getenv("BENCH_ROWS");
    const long rows = text != nullptr ? std::atol(text) : 0;
    return rows >= 1000 ? static_cast<int32_t>(std::min(rows, 100000000L)) : 200000;
}

const int32_t ProductCount = Rows();
const int32_t ItemCount = ProductCount / 2 * 5;
constexpr int32_t ItemsPerPurchase = 10;
const int LookupCount = ProductCount / 2;
constexpr int RangeCount = 100;
const int32_t RangeWidth = ProductCount / 100;
const int UpdateCount = ProductCount / 20;
// One bar-code look-up in ten names a product; the rest name none.
constexpr int BarCodeHitEvery = 10;

double Cents(double Value) {
    return std::round(Value * 100) / 100;
}

std::string Digits(std::mt19937_64 &Random, const char *Prefix, size_t Length) {
    std::string text = Prefix;
    while (text.size() < Length)
        text += static_cast<char>('0' + Random() % 10);
    return text;
}

const char *const Words[] = {"ARROZ",    "FEIJAO", "OLEO",  "ACUCAR",  "CAFE", "LEITE",   "SABAO", "AMACIANTE",
                             "BISCOITO", "MASSA",  "MOLHO", "FARINHA", "SAL",  "VINAGRE", "SUCO",  "AGUA"};

std::string Description(std::mt19937_64 &Random, int32_t Code) {
    std::string text;
    // Sized once: see Make.
    text.reserve(72);
    while (text.size() < 50) {
        text += Words[Random() % std::size(Words)];
        text += ' ';
    }
    text += std::to_string(Code);
    text.resize(60, ' ');
    return text;
}

Workload Make() {
    std::mt19937_64 random(20261212);
    Workload work;

    std::vector<int32_t> codes(ProductCount);
    for (int32_t i = 0; i < ProductCount; ++i)
        codes[i] = i + 1;
    std::shuffle(codes.begin(), codes.end(), random);
    // The workload is made in the parent of every measured process, which
    // inherits its heap: what Make frees there would lie in the heap's free
    // lists, and a child's first allocations would sort them, copying
    // every page they touch, a cost of the harness that falls on whichever
    // side allocates more. So nothing is freed piecemeal: the set of bar
    // codes lives in one resource freed at once.
    std::pmr::monotonic_buffer_resource setMemory;
    std::pmr::unordered_set<std::string> barCodes(&setMemory);
    work.Products.reserve(ProductCount);
    for (int32_t code : codes) {
        Product p;
        p.Code = code;
        do
            p.BarCode = Digits(random, "789", 14);
        while (!barCodes.insert(p.BarCode).second);
        p.Description = Description(random, code);
        p.TaxCode = Digits(random, "", 8);
        p.Cost = Cents(1 + static_cast<double>(random() % 50000) / 100);
        p.Price = Cents(p.Cost * 1.35);
        p.Stock = static_cast<int32_t>(random() % 1000);
        work.Products.push_back(std::move(p));
    }

    work.Items.reserve(ItemCount);
    for (int32_t i = 0; i < ItemCount; ++i) {
        PurchaseItem item;
        item.Purchase = i / ItemsPerPurchase + 1;
        item.Item = i % ItemsPerPurchase + 1;
        item.ProductCode = static_cast<int32_t>(random() % ProductCount) + 1;
        item.Quantity = static_cast<double>(random() % 100 + 1);
        item.Cost = Cents(1 + static_cast<double>(random() % 50000) / 100);
        work.Items.push_back(item);
    }

    for (int i = 0; i < LookupCount; ++i)
        work.CodeLookups.push_back(static_cast<int32_t>(random() % ProductCount) + 1);
    for (int i = 0; i < LookupCount; ++i) {
        if (i % BarCodeHitEvery == 0)
            work.BarCodeLookups.push_back(work.Products[random() % ProductCount].BarCode);
        else
            work.BarCodeLookups.push_back(Digits(random, "1", 14));
    }
    for (int i = 0; i < RangeCount; ++i) {
        const int32_t low = static_cast<int32_t>(random() % (ProductCount - RangeWidth)) + 1;
        work.Ranges.emplace_back(low, low + RangeWidth - 1);
    }
    // Each about 5% of the bar codes, which all start with "789".
    for (char digit = '0'; digit <= '9'; ++digit) {
        const std::string prefix = std::string("789") + digit;
        work.BarCodeConditions.push_back("BarCode >= '" + prefix + "' AND BarCode < '" + prefix + "5'");
        work.BarCodeConditions.push_back("BarCode >= '" + prefix + "5' AND BarCode < '" + prefix + "99'");
    }
    for (int i = 0; i < 20; ++i) {
        const int32_t low = static_cast<int32_t>(random() % (ProductCount - ProductCount / 20)) + 1;
        work.CodeConditions.push_back("Code >= " + std::to_string(low) +
                                      " AND Code <= " + std::to_string(low + ProductCount / 20 - 1));
    }
    work.UnindexedCondition = "Stock < 50 AND Cost > 250";
    for (int i = 0; i < UpdateCount; ++i) {
        StockUpdate update;
        update.Code = static_cast<int32_t>(random() % ProductCount) + 1;
        update.Stock = static_cast<int32_t>(random() % 1000);
        update.Cost = Cents(1 + static_cast<double>(random() % 50000) / 100);
        work.Updates.push_back(update);
    }
    // Drawn last, so that everything before stays as it was.
    const int32_t purchases = ItemCount / ItemsPerPurchase;
    const int32_t purchaseWidth = purchases / 100;
    for (int i = 0; i < RangeCount; ++i) {
        const int32_t low = static_cast<int32_t>(random() % (purchases - purchaseWidth)) + 1;
        work.PurchaseRanges.emplace_back(low, low + purchaseWidth - 1);
    }
    return work;
}

} // namespace

const Workload &TheWorkload() {
    static const Workload work = Make();
    return work;
}

bool ForceFlush() {
    const char *text = std::getenv("BENCH_FORCE_FLUSH");
    return text == nullptr || std::strcmp(text, "0") != 0;
}

} // namespace bench
