#include "app/purchasing/posted_purchases.h"

#include <vector>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/invoice_xml_copy.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/stored_danfe.h"
#include "app/purchasing/system_info.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

const rtl::TFormatSettings &Brazilian() {
    static const rtl::TFormatSettings settings = rtl::TFormatSettings::Brazilian();
    return settings;
}

std::string Text(const db::TDataSet &DataSet, const char *Field) {
    return std::string(rtl::TrimControls(DataSet.FieldByName(Field)->AsString()));
}

// A date as the filter and the sum query compare it.
std::string SqlDate(const std::string &Texto) {
    return rtl::FormatDateTime("yyyy-mm-dd", lerdata(Texto), rtl::TFormatSettings::Invariant());
}

bool Faturada(const db::TDataSet &Compra) {
    const db::TField *lcto = Compra.FieldByName("lctofinanceiro");
    return !lcto->IsNull() && lcto->AsBoolean();
}

// Marked by this workstation: tblcompra3 holds only its marks.
bool Marcada(const db::TDataSet &Compra) {
    return !Text(Compra, "nome_computador").empty();
}

// An express purchase not yet billed into payables: the only kind a
// workstation may mark.
bool ExpressaAFaturar(const db::TDataSet &Compra) {
    return Text(Compra, "tipo") == "1" && !Faturada(Compra);
}

std::string DataDoCampo(const db::TDataSet &DataSet, const char *Field) {
    const db::TField *data = DataSet.FieldByName(Field);
    return data->IsNull() ? std::string() : textodata(data->AsDateTime());
}

// Visits every purchase of the list from the first without the grids
// following, then goes back to the row that was current.
template <class Visit> void Percorre(db::TDataSet &Compra, Visit visit) {
    if (!Compra.Active())
        return;
    Compra.DisableControls();
    rtl::TAtExit enable([&] { Compra.EnableControls(); });
    const db::TBookmark current = Compra.IsEmpty() ? db::TBookmark() : Compra.GetBookmark();
    rtl::TAtExit back([&] {
        if (!current.empty() && Compra.BookmarkValid(current))
            Compra.GotoBookmark(current);
    });
    for (Compra.First(); !Compra.Eof(); Compra.Next())
        visit(Compra);
}

// The workstation's name as a literal of `compra3.nome_terminal`.
std::string Terminal() {
    return sqlString(nomecomputador(), static_cast<std::size_t>(TextSize("compra3", "nome_terminal")));
}

std::string Insercao(const std::string &Numero) {
    return "insert into compra3(numero,nome_terminal) values(" + Numero + "," + Terminal() + ");";
}

// Whether the purchase, read again inside the transaction, is still an
// express purchase not yet billed: another workstation may have billed it
// since the list was read.
bool AindaAFaturar(Tdm &Dm, const std::string &Numero) {
    const std::optional<PurchaseState> state = EstadoCompra(Dm.qru, Numero);
    return state && state->Status == StatusBaixada && state->Tipo == "1" && !state->Lctofinanceiro;
}

void Executa(Tdm &Dm, const std::string &Sql) {
    Dm.qru.Close();
    Dm.qru.SetSQL(Sql);
    Dm.qru.Prepare();
    Dm.qru.ExecSQL();
    Dm.qru.UnPrepare();
    Dm.qru.SetSQL("");
}

} // namespace

std::string FiltroComprasBaixadas(const TFiltroCompras &Filtro) {
    std::string filtro = "status='B'";
    filtro += " and emissao>='" + SqlDate(Filtro.dti) + "'";
    filtro += " and emissao<='" + SqlDate(Filtro.dtf) + "'";
    if (!rtl::TrimControls(Filtro.codigo).empty()) {
        const std::optional<std::string> codigo = sqlCode(Filtro.codigo);
        // No partner has a code below 0.
        filtro += codigo ? " and codigo=" + *codigo : std::string(" and codigo<0");
    }
    if (Filtro.tipo == FiltroTipo::Normal)
        filtro += " and tipo=0";
    else if (Filtro.tipo == FiltroTipo::Expressa)
        filtro += " and tipo=1";
    if (Filtro.financeiro == FiltroFinanceiro::Lancada)
        filtro += " and lctofinanceiro=true";
    else if (Filtro.financeiro == FiltroFinanceiro::Pendentes)
        filtro += " and lctofinanceiro<>true";
    return filtro;
}

std::string SomaComprasSql(const std::string &Filtro) {
    return "select sum(ICMS_VlProd) ICMS_VlProd,sum(ICMS_VST) ICMS_VST,sum(ICMS_VlIPI) ICMS_VlIPI,"
           "sum(ICMS_VlFrete) ICMS_VlFrete,sum(ICMS_VlSeguro) ICMS_VlSeguro,sum(ICMS_VlDesconto) ICMS_VlDesconto,"
           "sum(ICMS_VlNF) ICMS_VlNF,sum(ICMS_Valor) ICMS_Valor from compra where " +
           Filtro;
}

TCorLinha CorDaLinha(const TLinhaCompra &Linha) {
    TCorLinha cor;
    if (Linha.tipo == 1) {
        if (Linha.lctofinanceiro) {
            cor.Fonte = CorFaturada;
            cor.Negrito = true;
        } else {
            cor.Fundo = CorFundoAFaturar;
            cor.Fonte = CorFonteAFaturar;
        }
    }
    if (Linha.marcada)
        cor.Fundo = CorMarcada;
    if (Linha.selecionada) {
        cor.Fundo = CorSelecao;
        cor.Fonte = CorFonteSelecao;
    }
    return cor;
}

TLinhaCompra LinhaDaCompra(const db::TDataSet &Compra) {
    const db::TField *tipo = Compra.FieldByName("tipo");
    TLinhaCompra linha;
    if (!tipo->IsNull())
        linha.tipo = tipo->AsInteger();
    linha.lctofinanceiro = Faturada(Compra);
    linha.marcada = Marcada(Compra);
    return linha;
}

PostedPurchaseList::PostedPurchaseList(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui,
                                       Dialogs &Janelas, TAccessControl &Acesso)
    : FDm(Dm), FDmdfx(Dmdfx), FSuite(Suite), FUi(Ui), FJanelas(Janelas), FAcesso(Acesso) {}

void PostedPurchaseList::Type(PostedField Field, std::string Text) {
    switch (Field) {
    case PostedField::dti:
        F.edtdti = std::move(Text);
        break;
    case PostedField::dtf:
        F.edtdtf = std::move(Text);
        break;
    case PostedField::codigo:
        F.edtcodigo = std::move(Text);
        break;
    }
}

void PostedPurchaseList::FormActivate() {
    if (entrou)
        return;
    F.edtdti = primeirodiames();
    F.edtdtf = ultimodiames();
    entrou = true;
    Limpar();
}

void PostedPurchaseList::Limpar() {
    F.edtdti = primeirodiames();
    F.edtdtf = ultimodiames();
    F.edtcodigo.clear();
    F.edtnome.clear();
    Aplicar();
}

void PostedPurchaseList::CorrigeDatas() {
    if (!datavalida(F.edtdti))
        F.edtdti = primeirodiames();
    if (!datavalida(F.edtdtf))
        F.edtdtf = ultimodiames();
}

void PostedPurchaseList::SaiData() {
    CorrigeDatas();
}

void PostedPurchaseList::SetFinanceiro(FiltroFinanceiro Item) {
    F.rgfinanceiro = Item;
    Aplicar();
}

void PostedPurchaseList::SetTipo(FiltroTipo Item) {
    F.rgtipo = Item;
    Aplicar();
}

void PostedPurchaseList::ReabreMarcas() {
    TModuleTable &marcas = FDm.tblcompra3;
    marcas.Close();
    marcas.SetIndexName("numero");
    marcas.SetFilter("nome_terminal=" + filterString(nomecomputador()));
    marcas.SetFilteredValue(true);
    marcas.Open();
}

void PostedPurchaseList::Aplicar() {
    CorrigeDatas();
    const std::string filtro = FiltroComprasBaixadas({F.edtdti, F.edtdtf, F.edtcodigo, F.rgfinanceiro, F.rgtipo});
    // The marks first: the purchases read their mark through them.
    ReabreMarcas();
    if (!FDm.tblcli.Active())
        FDm.tblcli.Open();
    TModuleTable &compra = FDm.tblcompra;
    compra.Close();
    compra.SetFilter(filtro);
    compra.SetFilteredValue(true);
    compra.SetIndexName("data");
    compra.Open();
    FDm.tblcompra1.Close();
    FDm.tblcompra1.Open();
    compra.First();
    F.totais.dti = F.edtdti;
    F.totais.dtf = F.edtdtf;
    FFiltro = filtro;
    Totais();
    TotalMarcado();
}

void PostedPurchaseList::Totais() {
    FDm.qru.Close();
    FDm.qru.SetSQL(SomaComprasSql(FFiltro));
    FDm.qru.Open();
    rtl::TAtExit close([this] { FDm.qru.Close(); });
    const auto soma = [this](const char *Campo) {
        const db::TField *field = FDm.qru.FieldByName(Campo);
        return formata2(field->IsNull() ? 0 : field->AsFloat());
    };
    F.totais.produtos = soma("ICMS_VlProd");
    F.totais.icmsst = soma("ICMS_VST");
    F.totais.ipi = soma("ICMS_VlIPI");
    F.totais.frete = soma("ICMS_VlFrete");
    F.totais.seguro = soma("ICMS_VlSeguro");
    F.totais.descontos = soma("ICMS_VlDesconto");
    F.totais.total = soma("ICMS_VlNF");
    F.totais.valoricms = soma("ICMS_Valor");
}

void PostedPurchaseList::TotalMarcado() {
    double soma = 0;
    Percorre(FDm.tblcompra, [&](db::TDataSet &Compra) {
        if (Marcada(Compra))
            soma += valornumerico(Compra.FieldByName("ICMS_VlNF")->DisplayText());
    });
    F.selecionados = formata2(soma);
}

bool PostedPurchaseList::ClienteEscolhido() {
    TModuleTable &cli = FDm.tblcli;
    const bool found = cli.Active() && !cli.IsEmpty();
    if (found) {
        F.edtcodigo = Text(cli, "codigo");
        F.edtnome = cli.FieldByName("nome")->AsString();
    }
    // The purchases read their suppliers' names through tblcli, whole.
    cli.SetFilter("");
    cli.SetFilteredValue(false);
    return found;
}

PostedFocus PostedPurchaseList::CodigoEnter() {
    const std::string codigo(rtl::TrimControls(F.edtcodigo));
    if (codigo.empty()) {
        F.edtcodigo.clear();
        F.edtnome.clear();
        Aplicar();
        return PostedFocus::Grid;
    }
    bool found = false;
    if (codigo == "0") {
        FJanelas.buscacli(FDm, "", 0);
        found = ClienteEscolhido();
    } else {
        found = localizacliente(FDm, FDmdfx, codigo) && ClienteEscolhido();
    }
    if (!found) {
        FUi.beep();
        FUi.alerta(ClienteNaoEncontrado, Notice);
        F.edtcodigo.clear();
        F.edtnome.clear();
        return PostedFocus::Codigo;
    }
    Aplicar();
    return PostedFocus::Grid;
}

void PostedPurchaseList::BuscaCli() {
    FJanelas.buscacli(FDm, "", 0);
    ClienteEscolhido();
}

void PostedPurchaseList::DepoisDasMarcas() {
    ReabreMarcas();
    if (FDm.tblcompra.Active())
        FDm.tblcompra.Refresh();
    TotalMarcado();
}

void PostedPurchaseList::Marca() {
    TModuleTable &compra = FDm.tblcompra;
    const std::optional<std::string> numero =
        compra.Active() && !compra.IsEmpty() ? sqlCode(Text(compra, "numero")) : std::nullopt;
    if (!numero)
        return;
    bool recusada = false;
    if (Marcada(compra)) {
        engine::TTransactionGuard guard(FDm.dbdados);
        Executa(FDm, "delete from compra3 where numero=" + *numero + " and nome_terminal=" + Terminal() + ";");
        guard.Commit(true);
    } else if (!ExpressaAFaturar(compra)) {
        recusada = true;
    } else {
        engine::TTransactionGuard guard(FDm.dbdados);
        recusada = !AindaAFaturar(FDm, *numero);
        if (!recusada) {
            Executa(FDm, Insercao(*numero));
            guard.Commit(true);
        }
    }
    if (recusada) {
        FUi.beep();
        FUi.alerta(CompraNaoMarcavel, Notice);
    }
    DepoisDasMarcas();
}

void PostedPurchaseList::MarcaTudo() {
    std::vector<std::string> numeros;
    Percorre(FDm.tblcompra, [&](db::TDataSet &Compra) {
        if (ExpressaAFaturar(Compra) && !Marcada(Compra))
            if (const std::optional<std::string> numero = sqlCode(Text(Compra, "numero")))
                numeros.push_back(*numero);
    });
    if (!numeros.empty()) {
        engine::TTransactionGuard guard(FDm.dbdados);
        std::string texto;
        for (const std::string &numero : numeros)
            if (AindaAFaturar(FDm, numero))
                texto += Insercao(numero) + "\r\n";
        if (!texto.empty())
            Executa(FDm, texto);
        guard.Commit(true);
    }
    DepoisDasMarcas();
}

void PostedPurchaseList::DesmarcaTudo() {
    {
        engine::TTransactionGuard guard(FDm.dbdados);
        Executa(FDm, "delete from compra3 where nome_terminal=" + Terminal() + ";");
        guard.Commit(true);
    }
    DepoisDasMarcas();
}

void PostedPurchaseList::Lancar() {
    if (!(valornumerico(F.selecionados) > 0)) {
        FUi.beep();
        FUi.alerta(NenhumaMarcacao, Notice);
        return;
    }
    TParcelamentoInicial inicial;
    std::string nota = "PARCELAMENTO DE COMPRA EXPRESSA \r\n";
    Percorre(FDm.tblcompra, [&](db::TDataSet &Compra) {
        if (!Marcada(Compra))
            return;
        const std::string emissao = DataDoCampo(Compra, "emissao");
        nota += "DOC. Nr." + Compra.FieldByName("documento")->AsString() + " DE " + emissao + " R$ " +
                Compra.FieldByName("ICMS_VlNF")->DisplayText() + "\r\n";
        inicial.documento = Compra.FieldByName("documento")->AsString();
        inicial.data = emissao;
        inicial.codigocli = Text(Compra, "codigo");
        inicial.nome = Compra.FieldByName("nome")->AsString();
    });
    nota += "TOTAL R$ " + F.selecionados + " REALIZADO EM " +
            rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", rtl::CurrentClock().NowLocal(), Brazilian()) + "\r\n";
    inicial.obs = std::move(nota);
    inicial.valor = F.selecionados;
    FJanelas.parcelamento(FDm, inicial);
    // The billing takes the marks of what it billed away.
    DepoisDasMarcas();
}

void PostedPurchaseList::Abrir() {
    if (FDm.tblcompra.Active() && !FDm.tblcompra.IsEmpty())
        FJanelas.vercompra(FDm);
}

void PostedPurchaseList::Danfe() {
    imprimirdanfe(FDm, FDmdfx, FSuite, FUi);
}

void PostedPurchaseList::SalvarXml() {
    salvaxmlnfe(FDm, FDmdfx, FSuite, FUi);
}

void PostedPurchaseList::Listagem() {
    listagemcompras(FDm, F.totais);
}

void PostedPurchaseList::Imprimir() {
    imprimircompra(FDm, FUi);
}

Estorno PostedPurchaseList::Estornar() {
    const Estorno feito = estornacompra(FDm, FUi, FAcesso);
    // The purchase left the list (the reversal reopened it on its last
    // row): the totals follow.
    if (feito != Estorno::Nenhum && !FFiltro.empty()) {
        Totais();
        TotalMarcado();
    }
    return feito;
}

} // namespace app
