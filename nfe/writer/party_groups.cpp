// The parties of the document: issuer, tax office, receiver, pick-up and
// delivery places, and those allowed to download the XML.
#include <optional>
#include <string>

#include "nfe/document/code_rules.h"
#include "nfe/document/identification_codes.h"
#include "nfe/writer/group_writers.h"
#include "nfe/writer/row_helpers.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

using C = WriterContext;

// Gives back an owned copy, so the result can be compared or kept without depending on the
// lifetime of the argument. The "ISENTO" tests rely on it: surrounding blanks are ignored, but
// letter case is not, so " ISENTO " matches and "isento" does not.
std::string Trimmed(std::string_view s) {
    return std::string(rtl::TrimControls(s));
}

// An address with its municipality as written.
struct Endereco {
    // The context and the address are references, so both must outlive the row run. The
    // municipality is held by value because it may differ from what the address says: the rows
    // take cMun, xMun and UF from m and every other field from e, which leaves the model
    // untouched.
    const C &c;
    const TEndereco &e;
    MunicipioNormalizado m;
};

// Each row gives ID, tag, type, minimum and maximum size, occurrence, description and value
// getter, then optionally a condition for writing the row and a check that returns an alert text
// or nullptr. The country code is the constant 1058 whatever the model holds, matching the 1058
// that GerarEmit passes when it normalises this address.
const FieldRow<Endereco> EnderEmit[] = {
    {"C06", "xLgr", tcStr, 2, 60, 1, "Logradouro", [](const Endereco &x) { return FieldValue(x.e.xLgr); }},
    {"C07", "nro", tcStr, 1, 60, 1, "Número", [](const Endereco &x) { return FieldValue(x.e.nro); }},
    {"C08", "xCpl", tcStr, 1, 60, 0, "Complemento (Endereço)", [](const Endereco &x) { return FieldValue(x.e.xCpl); }},
    {"C09", "xBairro", tcStr, 2, 60, 1, "Bairro", [](const Endereco &x) { return FieldValue(x.e.xBairro); }},
    {"C10", "cMun", tcInt, 1, 7, 1, "Código do Município", [](const Endereco &x) { return FieldValue(x.m.cMun); },
     nullptr, [](const Endereco &x) { return Verificar(CodigoMunicipioValido(x.m.cMun)); }},
    {"C11", "xMun", tcStr, 2, 60, 1, "Nome do Município", [](const Endereco &x) { return FieldValue(x.m.xMun); }},
    {"C12", "UF", tcStr, 2, 2, 1, "Sigla da UF", [](const Endereco &x) { return FieldValue(x.m.UF); }, nullptr,
     [](const Endereco &x) { return Verificar(SiglaUFValida(x.m.UF)); }},
    {"C13", "CEP", tcInt, 8, 8, 1, "CEP", [](const Endereco &x) { return FieldValue(x.e.CEP); }},
    {"C14", "cPais", tcInt, 4, 4, 0, "Código do País", [](const Endereco &) { return FieldValue(1058); }},
    {"C15", "xPais", tcStr, 1, 60, 0, "Nome do País", [](const Endereco &x) { return FieldValue(x.e.xPais); }},
    {"C16", "fone", tcStr, 6, 14, 0, "Telefone",
     [](const Endereco &x) { return FieldValue(rtl::SomenteDigitos(x.e.fone)); }},
};

// The issuer's fields are split into two tables because the enderEmit group has to stand between
// xFant and IE. A row moved from one table to the other changes its place in the XML.
const FieldRow<C> Emit[] = {
    {"C03", "xNome", tcStr, 2, 60, 1, "Razão Social ou Nome", [](const C &c) { return FieldValue(c.NFe.Emit.xNome); }},
    {"C04", "xFant", tcStr, 1, 60, 0, "Nome de Fantasia", [](const C &c) { return FieldValue(c.NFe.Emit.xFant); }},
};
// CNAE depends on IM: without a municipal registration it is left out even when the model has a
// value. CRT is written from layout 200 on. IE has minimum size 0, so an empty one passes the row
// itself and GerarEmit raises the alert for it separately.
const FieldRow<C> EmitDepoisDoEndereco[] = {
    {"C17", "IE", tcStr, 0, 14, 1, "Inscrição Estadual",
     [](const C &c) { return FieldValue(Inscricao(c.NFe.Emit.IE)); }},
    {"C18", "IEST", tcStr, 2, 14, 0, "Inscrição Estadual do Substituto tributário",
     [](const C &c) { return FieldValue(c.NFe.Emit.IEST); }},
    {"C19", "IM", tcStr, 1, 15, 0, "Inscrição Municipal", [](const C &c) { return FieldValue(c.NFe.Emit.IM); }},
    {"C20", "CNAE", tcStr, 7, 7, 0, "Classificação Nacional de Atividades Econômicas",
     [](const C &c) { return FieldValue(c.NFe.Emit.CNAE); }, [](const C &c) { return !c.NFe.Emit.IM.empty(); }},
    {"C21", "CRT", tcStr, 1, 1, 1, "Código de Regime Tributário",
     [](const C &c) { return FieldValue(CRTToStr(c.NFe.Emit.CRT)); }, [](const C &c) { return c.Since(200); }},
};

// Runs when the group's CNPJ is not blank, so the required rows here apply to documents that carry
// this group and not to the others.
const FieldRow<C> Avulsa[] = {
    {"D02", "CNPJ", tcStr, 14, 14, 1, "CNPJ(MF)", [](const C &c) { return FieldValue(c.NFe.Avulsa.CNPJ); }},
    {"D03", "xOrgao", tcStr, 1, 60, 1, "Orgão emitente", [](const C &c) { return FieldValue(c.NFe.Avulsa.xOrgao); }},
    {"D04", "matr", tcStr, 1, 60, 1, "Matrícula do agente", [](const C &c) { return FieldValue(c.NFe.Avulsa.matr); }},
    {"D05", "xAgente", tcStr, 1, 60, 1, "Nome do agente", [](const C &c) { return FieldValue(c.NFe.Avulsa.xAgente); }},
    {"D06", "fone", tcStr, 6, 14, 0, "Telefone",
     [](const C &c) { return FieldValue(rtl::SomenteDigitos(c.NFe.Avulsa.fone)); }},
    {"D07", "UF", tcStr, 2, 2, 1, "Sigla da UF", [](const C &c) { return FieldValue(c.NFe.Avulsa.UF); }, nullptr,
     [](const C &c) { return Verificar(SiglaUFValida(c.NFe.Avulsa.UF)); }},
    {"D08", "nDAR", tcStr, 1, 60, 0, "Número do Documento Arrecadação de Receita",
     [](const C &c) { return FieldValue(c.NFe.Avulsa.nDAR); }},
    {"D09", "dEmi", tcDat, 10, 10, 0, "Data de emissão",
     [](const C &c) { return FieldValue::FromDateTime(c.NFe.Avulsa.dEmi); }},
    {"D10", "vDAR", tcDe2, 1, 15, 0, "Valor total constante no Documento de arrecadação de Receita",
     [](const C &c) { return FieldValue(c.NFe.Avulsa.vDAR); }},
    {"D11", "repEmi", tcStr, 1, 60, 1, "Repartição Fiscal emitente",
     [](const C &c) { return FieldValue(c.NFe.Avulsa.repEmi); }},
    {"D12", "dPag", tcDat, 10, 10, 0, "Data de pagamento do Documento de Arrecadação",
     [](const C &c) { return FieldValue::FromDateTime(c.NFe.Avulsa.dPag); }},
};

// Zero or a negative code counts as not given and raises no alert. A positive code passes when
// SituacaoCodigoPais returns 1; every other result yields the alert text. Receiver and pick-up or
// delivery addresses share this check.
const char *PaisInvalido(int cPais) {
    return cPais > 0 && SituacaoCodigoPais(cPais) != 1 ? ConteudoInvalido : nullptr;
}

// Unlike the issuer's table, the country code comes from the model, may have two digits and is
// checked, and CEP is optional. For a foreign receiver the municipality columns carry the
// substitute values from m while cPais and xPais still name the real country.
const FieldRow<Endereco> EnderDest[] = {
    {"E06", "xLgr", tcStr, 2, 60, 1, "Logradouro", [](const Endereco &x) { return FieldValue(x.e.xLgr); }},
    {"E07", "nro", tcStr, 1, 60, 1, "Número", [](const Endereco &x) { return FieldValue(x.e.nro); }},
    {"E08", "xCpl", tcStr, 1, 60, 0, "Complemento (Endereço)", [](const Endereco &x) { return FieldValue(x.e.xCpl); }},
    {"E09", "xBairro", tcStr, 1, 60, 1, "Bairro", [](const Endereco &x) { return FieldValue(x.e.xBairro); }},
    {"E10", "cMun", tcInt, 1, 7, 1, "Código do Município", [](const Endereco &x) { return FieldValue(x.m.cMun); },
     nullptr, [](const Endereco &x) { return Verificar(CodigoMunicipioValido(x.m.cMun)); }},
    {"E11", "xMun", tcStr, 2, 60, 1, "Nome do Município", [](const Endereco &x) { return FieldValue(x.m.xMun); }},
    {"E12", "UF", tcStr, 2, 2, 1, "Sigla da UF", [](const Endereco &x) { return FieldValue(x.m.UF); }, nullptr,
     [](const Endereco &x) { return Verificar(SiglaUFValida(x.m.UF)); }},
    {"E13", "CEP", tcInt, 8, 8, 0, "CEP", [](const Endereco &x) { return FieldValue(x.e.CEP); }},
    {"E14", "cPais", tcInt, 2, 4, 0, "Código do País", [](const Endereco &x) { return FieldValue(x.e.cPais); }, nullptr,
     [](const Endereco &x) { return PaisInvalido(x.e.cPais); }},
    {"E15", "xPais", tcStr, 2, 60, 0, "Nome do País", [](const Endereco &x) { return FieldValue(x.e.xPais); }},
    {"E16", "fone", tcStr, 6, 14, 0, "Telefone",
     [](const Endereco &x) { return FieldValue(rtl::SomenteDigitos(x.e.fone)); }},
};

const FieldRow<C> DestNome[] = {
    {"E04", "xNome", tcStr, 2, 60, RequiredInNFe, "Razão Social ou Nome",
     [](const C &c) {
         // In the test environment the fixed text replaces the name in the output, even when the
         // model's name is empty; Dest.xNome itself is not changed.
         return FieldValue(c.NFe.Ide.tpAmb == taHomologacao
                               ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                               : c.NFe.Dest.xNome);
     }},
};

// A table of its own because it must run after the address and before the IE, which GerarDest
// writes by hand since its value depends on several cases.
const FieldRow<C> DestDepoisDoEndereco[] = {
    {"E16a", "indIEDest", tcStr, 1, 1, 1, "Indicador da IE do Destinatário",
     [](const C &c) { return FieldValue(indIEDestToStr(c.NFe.Dest.indIEDest)); },
     [](const C &c) { return c.Since(310); }},
};
const FieldRow<C> DestDepoisDaIE[] = {
    {"E18", "ISUF", tcStr, 8, 9, 0, "Inscrição na SUFRAMA", [](const C &c) { return FieldValue(c.NFe.Dest.ISUF); },
     nullptr,
     [](const C &c) {
         // An empty ISUF raises no alert, and a filled one is checked just when the registration
         // checks are switched on. The value is written either way; the check affects the alert
         // alone.
         const std::string &isuf = c.NFe.Dest.ISUF;
         return c.Opcoes.ValidarInscricoes() && !isuf.empty() && !InscricaoSuframaValida(isuf) ? ConteudoInvalido
                                                                                               : nullptr;
     }},
    {"E18a", "IM", tcStr, 1, 15, 0, "Inscrição Municipal", [](const C &c) { return FieldValue(c.NFe.Dest.IM); }},
    {"E19", "email", tcStr, 1, 60, 0, "Endereço de Email", [](const C &c) { return FieldValue(c.NFe.Dest.Email); }},
};

// A pick-up or delivery place; the rows' IDs lack the group's letter (F or G).
struct Local {
    // Same arrangement as Endereco: references to the context and the model's place, plus the
    // municipality by value as it is to be written.
    const C &c;
    const TLocal &l;
    MunicipioNormalizado m;
};

// Decides which of the two IE rows of the table below applies.
bool Isento(const Local &x) {
    return Trimmed(x.l.IE) == "ISENTO";
}

// The two rows with ID 15 have opposite conditions, so exactly one applies to a place. The literal
// is needed because reducing "ISENTO" to its digits would leave nothing to write. Keep the
// conditions complementary, or the IE could appear twice or be lost.
const FieldRow<Local> LocalDepoisDoCNPJ[] = {
    {"02b", "xNome", tcStr, 2, 60, 0, "Razão Social ou Nome", [](const Local &x) { return FieldValue(x.l.xNome); }},
    {"03", "xLgr", tcStr, 2, 60, 1, "Logradouro", [](const Local &x) { return FieldValue(x.l.xLgr); }},
    {"04", "nro", tcStr, 1, 60, 1, "Número", [](const Local &x) { return FieldValue(x.l.nro); }},
    {"05", "xCpl", tcStr, 1, 60, 0, "Complemento (Endereço)", [](const Local &x) { return FieldValue(x.l.xCpl); }},
    {"06", "xBairro", tcStr, 1, 60, 1, "Bairro", [](const Local &x) { return FieldValue(x.l.xBairro); }},
    {"07", "cMun", tcInt, 1, 7, 1, "Código do Município", [](const Local &x) { return FieldValue(x.m.cMun); }, nullptr,
     [](const Local &x) { return Verificar(CodigoMunicipioValido(x.m.cMun)); }},
    {"08", "xMun", tcStr, 2, 60, 1, "Nome do Município", [](const Local &x) { return FieldValue(x.m.xMun); }},
    {"09", "UF", tcStr, 2, 2, 1, "Sigla da UF", [](const Local &x) { return FieldValue(x.m.UF); }, nullptr,
     [](const Local &x) { return Verificar(SiglaUFValida(x.m.UF)); }},
    {"10", "CEP", tcInt, 8, 8, 0, "CEP", [](const Local &x) { return FieldValue(x.l.CEP); }},
    {"11", "cPais", tcInt, 2, 4, 0, "Código do País", [](const Local &x) { return FieldValue(x.l.cPais); }, nullptr,
     [](const Local &x) { return PaisInvalido(x.l.cPais); }},
    {"12", "xPais", tcStr, 2, 60, 0, "Nome do País", [](const Local &x) { return FieldValue(x.l.xPais); }},
    {"13", "fone", tcStr, 6, 14, 0, "Telefone",
     [](const Local &x) { return FieldValue(rtl::SomenteDigitos(x.l.fone)); }},
    {"14", "email", tcStr, 1, 60, 0, "Endereço de Email", [](const Local &x) { return FieldValue(x.l.Email); }},
    {"15", "IE", tcStr, 0, 14, 1, "Inscrição Estadual", [](const Local &) { return FieldValue("ISENTO"); }, Isento},
    {"15", "IE", tcStr, 2, 14, 0, "Inscrição Estadual",
     [](const Local &x) { return FieldValue(rtl::SomenteDigitos(x.l.IE)); }, [](const Local &x) { return !Isento(x); }},
};

// `PaisNormalizacao`: the country the municipality is normalised with;
// without one it is written as the model holds it.
void GerarLocal(WriterContext &Ctx, const TLocal &Lugar, std::string_view Grupo, const char *Letra,
                std::optional<int> PaisNormalizacao) {
    // The street decides whether the place exists: with a blank xLgr the whole group is left out,
    // even if other fields are filled.
    if (rtl::TrimControls(Lugar.xLgr).empty())
        return;
    TGerador &g = Ctx.Gerador;
    const std::string letra(Letra);
    // The letter completes every ID of the group: with "F" the group is F01, the document number
    // F02 or F02a, and the row "02b" becomes F02b; with "G" the same rows give G01, G02 and G02b.
    g.wGrupo(Grupo, letra + "01");
    g.wCampoCNPJCPF(letra + "02", letra + "02a", Lugar.CNPJCPF, true, false);
    // The optional distinguishes "do not normalise" from a country code of any value, so zero
    // still goes through the normalisation.
    const MunicipioNormalizado m =
        PaisNormalizacao ? NormalizarEnderecoMunicipio(Ctx, *PaisNormalizacao, Lugar.cMun, Lugar.xMun, Lugar.UF)
                         : MunicipioNormalizado{Lugar.cMun, Lugar.xMun, Lugar.UF};
    // The temporary Local refers to Lugar and lives until the call ends, so the rows must not keep
    // it.
    WriteRows(Ctx, Local{Ctx, Lugar, m}, LocalDepoisDoCNPJ, letra);
    g.wGrupo("/" + std::string(Grupo));
}

} // namespace

// Works in two steps: the country picks either the given values or the fixed foreign ones, then a
// missing code or name is looked up if the options ask for it. It returns a new value and leaves
// the model as it was. With country 1058, UF "SP", code 3550308 and an empty name, the name is
// looked up from the code; with country 249 the result is 9999999, "EXTERIOR", "EX" whatever was
// passed.
MunicipioNormalizado NormalizarEnderecoMunicipio(WriterContext &Ctx, int cPais, int cMun, std::string_view xMun,
                                                 std::string_view UF) {
    MunicipioNormalizado m;
    if (cPais == 1058) {
        m = {cMun, std::string(xMun), std::string(UF)};
    } else {
        // Taken for every country code other than 1058, zero included; the given code, name and UF
        // are all dropped.
        m = {9999999, "EXTERIOR", "EX"};
    }
    if (Ctx.Opcoes.NormatizarMunicipios) {
        const std::string &pasta = Ctx.Opcoes.PathArquivoMunicipios;
        // At most one lookup runs. Code 0 is searched by name and UF; otherwise an empty name is
        // searched by code. The foreign triple has both code and name, so it reaches neither. The
        // tests for "EXTERIOR" and 9999999 keep those markers from being looked up when they
        // arrive with country 1058.
        if (m.cMun == 0 && m.xMun != "EXTERIOR")
            m.cMun = Ctx.Municipios.CodigoMunicipioDoNome(m.xMun, m.UF, pasta);
        else if (m.cMun != 0 && m.xMun.empty() && m.cMun != 9999999)
            m.xMun = Ctx.Municipios.NomeMunicipioDoCodigo(m.UF, m.cMun, pasta);
    }
    return m;
}

// The order of the calls is the order of the elements in the XML, and every group opened is closed
// with its name after a slash. The address group must close before the second table runs, or IE
// and the fields after it would land inside enderEmit.
void GerarEmit(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    const TEmit &emit = Ctx.NFe.Emit;
    g.wGrupo("emit", "C01");
    g.wCampoCNPJCPF("C02", "C02a", emit.CNPJCPF, true, true);
    WriteRows(Ctx, Ctx, Emit);

    const TenderEmit &e = emit.EnderEmit;
    g.wGrupo("enderEmit", "C05");
    // Passing 1058 means an issuer's municipality is never replaced by the foreign values,
    // whatever country its address holds.
    WriteRows(Ctx, Endereco{Ctx, e, NormalizarEnderecoMunicipio(Ctx, 1058, e.cMun, e.xMun, e.UF)}, EnderEmit);
    g.wGrupo("/enderEmit");

    WriteRows(Ctx, Ctx, EmitDepoisDoEndereco);
    // These alerts add to the row's output and do not alter it. They are skipped for procEmi
    // peAvulsaFisco. The registration is checked against the state of Ide.cUF, for example 35
    // giving "SP", not against the UF of the address.
    if (Ctx.Opcoes.ValidarInscricoes() && Ctx.NFe.Ide.procEmi != peAvulsaFisco) {
        if (emit.IE.empty())
            g.wAlerta("C17", "IE", "Inscrição Estadual", "Nenhum valor informado");
        else if (!IEValida(emit.IE, SiglaDoCodigoUF(Ctx.NFe.Ide.cUF)))
            g.wAlerta("C17", "IE", "Inscrição Estadual", ConteudoInvalido);
    }
    g.wGrupo("/emit");
}

void GerarAvulsa(WriterContext &Ctx) {
    // The CNPJ alone decides whether the group exists; a blank one drops the group and all its
    // other fields.
    if (rtl::TrimControls(Ctx.NFe.Avulsa.CNPJ).empty())
        return;
    Ctx.Gerador.wGrupo("avulsa", "D01");
    WriteRows(Ctx, Ctx, Avulsa);
    Ctx.Gerador.wGrupo("/avulsa");
}

void GerarDest(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    // Not const, because for older layouts indIEDest is overwritten further down.
    TDest &dest = Ctx.NFe.Dest;
    const TenderDest &e = dest.EnderDest;
    // Model 55 makes the receiver's document number required and forces the address group; other
    // models may leave the address out.
    const bool nfe = Ctx.Modelo() == 55;
    g.wGrupo("dest", "E01");

    // From layout 300 on, a foreign ID or a foreign country selects idEstrangeiro in place of CNPJ
    // or CPF. With country 249 and no ID the element is still requested, as its minimum size is 0
    // and its occurrence 1. Country 0 counts as not stated here, so without an ID it leads to CNPJ
    // or CPF.
    if (Ctx.Since(300) && (!dest.idEstrangeiro.empty() || (e.cPais != 0 && e.cPais != 1058)))
        g.wCampo(tcStr, "E03a", "idEstrangeiro", 0, 20, 1, FieldValue(dest.idEstrangeiro),
                 "Documento de Identificação do Estrangeiro");
    else
        g.wCampoCNPJCPF("E02", "E03", dest.CNPJCPF, nfe, true);

    WriteRows(Ctx, Ctx, DestNome);

    // The UF the registration is checked against: the address's as written,
    // or the model's when no address is written.
    std::string uf = e.UF;
    // In model 55 the group is written even with a blank street, so its required rows can report
    // what is lacking. In other models a blank street omits it.
    if (nfe || !rtl::TrimControls(e.xLgr).empty()) {
        g.wGrupo("enderDest", "E05");
        const MunicipioNormalizado m = NormalizarEnderecoMunicipio(Ctx, e.cPais, e.cMun, e.xMun, e.UF);
        WriteRows(Ctx, Endereco{Ctx, e, m}, EnderDest);
        g.wGrupo("/enderDest");
        // The check must use the UF that was written, which is "EX" for a foreign address and may
        // differ from the model's.
        uf = m.UF;
    }

    WriteRows(Ctx, Ctx, DestDepoisDoEndereco);
    // Before layout 310 the indicator is not written, so a value left in the model must not
    // suppress the IE below. The change stays in the model after the call.
    if (!Ctx.Since(310))
        dest.indIEDest = inContribuinte;

    // An exempt indicator drops the IE altogether. Otherwise an empty IE is passed on just before
    // layout 300, as an empty field; from 300 on it is left out. Hence the first branch inside is
    // reached by the older layouts alone.
    if (dest.indIEDest != inIsento && (!dest.IE.empty() || !Ctx.Since(300))) {
        if (dest.IE.empty()) {
            g.wCampo(tcStr, "E17", "IE", 0, 14, 1, FieldValue(""), "Inscrição Estadual");
        } else if (Trimmed(dest.IE) == "ISENTO") {
            // The literal is passed as it is, since keeping digits alone would empty it.
            g.wCampo(tcStr, "E17", "IE", 0, 14, 1, FieldValue("ISENTO"), "Inscrição Estadual");
        } else if (!(Ctx.Modelo() == 65 && Trimmed(dest.IE).empty())) {
            // Reached by a numeric registration and, outside model 65, by one made of blanks,
            // which yields an empty value. In model 65 a blank one writes nothing.
            g.wCampo(tcStr, "E17", "IE", 0, 14, 1, FieldValue(rtl::SomenteDigitos(dest.IE)), "Inscrição Estadual");
        }
        // The check sees the registration as the model holds it, not the digits that were written.
        if (Ctx.Opcoes.ValidarInscricoes() && !dest.IE.empty() && Trimmed(dest.IE) != "ISENTO" &&
            !IEValida(dest.IE, uf))
            g.wAlerta("E17", "IE", "Inscrição Estadual", ConteudoInvalido);
    }

    WriteRows(Ctx, Ctx, DestDepoisDaIE);
    g.wGrupo("/dest");
}

void GerarRetirada(WriterContext &Ctx) {
    // The pick-up place is normalised with the issuer's country.
    GerarLocal(Ctx, Ctx.NFe.Retirada, "retirada", "F", Ctx.NFe.Emit.EnderEmit.cPais);
}

void GerarEntrega(WriterContext &Ctx) {
    // Without a country the place keeps its own code, name and UF, and no lookup runs even when
    // NormatizarMunicipios is set.
    GerarLocal(Ctx, Ctx.NFe.Entrega, "entrega", "G", std::nullopt);
}

void GerarAutXML(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    const TautXMLCollection &lista = Ctx.NFe.autXML;
    // One group per entry, in list order; an empty list writes nothing.
    for (int i = 0; i < lista.Count(); ++i) {
        g.wGrupo("autXML", "G50");
        g.wCampoCNPJCPF("G51", "G52", lista[i].CNPJCPF, true, true);
        g.wGrupo("/autXML");
    }
    // The count is compared with the limit of 10 after the loop, so entries beyond it are written
    // and reported, not cut off.
    AlertOccurrences(Ctx, "G50", "autXML", static_cast<std::size_t>(lista.Count()), 10, "");
}

} // namespace nfe
