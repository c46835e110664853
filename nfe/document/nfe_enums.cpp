/*
 * Maps enumerations of the NF-e layer to wire codes, schema and service names, version numbers and
 * printed descriptions, and turns numeric vehicle codes into text. Nearly all of it is lookup in
 * constant tables: writers search by enumerator, readers by code, and a reader's unlisted code
 * yields the first row's value. Some enumerations have a second table with printed texts or
 * numbers, which has to be extended together with the first. Vehicle fields go through NumberText,
 * which still produces text for a number no table lists. The one call with an effect outside is
 * RegistrarConversorEventoNFe, which hands the event reader to a registry.
 */
#include "nfe/document/nfe_enums.h"

#include <charconv>

#include "nfe/document/conversion.h"

namespace nfe {

namespace {

// A row is {code, value}. The code is text unless C says otherwise; further down it is also a
// double, an int or a schema, so that one lookup serves them all.
template <class E, class C = std::string_view> using Row = TCodigoEnumerado<E, C>;

// Accepts text-coded tables only, because Row<E> fixes C to its default; tables with numeric or
// schema codes call EnumeradoParaCodigo directly. Both arguments must agree on E, so another
// enumeration's table does not compile, but a description table of the same enumeration does.
template <class E, std::size_t N> std::string Write(E valor, const Row<E> (&tabela)[N]) {
    return std::string(EnumeradoParaCodigo(valor, tabela));
}

constexpr Row<TnfxFinalidadeNFe> FinalidadeNFe[] = {
    {"1", fnNormal},
    {"2", fnComplementar},
    {"3", fnAjuste},
    {"4", fnDevolucao},
};

constexpr Row<TnfxModeloDF> ModeloDF[] = {{"55", moNFe}, {"65", moNFCe}};

// The text keeps two decimals. Formatting the number instead could turn "3.10" into "3.1".
constexpr Row<TnfxVersaoDF> VersaoDF[] = {
    {"2.00", ve200},
    {"3.00", ve300},
    {"3.10", ve310},
    {"4.00", ve400},
};

// Used from version to number only. The way back, NumeroParaVersaoDF, compares against thresholds
// instead of searching here, so a new version needs a change in both places.
constexpr Row<TnfxVersaoDF, double> VersaoDFNumero[] = {
    {2.00, ve200},
    {3.00, ve300},
    {3.10, ve310},
    {4.00, ve400},
};

constexpr Row<TnfxVersaoQrCode> VersaoQrCode[] = {
    {"0", veqr000},
    {"1", veqr100},
    {"2", veqr200},
};

// The same versions with integer codes, for callers that need to compute or compare; keep its rows
// in step with the text table above.
constexpr Row<TnfxVersaoQrCode, int> VersaoQrCodeNumero[] = {
    {0, veqr000},
    {1, veqr100},
    {2, veqr200},
};

// Although "0" is the lowest code it stands last: the first row is what an unlisted code reads as,
// so sorting the rows would change that from toVendaConcessionaria to toOutros.
constexpr Row<TnfxTipoOperacao> TipoOperacao[] = {
    {"1", toVendaConcessionaria},
    {"2", toFaturamentoDireto},
    {"3", toVendaDireta},
    {"0", toOutros},
};

// The code is part of the printed text, so a changed code has to be changed here too.
constexpr Row<TnfxTipoOperacao> TipoOperacaoDescricao[] = {
    {"1-VENDA CONCESSIONÁRIA", toVendaConcessionaria},
    {"2-FAT. DIRETO CONS. FINAL", toFaturamentoDireto},
    {"3-VENDA DIRETA", toVendaDireta},
    {"0-OUTROS", toOutros},
};

constexpr Row<TnfxCondicaoVeiculo> CondicaoVeiculo[] = {
    {"1", cvAcabado},
    {"2", cvInacabado},
    {"3", cvSemiAcabado},
};

constexpr Row<TnfxCondicaoVeiculo> CondicaoVeiculoDescricao[] = {
    {"1-ACABADO", cvAcabado},
    {"2-INACABADO", cvInacabado},
    {"3-SEMI-ACABADO", cvSemiAcabado},
};

constexpr Row<TnfxTipoArma> TipoArma[] = {{"0", taUsoPermitido}, {"1", taUsoRestrito}};

constexpr Row<TnfxTipoArma> TipoArmaDescricao[] = {
    {"0-USO PERMITIDO", taUsoPermitido},
    {"1-USO RESTRITO", taUsoRestrito},
};

// An empty text is a listed code and reads as ieNenhum; an unlisted one such as "X" reads as
// ieRelevante, the first row.
constexpr Row<TnfxIndEscala> IndEscala[] = {
    {"S", ieRelevante},
    {"N", ieNaoRelevante},
    {"", ieNenhum},
};

// Codes jump from "4" to "9", so mfSemFrete has to be looked up and not derived from its position.
constexpr Row<TnfxModalidadeFrete> ModalidadeFrete[] = {
    {"0", mfContaEmitente},    {"1", mfContaDestinatario},   {"2", mfContaTerceiros},
    {"3", mfProprioRemetente}, {"4", mfProprioDestinatario}, {"9", mfSemFrete},
};

// Differs from the table below in the first two rows only: code 0 prints "EMITENTE" here and
// "REMETENTE" there, code 1 "DEST/REM" here and "DESTINATARIO" there. A change to the other four
// rows belongs in both.
constexpr Row<TnfxModalidadeFrete> ModalidadeFreteDescricaoAntes400[] = {
    {"0 - EMITENTE", mfContaEmitente},        {"1 - DEST/REM", mfContaDestinatario},
    {"2 - TERCEIROS", mfContaTerceiros},      {"3 - PROP/REMT", mfProprioRemetente},
    {"4 - PROP/DEST", mfProprioDestinatario}, {"9 - SEM FRETE", mfSemFrete},
};

constexpr Row<TnfxModalidadeFrete> ModalidadeFreteDescricao400[] = {
    {"0 - REMETENTE", mfContaEmitente},       {"1 - DESTINATARIO", mfContaDestinatario},
    {"2 - TERCEIROS", mfContaTerceiros},      {"3 - PROP/REMT", mfProprioRemetente},
    {"4 - PROP/DEST", mfProprioDestinatario}, {"9 - SEM FRETE", mfSemFrete},
};

constexpr Row<TAutorizacao> Autorizacao[] = {{"0", taNaoPermite}, {"1", taPermite}};

// The empty row leads, so an unlisted code is taken as iiSemOperacao and not as a statement about
// an intermediary.
constexpr Row<TindIntermed> IndIntermed[] = {
    {"", iiSemOperacao},
    {"0", iiOperacaoSemIntermediador},
    {"1", iiOperacaoComIntermediador},
};

// Names are spelled with the case shown, which is not uniform ("Nfe" but "cancNFe"), so they
// cannot be built from the enumerator names by one rule.
constexpr Row<TSchemaNFe> SchemaNFeNome[] = {
    {"Erro", schErro},
    {"Nfe", schNfe},
    {"cancNFe", schcancNFe},
    {"InutNFe", schInutNFe},
    {"EnvCCe", schEnvCCe},
    {"EnvEventoCancNFe", schEnvEventoCancNFe},
    {"EnvConfRecebto", schEnvConfRecebto},
    {"EnvEPEC", schEnvEPEC},
    {"consReciNFe", schconsReciNFe},
    {"consSitNFe", schconsSitNFe},
    {"consStatServ", schconsStatServ},
    {"consCad", schconsCad},
    {"envEvento", schenvEvento},
    {"consNFeDest", schconsNFeDest},
    {"downloadNFe", schdownloadNFe},
    {"retEnviNFe", schretEnviNFe},
    {"admCscNFCe", schadmCscNFCe},
    {"distDFeInt", schdistDFeInt},
    {"eventoEPEC", scheventoEPEC},
    {"CancSubst", schCancSubst},
    {"PedProrrog1", schPedProrrog1},
    {"PedProrrog2", schPedProrrog2},
    {"CanPedProrrog1", schCanPedProrrog1},
    {"CanPedProrrog2", schCanPedProrrog2},
    {"ManifDestConfirmacao", schManifDestConfirmacao},
    {"ManifDestCiencia", schManifDestCiencia},
    {"ManifDestDesconhecimento", schManifDestDesconhecimento},
    {"ManifDestOperNaoRealizada", schManifDestOperNaoRealizada},
    {"CompEntrega", schCompEntrega},
    {"CancCompEntrega", schCancCompEntrega},
    {"AtorInteressadoNFe", schAtorInteressadoNFe},
};

// Each code is "e" followed by an event code that TpEventoNFe also lists: "e110140" here, "110140"
// there. Schemas that describe no single event, such as schconsStatServ, have no row. A new event
// with its own schema needs a row in both tables.
constexpr Row<TSchemaNFe> SchemaEvento[] = {
    {"e110110", schEnvCCe},
    {"e110111", schcancNFe},
    {"e110112", schCancSubst},
    {"e110140", schEnvEPEC},
    {"e111500", schPedProrrog1},
    {"e111501", schPedProrrog2},
    {"e111502", schCanPedProrrog1},
    {"e111503", schCanPedProrrog2},
    {"e210200", schManifDestConfirmacao},
    {"e210210", schManifDestCiencia},
    {"e210220", schManifDestDesconhecimento},
    {"e210240", schManifDestOperNaoRealizada},
    {"e110130", schCompEntrega},
    {"e110131", schCancCompEntrega},
    {"e110150", schAtorInteressadoNFe},
};

// Each layout stands once, so writing is unambiguous. "RecepcaoEvento" serves three layouts, so
// reading it can give back just one of them: a layout written and read again need not be the same.
constexpr Row<TLayOut> LayOutServico[] = {
    {"NfeRecepcao", LayNfeRecepcao},
    {"NfeRetRecepcao", LayNfeRetRecepcao},
    {"NfeCancelamento", LayNfeCancelamento},
    {"NfeInutilizacao", LayNfeInutilizacao},
    {"NfeConsultaProtocolo", LayNfeConsulta},
    {"NfeStatusServico", LayNfeStatusServico},
    {"NfeConsultaCadastro", LayNfeCadastro},
    {"RecepcaoEvento", LayNFeCCe},
    {"RecepcaoEvento", LayNFeEvento},
    {"RecepcaoEvento", LayNFeEventoAN},
    {"NfeConsultaDest", LayNFeConsNFeDest},
    {"NfeDownloadNF", LayNFeDownloadNFe},
    {"NfeAutorizacao", LayNfeAutorizacao},
    {"NfeRetAutorizacao", LayNfeRetAutorizacao},
    {"AdministrarCSCNFCe", LayAdministrarCSCNFCe},
    {"NFeDistribuicaoDFe", LayDistDFeInt},
    {"EventoEPEC", LayNFCeEPEC},
};

// The schema takes the place of the code and the layout that of the value, so the search runs from
// layout to schema. Several layouts share a schema (schNfe has two, schenvEvento three), which
// rules out the opposite direction. The layouts are those of LayOutServico; a new one goes into
// both tables.
constexpr Row<TLayOut, TSchemaNFe> LayOutSchema[] = {
    {schNfe, LayNfeRecepcao},
    {schconsReciNFe, LayNfeRetRecepcao},
    {schcancNFe, LayNfeCancelamento},
    {schInutNFe, LayNfeInutilizacao},
    {schconsSitNFe, LayNfeConsulta},
    {schconsStatServ, LayNfeStatusServico},
    {schconsCad, LayNfeCadastro},
    {schenvEvento, LayNFeCCe},
    {schenvEvento, LayNFeEvento},
    {schenvEvento, LayNFeEventoAN},
    {schconsNFeDest, LayNFeConsNFeDest},
    {schdownloadNFe, LayNFeDownloadNFe},
    {schNfe, LayNfeAutorizacao},
    {schretEnviNFe, LayNfeRetAutorizacao},
    {schadmCscNFCe, LayAdministrarCSCNFCe},
    {schdistDFeInt, LayDistDFeInt},
    {scheventoEPEC, LayNFCeEPEC},
};

// teNaoMapeado must stay first, since it is what an event code without a row reads as. With
// another row on top, an unknown event would pass for a real one. The order of the rest is free,
// as each code stands once.
constexpr Row<TnfxTpEvento> TpEventoNFe[] = {
    {"-99999", teNaoMapeado},
    {"110110", teCCe},
    {"110111", teCancelamento},
    {"110112", teCancSubst},
    {"110140", teEPECNFe},
    {"111500", tePedProrrog1},
    {"111501", tePedProrrog2},
    {"111502", teCanPedProrrog1},
    {"111503", teCanPedProrrog2},
    {"210200", teManifDestConfirmacao},
    {"210210", teManifDestCiencia},
    {"210220", teManifDestDesconhecimento},
    {"210240", teManifDestOperNaoRealizada},
    {"610130", teComprEntregaCTe},
    {"610601", teCTeCancelado},
    {"610600", teRegistroCTe},
    {"610614", teMDFeAutorizadoComCTe},
    {"790700", teAverbacaoExportacao},
    {"990900", teVistoriaSuframa},
    {"990910", teConfInternalizacao},
    {"110180", teComprEntrega},
    {"610554", teRegPasAutMDFeComCte},
    {"610510", teRegPasNfeProMDFe},
    {"610615", teCancelamentoMDFeAutComCTe},
    {"610610", teMDFeAutorizado},
    {"110130", teComprEntregaNFe},
    {"110131", teCancComprEntregaNFe},
    {"110150", teAtorInteressadoNFe},
    {"610131", teCancComprEntregaCTe},
};

// Here the value is a plain int and the code column holds the printed text, so the lookup by value
// gives the description. The numbers have a gap between 4 and 9.
constexpr Row<int> VeiculoRestricao[] = {
    {"0-NÃO HÁ", 0},
    {"1-ALIENAÇÃO FIDUCIÁRIA", 1},
    {"2-RESERVA DE DOMICÍLIO", 2},
    {"3-RESERVA DE DOMÍNIO", 3},
    {"4-PENHOR DE VEÍCULOS", 4},
    {"9-OUTRAS", 9},
};

constexpr Row<int> VeiculoCor[] = {
    {"01-AMARELO", 1}, {"02-AZUL", 2},    {"03-BEGE", 3},      {"04-BRANCA", 4},    {"05-CINZA", 5},  {"06-DOURADA", 6},
    {"07-GRENÁ", 7},   {"08-LARANJA", 8}, {"09-MARROM", 9},    {"10-PRATA", 10},    {"11-PRETA", 11}, {"12-ROSA", 12},
    {"13-ROXA", 13},   {"14-VERDE", 14},  {"15-VERMELHA", 15}, {"16-FANTASIA", 16},
};

constexpr Row<int> VeiculoEspecie[] = {
    {"01-PASSAGEIRO", 1}, {"02-CARGA", 2},    {"03-MISTO", 3},   {"04-CORRIDA", 4},
    {"05-TRAÇÃO", 5},     {"06-ESPECIAL", 6}, {"07-COLEÇÃO", 7},
};

constexpr Row<int> VeiculoTipo[] = {
    {"01-BICICLETA", 1},
    {"02-CICLOMOTOR", 2},
    {"03-MOTONETA", 3},
    {"04-MOTOCICLETA", 4},
    {"05-TRICICLO", 5},
    {"06-AUTOMÓVEL", 6},
    {"07-MICROONIBUS", 7},
    {"08-ONIBUS", 8},
    {"09-BONDE", 9},
    {"10-REBOQUE", 10},
    {"11-SEMI-REBOQUE", 11},
    {"12-CHARRETE", 12},
    {"13-CAMIONETA", 13},
    {"14-CAMINHÃO", 14},
    {"15-CARROÇA", 15},
    {"16-CARRO DE MÃO", 16},
    {"17-CAMINHÃO TRATOR", 17},
    {"18-TRATOR DE RODAS", 18},
    {"19-TRATOR DE ESTEIRAS", 19},
    {"20-TRATOR MISTO", 20},
    {"21-QUADRICICLO", 21},
    {"22-CHASSI/PLATAFORMA", 22},
    {"23-CAMINHONETE", 23},
    {"24-SIDE-CAR", 24},
    {"25-UTILITÁRIO", 25},
    {"26-MOTOR-CASA", 26},
};

// Keys are the numbers, while the printed texts carry two digits: key 1 prints "01-ÁLCOOL".
// Accented letters take two bytes in UTF-8, so the byte length of such a text is more than its
// width in characters.
constexpr Row<int> VeiculoCombustivel[] = {
    {"01-ÁLCOOL", 1},
    {"02-GASOLINA", 2},
    {"03-DIESEL", 3},
    {"04-GASOGÊNIO", 4},
    {"05-GÁS METANO", 5},
    {"06-ELETRICO/F INTERNA", 6},
    {"07-ELETRICO/F EXTERNA", 7},
    {"08-GASOLINA/GNC", 8},
    {"09-ÁLCOOL/GNC", 9},
    {"10-DIESEL / GNC", 10},
    {"11-VIDE CAMPO OBSERVAÇÃO", 11},
    {"12-ÁLCOOL/GNV", 12},
    {"13-GASOLINA/GNV", 13},
    {"14-DIESEL/GNV", 14},
    {"15-GÁS NATURAL VEICULAR", 15},
    {"16-ÁLCOOL/GASOLINA", 16},
    {"17-GASOLINA/ÁLCOOL/GNV", 17},
    {"18-GASOLINA/ELÉTRICO", 18},
};

constexpr std::string_view NaoDefinido = "NÃO DEFINIDO";
// Appended for colour, VIN and species; restriction, vehicle type and fuel take the other form.
constexpr std::string_view NaoDefinida = "NÃO DEFINIDA";

// The text of a listed number, or `otherwise` followed by the suffix.
template <std::size_t N>
std::string NumberText(int numero, const Row<int> (&tabela)[N], std::string_view otherwise, std::string_view sufixo) {
    const std::string_view texto = EnumeradoParaCodigo(numero, tabela);
    // Relies on an unlisted number giving an empty text, so a row with an empty description would
    // count as unlisted.
    if (!texto.empty())
        return std::string(texto);
    // Joined without a separator: restriction 5 gives "5NÃO DEFINIDO".
    return std::string(otherwise) + std::string(sufixo);
}

// A field that the schema types as a number but which arrives as text; a
// text that is no whole number counts as 0, which no table lists, so a
// supplier's malformed value still prints instead of failing the DANFE.
int TextAsNumber(std::string_view text) {
    int value = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars takes a leading "-" but no "+", so one "+" is stepped over. A lone "+" leaves
    // nothing to parse and ends as 0.
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // Checking `end` as well as the error refuses partly numeric text: "4A" parses as 4 but stops
    // early, so it gives 0. Leading blanks, empty text and numbers too large for int fail with an
    // error and give 0 too.
    if (error != std::errc() || end != last)
        return 0;
    return value;
}

} // namespace

std::string FinalidadeNFeToStr(TnfxFinalidadeNFe t) {
    return Write(t, FinalidadeNFe);
}
TnfxFinalidadeNFe StrToFinalidadeNFe(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, FinalidadeNFe);
}

std::string ModeloDFToStr(TnfxModeloDF t) {
    return Write(t, ModeloDF);
}
TnfxModeloDF StrToModeloDF(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ModeloDF);
}
// Every value other than moNFCe gives "NFe".
std::string ModeloDFParaPrefixo(TnfxModeloDF t) {
    return t == moNFCe ? "NFCe" : "NFe";
}

std::string VersaoDFToStr(TnfxVersaoDF t) {
    return Write(t, VersaoDF);
}
double VersaoDFParaNumero(TnfxVersaoDF t) {
    return EnumeradoParaCodigo(t, VersaoDFNumero);
}
// Picks the range the number falls in, so `ok` is true for any input: 1.00 gives ve200, 3.05 gives
// ve300 and 5.00 gives ve400. The tests must stay in ascending order, because each relies on the
// earlier ones having failed.
TnfxVersaoDF NumeroParaVersaoDF(bool &ok, double numero) {
    ok = true;
    if (numero < 3.00)
        return ve200;
    // The literal 3.10 is the same double as in VersaoDFNumero, so a number from
    // VersaoDFParaNumero maps back to ve310. A number even slightly below it, such as 3.10 held in
    // a float first, gives ve300.
    if (numero < 3.10)
        return ve300;
    if (numero < 4.00)
        return ve310;
    return ve400;
}

std::string VersaoQrCodeToStr(TnfxVersaoQrCode t) {
    return Write(t, VersaoQrCode);
}
int VersaoQrCodeParaNumero(TnfxVersaoQrCode t) {
    return EnumeradoParaCodigo(t, VersaoQrCodeNumero);
}

std::string TipoOperacaoToStr(TnfxTipoOperacao t) {
    return Write(t, TipoOperacao);
}
TnfxTipoOperacao StrToTipoOperacao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoOperacao);
}
std::string TipoOperacaoToDescricao(TnfxTipoOperacao t) {
    return Write(t, TipoOperacaoDescricao);
}

std::string CondicaoVeiculoToStr(TnfxCondicaoVeiculo t) {
    return Write(t, CondicaoVeiculo);
}
TnfxCondicaoVeiculo StrToCondicaoVeiculo(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CondicaoVeiculo);
}
std::string CondicaoVeiculoToDescricao(TnfxCondicaoVeiculo t) {
    return Write(t, CondicaoVeiculoDescricao);
}

std::string TipoArmaToStr(TnfxTipoArma t) {
    return Write(t, TipoArma);
}
TnfxTipoArma StrToTipoArma(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoArma);
}
std::string TipoArmaToDescricao(TnfxTipoArma t) {
    return Write(t, TipoArmaDescricao);
}

std::string IndEscalaToStr(TnfxIndEscala t) {
    return Write(t, IndEscala);
}
TnfxIndEscala StrToIndEscala(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndEscala);
}

std::string ModalidadeFreteToStr(TnfxModalidadeFrete t) {
    return Write(t, ModalidadeFrete);
}
TnfxModalidadeFrete StrToModalidadeFrete(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ModalidadeFrete);
}
// The comparison needs the versions declared in ascending order; one later than ve400 would take
// the 4.00 texts without a change here.
std::string ModalidadeFreteToDescricao(TnfxModalidadeFrete t, TnfxVersaoDF versao) {
    return versao < ve400 ? Write(t, ModalidadeFreteDescricaoAntes400) : Write(t, ModalidadeFreteDescricao400);
}

std::string AutorizacaoToStr(TAutorizacao t) {
    return Write(t, Autorizacao);
}
TAutorizacao StrToAutorizacao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, Autorizacao);
}

std::string IndIntermedToStr(TindIntermed t) {
    return Write(t, IndIntermed);
}
TindIntermed StrToIndIntermed(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndIntermed);
}

std::string SchemaNFeParaNome(TSchemaNFe t) {
    return Write(t, SchemaNFeNome);
}
std::string SchemaEventoToStr(TSchemaNFe t) {
    return Write(t, SchemaEvento);
}

std::string LayOutParaNomeServico(TLayOut t) {
    return Write(t, LayOutServico);
}
// `ok` tells that the name is listed, not that the layout is the one meant: for "RecepcaoEvento"
// the caller has to know from elsewhere which event layout applies.
TLayOut NomeServicoParaLayOut(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, LayOutServico);
}
TSchemaNFe LayOutParaSchema(TLayOut t) {
    return EnumeradoParaCodigo(t, LayOutSchema);
}

// The signature, ok flag first and then the text, is also what the registration below passes on,
// so changing it affects both uses.
TnfxTpEvento StrToTpEventoNFe(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TpEventoNFe);
}

// Until this has run, the registry has not received the NF-e event codes from here. The result is
// a constant true and says nothing about the outcome.
bool RegistrarConversorEventoNFe() {
    RegistrarConversorEventoDFe(StrToTpEventoNFe, "NFe");
    return true;
}

// NumberText gets a view of the temporary from std::to_string, which lives until the return
// expression is done; the result is a string of its own.
std::string VeiculoRestricaoToDescricao(int tpRest) {
    return NumberText(tpRest, VeiculoRestricao, std::to_string(tpRest), NaoDefinido);
}

// The number is used for the search only, so "4" and "04" both give "04-BRANCA". When nothing
// matches, the text is echoed as it came: "99" gives "99NÃO DEFINIDA", and an empty text gives the
// suffix alone.
std::string VeiculoCorDENATRANToDescricao(std::string_view cCorDENATRAN) {
    return NumberText(TextAsNumber(cCorDENATRAN), VeiculoCor, cCorDENATRAN, NaoDefinida);
}

// Matches exactly one capital letter; "r" or an empty text counts as undefined. Unlike the numeric
// fields, the value received is not repeated in the result.
std::string VeiculoVINToDescricao(std::string_view VIN) {
    if (VIN == "R")
        return "R-REMARCADO";
    if (VIN == "N")
        return "N-NORMAL";
    return std::string(NaoDefinida);
}

std::string VeiculoEspecieToDescricao(int espVeic) {
    return NumberText(espVeic, VeiculoEspecie, std::to_string(espVeic), NaoDefinida);
}

std::string VeiculoTipoToDescricao(int tpVeic) {
    return NumberText(tpVeic, VeiculoTipo, std::to_string(tpVeic), NaoDefinido);
}

// Works like the colour: "16" gives "16-ÁLCOOL/GASOLINA", and "4A" counts as 0, finds no row and
// prints "4ANÃO DEFINIDO".
std::string VeiculoCombustivelToDescricao(std::string_view tpComb) {
    return NumberText(TextAsNumber(tpComb), VeiculoCombustivel, tpComb, NaoDefinido);
}

} // namespace nfe
