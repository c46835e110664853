// The product picker's work on tblprod without its window: the caller's
// restriction, typed searches that jump or filter, the way back, and the
// filter language the picker writes, run through the real table.
#include "app/purchasing/product_picker.h"

#include <gtest/gtest.h>

#include "app/purchasing/dialogs.h"
#include "data_module_fixture.h"

namespace app {
namespace {

// Products 1 and 2 share one similar value, product 3 alone has another marca, and product 4
// carries an apostrophe. ZINCADO stands only in product 1's produto, so a search can single that
// row out by a word its descricao lacks.
constexpr const char *Rows[] = {
    "INSERT INTO produtos (codigo, descricao, marca, similar, produto) VALUES "
    "(1, 'PARAFUSO SEXTAVADO 1/4', 'ACO FORTE', '000012', 'PARAFUSO SEXTAVADO ZINCADO')",
    "INSERT INTO produtos (codigo, descricao, marca, similar, produto) VALUES "
    "(2, 'PARAFUSO FENDA 3/8', 'ACO FORTE', '000012', 'PARAFUSO FENDA POLIDO')",
    "INSERT INTO produtos (codigo, descricao, marca, similar, produto) VALUES "
    "(3, 'PORCA SEXTAVADA', 'DIVERSOS', '', 'PORCA SEXTAVADA ACO')",
    "INSERT INTO produtos (codigo, descricao, marca, similar, produto) VALUES "
    "(4, 'ARRUELA LISA', 'ACO FORTE', '', 'ARRUELA LISA D''AGUA')",
};

class ProductPicker : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        CompanyRows(Rows);
    }
    // The codes tblprod shows, in its order.
    std::vector<int> Shown() {
        std::vector<int> codes;
        db::TDataSet &prod = FDm->tblprod;
        // The walk moves tblprod itself, so its position is kept and put back; Current() after
        // Shown() still reads the row the picker chose.
        const int row = prod.RecNo();
        for (prod.First(); !prod.Eof(); prod.Next())
            codes.push_back(prod.FieldByName("codigo")->AsInteger());
        if (row > 0 && !codes.empty())
            prod.SetRecNo(row);
        return codes;
    }
    int Current() { return FDm->tblprod.FieldByName("codigo")->AsInteger(); }
};

// A word that already ends in an asterisk gets no second one, and a trailing blank makes no empty
// word. The apostrophe stays single in the pattern, because it is doubled only when SearchFilter
// puts the pattern inside a quoted literal.
TEST_F(ProductPicker, PatternsGiveEveryWordATrailingAsterisk) {
    const struct {
        const char *Typed, *Pattern;
    } cases[] = {{"PARAFUSO SEXT", "PARAFUSO* SEXT*"},
                 {"PARAFUSO", "PARAFUSO*"},
                 {"PARA* SEX*", "PARA* SEX*"},
                 {"PARAFUSO ", "PARAFUSO*"},
                 {"***", ""},
                 {"D'AGUA", "D'AGUA*"}};
    for (const auto &c : cases)
        EXPECT_EQ(SearchPattern(c.Typed), c.Pattern) << c.Typed;
    EXPECT_EQ(SearchFilter("", "PARAFUSO* SEXT*"), "(TEXTSEARCH ('PARAFUSO* SEXT*' in produto))");
    EXPECT_EQ(SearchFilter("marca='ACO FORTE'", "D'AGUA*"),
              "marca='ACO FORTE' and (TEXTSEARCH ('D''AGUA*' in produto))");
}

TEST_F(ProductPicker, TypingABeginningJumpsAndWordsFromTheMiddleFilter) {
    OpenProductPicker(*FDm, {});
    EXPECT_EQ(Shown(), (std::vector<int>{4, 2, 1, 3})); // by description

    // Product 2 comes earlier in the order and also begins with PARAFUSO, so landing on 1 shows
    // that the whole typed text counts, not just its first word.
    SearchProducts(*FDm, "", "PARAFUSO S");
    EXPECT_FALSE(FDm->tblprod.Filtered());
    EXPECT_EQ(Current(), 1);

    // No description begins with SEXTAVAD, so the text becomes a filter; the asterisk takes both
    // SEXTAVADO and SEXTAVADA.
    SearchProducts(*FDm, "", "SEXTAVAD");
    EXPECT_EQ(FDm->tblprod.Filter(), "(TEXTSEARCH ('SEXTAVAD*' in produto))");
    EXPECT_EQ(Shown(), (std::vector<int>{1, 3}));

    // The words may come in another order than in the text, but both must be there: product 3 has
    // SEXTAVADA without ZINC and drops out.
    SearchProducts(*FDm, "", "ZINC SEXT");
    EXPECT_EQ(Shown(), (std::vector<int>{1}));

    SearchProducts(*FDm, "", "D'AGUA"); // filters instead of failing
    EXPECT_EQ(Shown(), (std::vector<int>{4}));

    // The D'AGUA filter is still on at this point, so the search has to switch it off, not merely
    // add none.
    SearchProducts(*FDm, "", "**"); // asterisks only: no filter
    EXPECT_FALSE(FDm->tblprod.Filtered());
    EXPECT_EQ(Shown().size(), 4u);
}

TEST_F(ProductPicker, TheCallersRestrictionIsKeptAndComesBackWhenTheTextIsEmpty) {
    const std::string restriction = "marca='ACO FORTE'";
    TProductPickerRequest request;
    request.filtroprod = restriction;
    OpenProductPicker(*FDm, request);
    EXPECT_EQ(Shown(), (std::vector<int>{4, 2, 1}));

    // Product 3 matches SEXTAV too and is kept out by the restriction alone.
    SearchProducts(*FDm, restriction, "SEXTAV");
    EXPECT_EQ(FDm->tblprod.Filter(), restriction + " and (TEXTSEARCH ('SEXTAV*' in produto))");
    EXPECT_EQ(Shown(), (std::vector<int>{1}));

    SearchProducts(*FDm, restriction, "");
    EXPECT_EQ(FDm->tblprod.Filter(), restriction);
    EXPECT_TRUE(FDm->tblprod.Filtered());
    EXPECT_EQ(Shown(), (std::vector<int>{4, 2, 1}));
}

TEST_F(ProductPicker, AFilterTheCallerSetIsLeftAsItIs) {
    FDm->tblprod.SetFilter("codigo<3");
    FDm->tblprod.SetFilteredValue(true);
    TProductPickerRequest request;
    request.filtroprod = "codigo<3";
    request.filtrado = true;
    OpenProductPicker(*FDm, request);
    EXPECT_EQ(Shown(), (std::vector<int>{2, 1}));
}

TEST_F(ProductPicker, GoingBackLeavesNoRowAndAnEmptyCode) {
    OpenProductPicker(*FDm, {});
    // The filter fits none of the rows, so tblprod stays open on nothing and its codigo reads as
    // empty text.
    NoProdutoChosen(*FDm);
    EXPECT_EQ(FDm->tblprod.Filter(), "codigo=-999999");
    EXPECT_TRUE(FDm->tblprod.IsEmpty());
    EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsString(), "");
}

TEST_F(ProductPicker, ASimilarProductHiddenByTheFilterCannotBeTaken) {
    OpenProductPicker(*FDm, {});
    ASSERT_TRUE(FDm->tblprod.Locate("codigo", db::Variant(1)));
    ASSERT_TRUE(FDm->tblsimilar.Locate("codigo", db::Variant(2)));
    EXPECT_TRUE(TakeSimilarProduct(*FDm));
    EXPECT_EQ(Current(), 2);

    // tblsimilar still finds product 2, but tblprod now shows only product 1, so the move to 2
    // fails and is reported as false.
    SearchProducts(*FDm, "", "ZINCADO");
    ASSERT_EQ(Shown(), (std::vector<int>{1}));
    ASSERT_TRUE(FDm->tblsimilar.Locate("codigo", db::Variant(2)));
    EXPECT_FALSE(TakeSimilarProduct(*FDm));
}

// The filter language as the pickers write it, through the data module's table.
TEST_F(ProductPicker, FiltersJoinTextSearchWithComparisonsAndRefuseUnknownColumns) {
    // Code -999999 matches no row: joined with "and" it empties the result, joined with "or" it
    // leaves the text search to decide. The second case shows that keywords and column names
    // ignore letter case.
    const struct {
        const char *Filter;
        std::vector<int> Shown;
    } cases[] = {
        {"TEXTSEARCH ('PARAF* SEXT*' in produto)", {1}},
        {"textsearch ('ARRUELA' IN PRODUTO)", {4}},
        {"codigo=-999999 and TEXTSEARCH ('PARAF*' in produto)", {}},
        {"codigo=-999999 or TEXTSEARCH ('PORCA*' in produto)", {3}},
        {"codigo<0 or (TEXTSEARCH ('FENDA*' in produto))", {2}},
        {"codigo<3 and (TEXTSEARCH ('PARAFUSO*' in produto))", {2, 1}},
    };
    OpenProductPicker(*FDm, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        FDm->tblprod.SetFilter(c.Filter);
        FDm->tblprod.SetFilteredValue(true);
        EXPECT_EQ(Shown(), c.Shown);
    }
    // Filtering is switched off first, so the bad text is stored without complaint and the error
    // comes only when filtering is switched on.
    FDm->tblprod.SetFilteredValue(false);
    FDm->tblprod.SetFilter("semcoluna=1");
    EXPECT_ANY_THROW(FDm->tblprod.SetFilteredValue(true));
}

} // namespace
} // namespace app
