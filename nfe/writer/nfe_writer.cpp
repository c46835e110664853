/*
 * Turns the document model into XML in one fixed pass: derive the access key, open the frame, let
 * the group writers append through a shared WriterContext, then add the QR-code group, the
 * signature and the protocol. Everything lands in FGerador, whose texts and alert list are cleared
 * at the start of a run, so one writer can serve several documents in turn. The version travels as
 * hundredths, 4.00 as 400, and the layout decisions compare that integer. The key comes first
 * because the Id attribute and the signature's reference are built from it.
 */
#include "nfe/writer/nfe_writer.h"

#include <cmath>
#include <cstdio>

#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/group_writers.h"
#include "nfe/writer/txt_layout.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

// Rounds instead of truncating, so that 3.10 gives 310 even when the floating-point product falls
// slightly short of it.
int VersionHundredths(double Versao) {
    return static_cast<int>(std::lround(Versao * 100));
}

// The two-digit remainder keeps its zeros: 400 gives "4.00" and 310 gives "3.10".
std::string VersionText(int Hundredths) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%d.%02d", Hundredths / 100, Hundredths % 100);
    return texto;
}

RateFormat RateFormatOf(int Hundredths) {
    return Hundredths >= 310 ? RateFormat{tcDe4, 1, 7} : RateFormat{tcDe2, 1, 5};
}

// A count equal to the limit passes. The alert stops nothing: the caller goes on writing, but the
// run then counts as failed because the alert list is no longer empty.
void AlertOccurrences(WriterContext &Ctx, std::string_view ID, std::string_view Tag, std::size_t Count,
                      std::size_t Limit, std::string_view Description) {
    if (Count > Limit)
        Ctx.Gerador.wAlerta(ID, Tag, Description,
                            "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(Limit));
}

void AlertBeforeLayout(WriterContext &Ctx, int Hundredths, std::string_view ID, std::string_view Tag,
                       std::string_view Description) {
    if (const char *alerta = OnlySince(Ctx, Hundredths))
        Ctx.Gerador.wAlerta(ID, Tag, Description, alerta);
}

namespace {

std::string Escapar(std::string_view Texto) {
    return rtl::ConverterEntidadesXML(Texto, true);
}

// The content goes in as it stands, so free text has to pass through Escapar first.
std::string Elemento(std::string_view Tag, std::string_view Conteudo) {
    const std::string tag(Tag);
    return "<" + tag + ">" + std::string(Conteudo) + "</" + tag + ">";
}

// A value of the protocol text as read: its entities decoded, trimmed.
std::string ValorDoProtocolo(std::string_view Protocolo, std::string_view Tag) {
    const std::string tag(Tag);
    return std::string(
        rtl::TrimXmlSpace(rtl::DecodificarEntidadesXML(rtl::TextoEntre(Protocolo, "<" + tag + ">", "</" + tag + ">"))));
}

bool DeveAssinar(TnfxTagAssinatura Quando, const TSignature &Assinatura) {
    const bool algum =
        !Assinatura.DigestValue.empty() || !Assinatura.SignatureValue.empty() || !Assinatura.X509Certificate.empty();
    const bool todos =
        !Assinatura.DigestValue.empty() && !Assinatura.SignatureValue.empty() && !Assinatura.X509Certificate.empty();
    switch (Quando) {
    case taSempre:
        return true;
    case taNunca:
        return false;
    case taSomenteSeAssinada:
        return todos;
    case taSomenteParaNaoAssinada:
        return !algum;
    }
    return false;
}

} // namespace

// Keeps only pointers to the document and the look-up, so both must outlive the writer's use of
// them.
TNFeW::TNFeW(TNFe &AOwner, writer::TGeradorOpcoes Opcoes, MunicipalityLookup &Municipios)
    : FNFe(&AOwner), FOpcoes(std::move(Opcoes)), FMunicipios(&Municipios) {
    FGerador.FIgnorarTagNivel = "|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|";
    FGerador.Opcoes.QuebraLinha = ";";
}

std::string TNFeW::ObterNomeArquivo() const {
    return rtl::SomenteDigitos(FNFe->infNFe.ID) + "-nfe.xml";
}

// Rebuilds the key from the model and overwrites any ID already there, so a change to the state,
// date, issuer, model, series, number, form of issue or numeric code gives the document a new ID.
// A CNPJ in Avulsa takes the place of the issuer's own.
void TNFeW::GerarChave() {
    TNFe &nfe = *FNFe;
    TIde &ide = nfe.Ide;
    const std::string documento = rtl::TrimControls(nfe.Avulsa.CNPJ).empty() ? nfe.Emit.CNPJCPF : nfe.Avulsa.CNPJ;
    std::int64_t tipoEmissao = 0;
    FieldValue(TipoEmissaoToStr(ide.tpEmis)).TryAsInteger(tipoEmissao);
    FChaveNFe = MontarChaveAcesso(ide.cUF, ide.dEmi, documento, ide.modelo, ide.serie, ide.nNF,
                                  static_cast<int>(tipoEmissao), ide.cNF);
    nfe.infNFe.ID = "NFe" + FChaveNFe;
    ide.cDV = DigitoFinalDaChaveAcesso(FChaveNFe);
    // Written back so that the next run starts from the same numeric code that this key carries.
    ide.cNF = CodigoNumericoDaChaveAcesso(FChaveNFe);
}

bool TNFeW::GerarXml() {
    TNFe &nfe = *FNFe;
    TGerador &g = FGerador;
    // The result of the run is read from this list, so alerts of an earlier document must not
    // remain in it.
    g.ListaDeAlertas.clear();
    const int versao = VersionHundredths(nfe.infNFe.Versao());
    FUsar_tcDe4 = versao >= 310;
    FVersao = VersionText(versao);
    GerarChave();

    // The TXT image is filled in the same pass from the version's templates;
    // a version without templates gives an empty TXT.
    if (FOpcoes.GerarTXTSimultaneamente)
        g.LayoutArquivoTXT = SharedTxtLayout(FVersao);
    else
        g.LayoutArquivoTXT.clear();
    g.ArquivoFormatoXML.clear();
    g.ArquivoFormatoTXT.clear();
    g.Opcoes.FNivelIdentacao = 0;

    const std::string versaoStr = nfe.infNFe.VersaoStr();
    const std::string xmlns = "xmlns=\"" + std::string(NamespaceNFe) + "\"";
    // Decided once, because the opening and the closing of nfeProc must agree.
    const bool protocolo = !nfe.procNFe.nProt.empty();
    if (protocolo)
        g.wGrupo("nfeProc " + versaoStr + " " + xmlns);
    g.wGrupo("NFe " + xmlns);
    g.wGrupo("infNFe " + versaoStr + " Id=\"" + nfe.infNFe.ID + "\"");

    WriterContext ctx{nfe, g, FOpcoes, *FMunicipios, versao, RateFormatOf(versao), -1, FIdCSRT, FCSRT};
    GerarIde(ctx);
    GerarEmit(ctx);
    GerarAvulsa(ctx);
    // An NFC-e to a consumer who is not identified has no recipient.
    const TDest &dest = nfe.Dest;
    // All four conditions must hold to leave the recipient out. A model 55 document with no
    // recipient data still goes to GerarDest.
    if (!(dest.CNPJCPF.empty() && dest.idEstrangeiro.empty() && dest.EnderDest.UF != "EX" && ctx.Modelo() == 65))
        GerarDest(ctx);
    GerarRetirada(ctx);
    GerarEntrega(ctx);
    GerarAutXML(ctx);
    GerarDet(ctx);
    GerarTotal(ctx);
    GerarTransp(ctx);
    GerarCobr(ctx);
    // From 4.00 on, payments are written for every model; from 3.00 up to that, only for models
    // other than 55. Version 310 with model 65 therefore writes them, while version 310 with model
    // 55 takes the other branch and raises an alert only if there are payments to lose.
    if ((versao >= 300 && ctx.Modelo() != 55) || versao >= 400)
        GerarPag(ctx);
    else if (!nfe.pag.Empty())
        // The layout has no place for this model's payments: they are left
        // out, and the caller learns that they were.
        g.wAlerta("YA01", "pag", "", ConteudoInvalido);
    if (versao >= 400)
        GerarInfIntermed(ctx);
    GerarInfAdic(ctx);
    GerarExporta(ctx);
    GerarCompra(ctx);
    GerarCana(ctx);
    if (versao >= 400)
        GerarInfRespTec(ctx);
    // infNFe closes here because the QR-code group and the signature are its siblings inside NFe,
    // not part of it.
    g.wGrupo("/infNFe");

    GerarSuplemento(versao);
    GerarAssinatura();
    g.wGrupo("/NFe");
    if (protocolo) {
        GerarProtocolo(versao);
        g.wGrupo("/nfeProc");
    }
    g.gtAjustarRegistros(nfe.infNFe.ID);
    return g.ListaDeAlertas.empty();
}

// The QR code decides for the whole group: without it, a filled urlChave is not written either.
void TNFeW::GerarSuplemento(int Versao) {
    const TinfNFeSupl &supl = FNFe->infNFeSupl;
    if (supl.qrCode.empty())
        return;
    TGerador &g = FGerador;
    g.wGrupo("infNFeSupl");
    // A QR code that is a plain address with its own "&" separators is kept
    // in a CDATA section; the "?p=" form needs none.
    const std::string qrCode =
        supl.qrCode.find("?p=") == std::string::npos ? "<![CDATA[" + supl.qrCode + "]]>" : supl.qrCode;
    g.wCampo(tcStr, "ZX02", "qrCode", 100, 600, 1, FieldValue(qrCode), "Texto com o QR-Code impresso no DANFE NFC-e.",
             false);
    if (Versao >= 400)
        g.wCampo(tcStr, "ZX03", "urlChave", 21, 85, 1, FieldValue(supl.urlChave),
                 "URL de consulta por chave de acesso a ser impressa no DANFE NFC-e", false);
    g.wGrupo("/infNFeSupl");
}

// Computes no signature: it writes out the values already held in the model, under a reference
// rebuilt from the current ID. It must therefore run after GerarChave.
void TNFeW::GerarAssinatura() {
    TSignature &assinatura = FNFe->signature;
    if (!DeveAssinar(FOpcoes.GerarTagAssinatura, assinatura))
        return;
    assinatura.URI = "#NFe" + rtl::SomenteDigitos(FNFe->infNFe.ID);
    assinatura.Gerador().Opcoes.IdentarXML = FGerador.Opcoes.IdentarXML;
    assinatura.GerarXML();
    FGerador.wTexto(assinatura.Gerador().ArquivoFormatoXML);
}

void TNFeW::GerarProtocolo(int Versao) {
    const TProcNFe &proc = FNFe->procNFe;
    // The protocol as read is kept unchanged (its Id and the authority's
    // signature with it) while it still says what the fields say.
    if (!proc.XML_prot.empty() && ValorDoProtocolo(proc.XML_prot, "chNFe") == proc.chNFe &&
        ValorDoProtocolo(proc.XML_prot, "nProt") == proc.nProt &&
        ValorDoProtocolo(proc.XML_prot, "cStat") == std::to_string(proc.cStat)) {
        FGerador.wTexto(proc.XML_prot);
        return;
    }

    std::string recebimento = DataHoraISO(proc.dhRecbto);
    // Layouts from 3.10 on carry the UTC offset after the time. It is taken from the state in the
    // document and the date of receipt, not from the machine's own zone.
    if (Versao >= 310)
        recebimento += DeslocamentoUTCDaUF(SiglaDoCodigoUF(FNFe->Ide.cUF), proc.dhRecbto);

    std::string texto = "<protNFe " + FNFe->infNFe.VersaoStr() + "><infProt>";
    texto += Elemento("tpAmb", TipoAmbienteToStr(proc.tpAmb));
    texto += Elemento("verAplic", Escapar(proc.verAplic));
    texto += Elemento("chNFe", Escapar(proc.chNFe));
    texto += Elemento("dhRecbto", recebimento);
    texto += Elemento("nProt", Escapar(proc.nProt));
    texto += Elemento("digVal", Escapar(proc.digVal));
    texto += Elemento("cStat", std::to_string(proc.cStat));
    texto += Elemento("xMotivo", Escapar(proc.xMotivo));
    // The two fields go out as a pair when either is set, so a text with code 0 still writes cMsg
    // as 0.
    if (proc.cMsg > 0 || !proc.xMsg.empty()) {
        texto += Elemento("cMsg", std::to_string(proc.cMsg));
        texto += Elemento("xMsg", Escapar(proc.xMsg));
    }
    texto += "</infProt></protNFe>";
    FGerador.wTexto(texto);
}

// Points the writer at this document and leaves it there after returning. The options copied here
// also stay in force for later runs, while GerarTagAssinatura is not among them and keeps the
// value the writer already had. The boolean result is dropped because the returned alerts say the
// same.
NFeWriterResult TNFeW::GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) {
    FNFe = &NFe;
    TGeradorOpcoes &tags = FGerador.Opcoes;
    // An empty pattern would turn every alert into an empty line.
    if (!Opcoes.FormatoAlerta.empty())
        tags.FormatoAlerta = Opcoes.FormatoAlerta;
    tags.RetirarAcentos = Opcoes.RetirarAcentos;
    tags.RetirarEspacos = Opcoes.RetirarEspacos;
    tags.IdentarXML = Opcoes.IdentarXML;
    FOpcoes.NormatizarMunicipios = Opcoes.NormatizarMunicipios;
    FOpcoes.PathArquivoMunicipios = Opcoes.PathArquivoMunicipios;
    FOpcoes.CamposFatObrigatorios = Opcoes.CamposFatObrigatorios;
    FOpcoes.ForcarGerarTagRejeicao938 = Opcoes.ForcarGerarTagRejeicao938;
    FOpcoes.GerarTXTSimultaneamente = Opcoes.GerarTXTSimultaneamente;
    FIdCSRT = Opcoes.IdCSRT;
    FCSRT = Opcoes.CSRT;
    GerarXml();
    return {FGerador.ArquivoFormatoXML, FGerador.ArquivoFormatoTXT, FGerador.ListaDeAlertas};
}

} // namespace nfe
