/*
 * Seeds a local company with one pending purchase and gives tests short ways to read the result
 * back as text, numbers or dates. SetUp fixes the clock, opens the company and runs the seed rows
 * in order; a test then calls OnPurchase to put tblcompra on the purchase it works on. Value,
 * Float and Date share CompanyField and differ in what they make of a missing value. Snapshot goes
 * through the shared query FDm->qru and leaves it closed, so it must not run while a test still
 * reads from that query.
 */
#include "posting_fixture.h"

#include "app/purchasing/text_files.h"
#include "file_bytes.h"
#include "platform/rtl/date_format.h"

namespace app::testing {

namespace {

// Each entry is one statement; adjacent literals without a comma between them join into one, so a
// lost comma would merge two rows. Doubled quotes store a single one: the installment '0''2' is
// kept as 0'2 and its id as X'Y, so SQL built from those values has to escape them.
const char *const Rows[] = {
    "update sistema set cccompra=5, filial=1, movimento=10, CR_Numero_sequencial=20",
    "insert into funcion (codigo,nome,codenome,senha) values (1,'GERENTE','GERENTE','G1')",
    "insert into funcion (codigo,nome,codenome,senha) values (3,'ESTAGIARIO','ESTAG','E3')",
    "insert into acessos (codigo,acesso) values (1,1310)",
    "insert into acessos (codigo,acesso) values (1,1320)",
    "insert into cliente (codigo,nome,fornecedor) values (7,'D''AVILA COMERCIO DE PRODUTOS ALIMENTICIOS LTDA',true)",
    "insert into produtos (codigo,descricao,qtde,custo,venda) values (1,'ARROZ',10,20,28)",
    "insert into produtos (codigo,descricao,custo,venda,ncm,CEST) values (2,'FEIJAO',6,8.5,'07133319','0300700')",
    "insert into produtos (codigo,descricao,qtde,custo,venda) values (3,'CESTA',1,30,40)",
    "insert into produtos (codigo,descricao,qtde,custo,venda) values (4,'OLEO',4,5,7)",
    "insert into produtos (codigo,descricao,custo,venda) values (5,'SAL',1,2)",
    "insert into prod1 (produto,codigo,qtde) values (3,4,2)",
    "insert into prod1 (produto,codigo,qtde) values (3,5,0.5)",
    "insert into compra (numero,emissao,data,codigo,status,tipo,lctofinanceiro) "
    "values (1,'2026-12-01','2026-12-02',7,'O',0,true)",
    "insert into compra1 (numero,item,codigo,qtde,custoreal,venda,atualizarpreco,atualizarcusto,"
    "calcular_custo_medio,ncmnfe,CEST,vBCSTRet) values (1,1,1,5,22.504,31.5,true,true,false,'10063021','1700100',0)",
    "insert into compra1 (numero,item,codigo,qtde,custoreal,venda,atualizarpreco,atualizarcusto,"
    "calcular_custo_medio,ncmnfe,CEST,vBCSTRet,vICMSSTRet,pST) "
    "values (1,2,2,2.5,7,9,false,false,false,'99999999','',10.5,1.89,18)",
    "insert into compra1 (numero,item,codigo,qtde,custoreal,venda,atualizarpreco,atualizarcusto,"
    "calcular_custo_medio,ncmnfe,CEST) values (1,3,3,3,31,45,true,true,false,'','')",
    "insert into compra2 (numero,dup,venc,valor,id) values (1,'001','2026-12-31',100.1,'5901000000215')",
    "insert into compra2 (numero,dup,venc,valor,id) values (1,'0''2','2027-01-30',100.05,'X''Y')",
};

} // namespace

void PostingDesk::SetUp() {
    Workstation::SetUp();
    // Milliseconds since 1970: 1797243630 s is 20801 days and 37230 s, which is 10:20:30. The
    // clock is set before the company opens, so that whatever reads it from then on sees the fixed
    // time.
    FClock.Set(1797243630250); // 2026-12-14 10:20:30.250 UTC
    rtl::SetCurrentClock(&FClock);
    OpenLocalCompany();
    for (const char *row : Rows)
        CompanySql(row);
}

void PostingDesk::TearDown() {
    Workstation::TearDown();
    // The global clock points at the member FClock, so it has to be let go before this fixture is
    // destroyed.
    rtl::SetCurrentClock(nullptr);
}

void PostingDesk::OnPurchase(int Numero) {
    FDm->tblcompra.Close();
    OpenPurchaseTables(*FDm);
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero)));
}

std::string PostingDesk::Product(int Codigo) {
    return "select * from produtos where codigo=" + std::to_string(Codigo);
}

std::string PostingDesk::Value(const std::string &Sql, const char *Column) {
    return CompanyField(Sql, Column, [](db::TField *F) { return F && !F->IsNull() ? F->AsString() : ""; });
}

double PostingDesk::Float(const std::string &Sql, const char *Column) {
    return CompanyField(Sql, Column, [](db::TField *F) { return F ? F->AsFloat() : 0.0; });
}

std::string PostingDesk::Date(const std::string &Sql, const char *Column) {
    return CompanyField(Sql, Column, [](db::TField *F) {
        return F && !F->IsNull() ? rtl::FormatDateTime("yyyy-mm-dd", F->AsDateTime()) : std::string();
    });
}

int PostingDesk::Count(const std::string &From) {
    return static_cast<int>(Float("select count(*) as n from " + From, "n"));
}

std::string PostingDesk::Snapshot() {
    std::string rows;
    for (const char *table : {"produtos", "cp", "caixa", "compra", "compra1", "compra2"}) {
        FDm->qru.Close();
        FDm->qru.SetSQL(std::string("select * from ") + table);
        FDm->qru.Open();
        rows += std::string(table) + ":\n";
        for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next()) {
            // A null column is written as null and an empty text as nothing, so a change from one
            // to the other shows when two snapshots are compared.
            for (int i = 0; i < FDm->qru.FieldCount(); ++i)
                rows += (FDm->qru.Fields(i)->IsNull() ? "null" : FDm->qru.Fields(i)->AsString()) + "|";
            rows += "\n";
        }
        FDm->qru.Close();
    }
    return rows;
}

// Expects each line, the last included, to end in CRLF, as WriteScript leaves it: "a\r\nb\r\n" is
// cut at 1 and 4, and the walk stops at 6, the size, without adding an empty last line.
std::vector<std::string> PostingDesk::ScriptLines(const std::string &Path) {
    const std::string text = FileBytes(Path);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

void PostingDesk::WriteScript(const std::string &Path, const std::vector<std::string> &Lines) {
    std::string text;
    for (const std::string &line : Lines)
        text += line + "\r\n";
    WriteBytes(Path, text);
}

void PostingDesk::BecomeOtherProcess() {
    // Tables close first, then the query and the databases, and only then is the engine restarted.
    // The tables stay closed afterwards; OnPurchase opens the purchase ones again.
    for (TModuleTable *table : {&FDm->tblcompra1, &FDm->tbldup, &FDm->tblcompra, &FDm->tblcli, &FDm->tblprod,
                                &FDm->tblsistema, &FDm->tblpath, &FDm->tblconfigsenhas})
        table->Close();
    FDm->qru.Close();
    FDm->dbdados.Close();
    FDm->dblocal.Close();
    FRuntime.Engine().SetActive(false);
    FRuntime.Engine().SetActive(true);
    FDm->dblocal.Open();
    FDm->dbdados.Open();
}

} // namespace app::testing
