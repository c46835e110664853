// The batch's INI input: sections EVENTO001, EVENTO002 ... one event each,
// with the EPEC destination in DEST and the interested parties in autXML01,
// autXML02 ...
#include <string>

#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/message_support.h"
#include "platform/rtl/ini_input.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

rtl::TStringList Linhas(std::string_view texto) {
    rtl::TStringList linhas;
    linhas.SetText(texto);
    return linhas;
}

// The lines of an INI text, or of the INI file it names.
rtl::TStringList LinhasIni(std::string_view AIniString) {
    if (rtl::EhTextoIni(AIniString))
        return Linhas(AIniString);
    std::string nome;
    try {
        nome = rtl::ArquivoIniExistente(AIniString);
    } catch (const rtl::Exception &e) {
        throw EventoException(e.what());
    }
    return Linhas(ReadMessageFile(nome));
}

// Reads typed values of one section.
class Secao {
public:
    Secao(const IniSource &ini, std::string nome) : FIni(ini), FNome(std::move(nome)) {}

    std::string Texto(const std::string &chave, const std::string &padrao = "") const {
        return FIni.ReadString(FNome, chave, padrao);
    }
    int Inteiro(const std::string &chave, int padrao) const {
        std::int32_t v = 0;
        return rtl::TryStrToInt(Texto(chave), v) ? v : padrao;
    }
    double Numero(const std::string &chave) const { return rtl::TextoParaNumeroDef(Texto(chave), 0); }
    // An amount read exactly; "." and "," both mark the decimals, the last
    // of them counts and earlier ones are thousands marks.
    rtl::Currency Valor(const std::string &chave) const { return rtl::TextoParaValorDef(Texto(chave)); }
    // dd/mm/yyyy with an optional hh:nn:ss, "-" for "/" accepted; empty or
    // "0" is no date. Raises rtl::EConvertError for any other text.
    rtl::TDateTime DataHora(const std::string &chave) const { return rtl::TextoParaDataHora(Texto(chave)); }

private:
    const IniSource &FIni;
    std::string FNome;
};

void LerEvento(const IniSource &ini, const Secao &s, bool CCe, TInfEvento &evento) {
    bool ok;
    evento.chNFe = s.Texto("chNFe");
    evento.SetcOrgao(s.Inteiro("cOrgao", 0));
    evento.CNPJ = s.Texto("CNPJ");
    evento.dhEvento = s.DataHora("dhEvento");
    evento.tpEvento = CCe ? teCCe : StrToTpEventoNFe(ok, s.Texto("tpEvento"));
    evento.nSeqEvento = s.Inteiro("nSeqEvento", 1);
    evento.versaoEvento = s.Texto("versaoEvento", "1.00");

    const TnfxTpEvento tipo = evento.tpEvento;
    const bool epec = tipo == teEPECNFe;
    const bool entrega = tipo == teComprEntregaNFe;
    TDetEvento &det = evento.detEvento;
    det.cOrgaoAutor = s.Inteiro("cOrgaoAutor", 0);
    if (epec || entrega || tipo == teCancComprEntregaNFe || tipo == teAtorInteressadoNFe) {
        det.tpAutor = StrToTipoAutor(ok, s.Texto("tpAutor", "1"));
    }
    det.verAplic = s.Texto("verAplic", "1.0");

    if (epec) {
        det.dhEmi = s.DataHora("dhEmi");
        det.tpNF = StrToTipoNFe(ok, s.Texto("tpNF", "1"));
        det.IE = s.Texto("IE");
        const Secao dest(ini, "DEST");
        det.dest.UF = dest.Texto("DestUF");
        det.dest.CNPJCPF = dest.Texto("DestCNPJCPF");
        det.dest.IE = dest.Texto("DestIE");
        det.vNF = s.Valor("vNF");
        det.vICMS = s.Valor("vICMS");
        det.vST = s.Valor("vST");
    } else {
        det.xCorrecao = s.Texto("xCorrecao");
        det.SetxCondUso(s.Texto("xCondUso"));
        det.nProt = s.Texto("nProt");
        det.xJust = s.Texto("xJust");
        det.chNFeRef = s.Texto("chNFeRef");
        det.nProtEvento = s.Texto("nProtEvento");
    }

    if (entrega) {
        det.dhEntrega = s.DataHora("dhEntrega");
        det.nDoc = s.Texto("nDoc");
        det.xNome = s.Texto("xNome");
        det.latGPS = s.Numero("latGPS");
        det.longGPS = s.Numero("longGPS");
        det.hashComprovante = s.Texto("hashComprovante");
        det.dhHashComprovante = s.DataHora("dhHashComprovante");
    }

    if (tipo == teAtorInteressadoNFe) {
        det.tpAutorizacao = StrToAutorizacao(ok, s.Texto("tpAutorizacao", "0"));
        // Two-digit section numbers: the series cannot go past 99.
        for (int i = 1; i <= 99; ++i) {
            const std::string numero =
                rtl::SomenteDigitos(Secao(ini, "autXML" + rtl::ZerosEsquerda(i, 2)).Texto("CNPJCPF"));
            if (numero.empty())
                break;
            det.autXML.New().CNPJCPF = numero;
        }
    }
}

} // namespace

bool TEventoNFe::LerFromIni(std::string_view AIniString, bool CCe) {
    Evento.Clear();
    const std::unique_ptr<IniSource> ini = AbrirIni(LinhasIni(AIniString));
    return LerFromIni(*ini, CCe);
}

bool TEventoNFe::LerFromIni(const IniSource &Ini, bool CCe) {
    Evento.Clear();
    const Secao cce(Ini, "CCE");
    idLote = Secao(Ini, "EVENTO").Inteiro("idLote", cce.Inteiro("idLote", 0));

    // Three-digit section numbers: the series cannot go past 999.
    for (int i = 1; i <= 999; ++i) {
        const Secao secao(Ini, "EVENTO" + rtl::ZerosEsquerda(i, 3));
        const std::string chave = secao.Texto("chNFe", "FIM");
        if (chave.empty() || chave == "FIM")
            break;
        // Appended first: a value that fails to read leaves the event as
        // far as it was read.
        LerEvento(Ini, secao, CCe, Evento.New().InfEvento);
    }
    return true;
}

} // namespace nfe
