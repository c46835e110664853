// The provider's scans of an SQL text: the table it names and the order of
// its ORDER BY clause; and the plain answers of the provider interface.
#include "platform/db/provider.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace db {
namespace {

// Each row pairs a text with the table expected from it. An empty expectation means that no single
// table is named: a comma list, a join and a text without FROM all give "". Quotes and brackets
// are stripped from the name, its letter case is kept, and a FROM inside a comment or a string
// literal does not count.
TEST(ProviderScans, TheTableAnSqlTextNames) {
    const struct {
        const char *SQL;
        const char *Table;
    } cases[] = {
        {"SELECT * FROM itens", "itens"},
        {"select Code from Itens where Code > 1 order by Code", "Itens"},
        {"SELECT * FROM \"minha tabela\" WHERE x = 'FROM outra'", "minha tabela"},
        {"SELECT * FROM [pedidos] p", "pedidos"},
        {"INSERT INTO itens (Code) VALUES (1)", "itens"},
        {"UPDATE itens SET Name = 'a, b' WHERE Code = 2", "itens"},
        {"DELETE FROM itens WHERE Code = 2", "itens"},
        {"-- FROM comentario\nSELECT * /* FROM outro */ FROM certo", "certo"},
        {"SELECT * FROM itens, pedidos", ""},
        {"SELECT * FROM itens JOIN pedidos ON itens.Code = pedidos.Code", ""},
        {"SELECT 1", ""},
    };
    // The text is streamed into the message because the rows share one line of code.
    for (const auto &c : cases)
        EXPECT_EQ(GetTableNameFromSQL(c.SQL), c.Table) << c.SQL;
}

// Fields lists the columns joined by semicolons and DescFields repeats the descending ones: "Name
// DESC, Code ASC" gives "Name;Code" and "Name".
TEST(ProviderScans, TheOrderOfAnOrderByClause) {
    const struct {
        const char *SQL;
        const char *Fields;
        const char *DescFields;
    } cases[] = {
        {"SELECT * FROM itens ORDER BY Name", "Name", ""},
        {"SELECT * FROM itens ORDER BY Name DESC, Code ASC", "Name;Code", "Name"},
        {"SELECT * FROM itens order by \"Preco Venda\" descending", "Preco Venda", "Preco Venda"},
        {"SELECT * FROM itens ORDER BY Code TOP 10", "Code", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto order = GetIndexForOrderBy(c.SQL);
        // Must be an ASSERT: the lines below dereference the result, which is false when no clause
        // was found.
        ASSERT_TRUE(order);
        EXPECT_EQ(order->Fields, c.Fields);
        EXPECT_EQ(order->DescFields, c.DescFields);
    }
    // The words stand inside a string literal, so no order may be found.
    EXPECT_FALSE(GetIndexForOrderBy("SELECT * FROM itens WHERE Name = 'ORDER BY x'"));
}

TEST(ProviderScans, AnUpdateErrorCarriesThePreviousCode) {
    IProviderSupport plain;
    // The 12 is the code that must come back below as PreviousError; the new exception has no code
    // of its own, so ErrorCode is 0.
    const EUpdateError previous("first", nullptr, 12, 0);
    const EUpdateError error = plain.PSGetUpdateException(std::make_exception_ptr(std::runtime_error("x")), &previous);
    EXPECT_EQ(std::string(error.what()), "x");
    EXPECT_EQ(error.ErrorCode(), 0);
    EXPECT_EQ(error.PreviousError(), 12);
    EXPECT_FALSE(plain.PSGetDefaultOrder());
}

} // namespace
} // namespace db
