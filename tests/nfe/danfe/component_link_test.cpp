/*
 * Checks the two-way link between a DANFE and its NF-e component, and the print operations that
 * the base classes leave to their descendants. Linking from either end has to update both
 * pointers, and unlinking, replacing or destroying one end has to clear the other, because neither
 * may keep a pointer to a dead object. The print tests call operations through member pointers and
 * compare the exception text, then use a printer that overrides ImprimirDANFE to watch the
 * Cancelada flag during a cancelled print.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "fake_component.h"
#include "nfe/danfe/nfe_danfe.h"
#include "nfe/document/dfe_exception.h"

namespace nfe {
namespace {

TEST(DanfeLink, LinkingSetsBothEndsAndRelinkingLetsTheOldComponentGo) {
    FakeNFeComponent a, b;
    TDfxNFeDANFEClass danfe;

    danfe.SetDfxNFe(&a);
    EXPECT_EQ(danfe.DfxNFe(), &a);
    EXPECT_EQ(a.DANFE(), &danfe);

    // No explicit unlink comes first: moving to b has to clear a's end as well.
    danfe.SetDfxNFe(&b);
    EXPECT_EQ(danfe.DfxNFe(), &b);
    EXPECT_EQ(b.DANFE(), &danfe);
    EXPECT_EQ(a.DANFE(), nullptr);

    danfe.SetDfxNFe(nullptr);
    EXPECT_EQ(danfe.DfxNFe(), nullptr);
    EXPECT_EQ(b.DANFE(), nullptr);
}

TEST(DanfeLink, AComponentGivenAnotherDanfeUnlinksTheFirst) {
    FakeNFeComponent nfe;
    TDfxNFeDANFEClass primeiro, segundo;
    primeiro.SetDfxNFe(&nfe);

    nfe.SetDANFE(&segundo);
    EXPECT_EQ(segundo.DfxNFe(), &nfe);
    EXPECT_EQ(primeiro.DfxNFe(), nullptr);
}

TEST(DanfeLink, AComponentOfAnotherKindIsRefusedAndTheOldLinkKept) {
    FakeNFeComponent nfe;
    FakeOtherComponent outro;
    TDfxNFeDANFEClass danfe;
    danfe.SetDfxNFe(&nfe);

    // The refusal must leave the old link whole, since both ends are compared with their former
    // values after the exception.
    try {
        danfe.SetDfxNFe(&outro);
        FAIL() << "linked a component that is not an NF-e component";
    } catch (const EDfxNFeException &e) {
        EXPECT_STREQ(e.what(), "DfxDANFE.NFE deve ser do tipo TDfxNFe");
    }
    EXPECT_EQ(danfe.DfxNFe(), &nfe);
    EXPECT_EQ(nfe.DANFE(), &danfe);
}

TEST(DanfeLink, DestroyingEitherEndClearsTheOther) {
    // Declared outside the inner block so that it outlives the component; the second half of the
    // test reverses the roles.
    TDfxNFeDANFEClass danfe;
    {
        FakeNFeComponent nfe;
        danfe.SetDfxNFe(&nfe);
    }
    EXPECT_EQ(danfe.DfxNFe(), nullptr);

    FakeNFeComponent nfe;
    {
        TDfxNFeDANFEClass curto;
        curto.SetDfxNFe(&nfe);
    }
    EXPECT_EQ(nfe.DANFE(), nullptr);
    // The component must not reach the destroyed DANFE when it links again.
    danfe.SetDfxNFe(&nfe);
    EXPECT_EQ(nfe.DANFE(), &danfe);
}

using PrintOperation = void (TDfxDFeDANFeReport::*)(TNFe *);

TEST(DanfePrintOperations, EachUnimplementedOperationNamesItselfAndTheClass) {
    struct Case {
        PrintOperation op;
        const char *name;
    };
    const Case cases[] = {
        {&TDfxDFeDANFeReport::ImprimirDANFE, "ImprimirDANFE"},
        // The cancelled print goes through ImprimirDANFE, which fails.
        {&TDfxDFeDANFeReport::ImprimirDANFECancelado, "ImprimirDANFE"},
        {&TDfxDFeDANFeReport::ImprimirDANFEResumido, "ImprimirDANFEResumido"},
        {&TDfxDFeDANFeReport::ImprimirDANFEPDF, "ImprimirDANFEPDF"},
        {&TDfxDFeDANFeReport::ImprimirDANFEResumidoPDF, "ImprimirDANFEResumidoPDF"},
        {&TDfxDFeDANFeReport::ImprimirEVENTO, "ImprimirEVENTO"},
        {&TDfxDFeDANFeReport::ImprimirEVENTOPDF, "ImprimirEVENTOPDF"},
        {&TDfxDFeDANFeReport::ImprimirINUTILIZACAO, "ImprimirINUTILIZACAO"},
        {&TDfxDFeDANFeReport::ImprimirINUTILIZACAOPDF, "ImprimirINUTILIZACAOPDF"},
    };
    TDfxDFeDANFeReport base;
    TDfxNFeDANFEClass nfeDanfe;
    TNFe nota;
    // The cast gives the list one element type. ClassName still has to answer for the actual
    // object, as the expected message contains it.
    for (TDfxDFeDANFeReport *danfe : {&base, static_cast<TDfxDFeDANFeReport *>(&nfeDanfe)}) {
        for (const Case &c : cases) {
            try {
                (danfe->*c.op)(&nota);
                // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the
                // test at the first operation.
                ADD_FAILURE() << c.name << " printed on " << danfe->ClassName();
            } catch (const EDfxNFeException &e) {
                EXPECT_EQ(std::string(e.what()), std::string(c.name) + " não implementado em: " + danfe->ClassName());
            }
            // Has to hold after ImprimirDANFECancelado too, although that call is left by an
            // exception.
            EXPECT_FALSE(danfe->Cancelada) << c.name;
        }
    }
    EXPECT_EQ(nfeDanfe.ClassName(), "TDfxNFeDANFEClass");
    EXPECT_EQ(base.ClassName(), "TDfxDFeDANFeReport");
}

// A printer that only records what it sees and may fail.
class RecordingPrinter : public TDfxNFeDANFEClass {
public:
    bool Falhar = false;
    bool CanceladaDurante = false;
    TNFe *Recebida = nullptr;
    void ImprimirDANFE(TNFe *NFE) override {
        // Both values are recorded before the possible throw, so the failing run can be checked as
        // well. The flag has to be copied here because it is reset by the time the caller looks.
        CanceladaDurante = Cancelada;
        Recebida = NFE;
        if (Falhar)
            throw std::runtime_error("impressora desligada");
    }
};

TEST(DanfePrintOperations, CancelledPrintSetsCanceladaOnlyWhilePrinting) {
    TNFe nota;
    for (bool falhar : {false, true}) {
        RecordingPrinter printer;
        printer.Falhar = falhar;
        if (falhar)
            EXPECT_THROW(printer.ImprimirDANFECancelado(&nota), std::runtime_error);
        else
            printer.ImprimirDANFECancelado(&nota);
        EXPECT_TRUE(printer.CanceladaDurante);
        EXPECT_EQ(printer.Recebida, &nota);
        EXPECT_FALSE(printer.Cancelada) << "falhar=" << falhar;
    }
    RecordingPrinter printer;
    // A plain print must leave the flag alone. The null invoice is only stored, not read.
    printer.ImprimirDANFE(nullptr);
    EXPECT_FALSE(printer.CanceladaDurante);
}

} // namespace
} // namespace nfe
