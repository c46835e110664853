#include "nfe/document/proc_nfe.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "nfe/document/code_rules.h"
#include "nfe/document/hidden_markup.h"
#include "nfe/document/nfe_model.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/time_zones.h"
#include "nfe/document/xml_well_formed.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

std::string Aparar(std::string_view s) {
    const auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && branco(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && branco(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// Values of the fields are text, not markup.
std::string Escapar(std::string_view s) {
    return rtl::ConverterEntidadesXML(s, true);
}

std::string Elemento(std::string_view tag, std::string_view conteudo) {
    return "<" + std::string(tag) + ">" + std::string(conteudo) + "</" + std::string(tag) + ">";
}

// The protocol's number and its message are optional, and the schema allows
// neither empty (nor the message's code without its text): without a value
// they are left out, so that the wrapper validates.
std::string Opcional(std::string_view tag, std::string_view conteudo) {
    return conteudo.empty() ? std::string() : Elemento(tag, conteudo);
}
std::string Mensagem(std::string_view codigo, std::string_view texto) {
    return texto.empty() ? std::string() : Elemento("cMsg", codigo) + Elemento("xMsg", texto);
}

bool ArquivoExiste(const std::string &caminho) {
    std::error_code erro;
    return !caminho.empty() && std::filesystem::is_regular_file(caminho, erro);
}

// Loads a file as the tag-level reader does (encoding by its byte-order
// mark); false when it cannot be read.
bool Carregar(TLeitor &leitor, const std::string &caminho) {
    if (!ArquivoExiste(caminho))
        return false;
    try {
        return leitor.CarregarArquivo(caminho);
    } catch (const std::exception &) {
        return false;
    }
}

// The signed invoice is kept byte for byte when it is UTF-8 (a byte-order
// mark aside); only another encoding is converted, as the reader does.
bool CarregarNFeDoArquivo(const std::string &caminho, std::string &texto) {
    if (!ArquivoExiste(caminho))
        return false;
    std::ifstream in(caminho, std::ios::binary);
    if (!in)
        return false;
    std::string bruto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    const rtl::TTextEncoding encoding = rtl::SniffTextEncoding(bruto);
    if (encoding == rtl::TTextEncoding::Utf8WithMark)
        bruto.erase(0, 3);
    if (encoding == rtl::TTextEncoding::Utf8 ||
        (encoding == rtl::TTextEncoding::Utf8WithMark && rtl::IsValidUtf8(bruto))) {
        texto = std::move(bruto);
        return true;
    }
    TLeitor leitor;
    if (!Carregar(leitor, caminho))
        return false;
    texto = leitor.Arquivo();
    return true;
}

// The first NFe element of a text, start tag through end tag, whatever
// surrounds it: a bare invoice, an nfeProc or a longer text. Empty when
// there is none. The tags are searched outside comments, CDATA sections and
// processing instructions; the element is cut from the text as written.
std::string_view ElementoNFe(std::string_view texto) {
    std::string mascara;
    if (TemMarcacaoOculta(texto))
        mascara = MascaraDeMarcacaoOculta(texto);
    const std::string_view busca = mascara.empty() ? texto : std::string_view(mascara);
    const std::size_t p = MarcaDeAbertura(busca, "NFe");
    const std::size_t fim = p == std::string_view::npos ? p : busca.find("</NFe>", p);
    if (fim == std::string_view::npos)
        return {};
    return texto.substr(p, fim + 6 - p);
}

} // namespace

void TProcNFe::Assign(const TProcNFe &Source) {
    if (this == &Source)
        return;
    PathNFe = Source.PathNFe;
    PathRetConsReciNFe = Source.PathRetConsReciNFe;
    PathRetConsSitNFe = Source.PathRetConsSitNFe;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chNFe = Source.chNFe;
    dhRecbto = Source.dhRecbto;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    Versao = Source.Versao;
    cMsg = Source.cMsg;
    xMsg = Source.xMsg;
    XML_NFe = Source.XML_NFe;
    XML_prot = Source.XML_prot;
}

bool TProcNFe::GerarXML() {
    FGerador.ListaDeAlertas.clear();
    FGerador.ArquivoFormatoXML.clear();

    if (XML_NFe.empty() && XML_prot.empty()) {
        CarregarNFe();
        const bool recibo = !PathRetConsReciNFe.empty();
        const bool consulta = !PathRetConsSitNFe.empty();
        if (!recibo && !consulta) {
            if (chNFe.empty() && nProt.empty())
                FGerador.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Arquivo não encontrado");
            else
                ProtocoloDosCampos();
        } else if (recibo && !consulta) {
            ProtocoloDoRecibo();
        } else if (consulta && !recibo) {
            ProtocoloDaConsulta();
        }
        // With both answers named, neither is read: no protocol, reported below.
    } else if (XML_NFe.empty() && !PathNFe.empty()) {
        // The protocol kept from reading an nfeProc still needs its invoice.
        CarregarNFe();
    }

    if (FGerador.ListaDeAlertas.empty())
        EscreverNFeProc();
    return FGerador.ListaDeAlertas.empty();
}

bool TProcNFe::CarregarNFe() {
    if (!CarregarNFeDoArquivo(PathNFe, XML_NFe)) {
        XML_NFe.clear();
        FGerador.wAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
    }
    chNFe = rtl::TextoEntre(XML_NFe, "Id=\"NFe", "\"");
    if (Aparar(chNFe).empty()) {
        FGerador.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");
        return false;
    }
    return true;
}

void TProcNFe::ProtocoloDoRecibo() {
    TLeitor leitor;
    if (!Carregar(leitor, PathRetConsReciNFe)) {
        FGerador.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
        return;
    }
    const std::string chave = Aparar(chNFe);
    for (int n = 1;; ++n) {
        const std::string grupo(leitor.rExtrai(1, "protNFe", "", n));
        if (grupo.empty())
            break;
        // Only the invoice's own protocol is taken: a protocol number left in
        // the fields must never let another invoice's group through.
        const std::string chaveGrupo = Aparar(leitor.rCampo(tcStr, "chNFe").AsString());
        const std::string protocolo = Aparar(leitor.rCampo(tcStr, "nProt").AsString());
        if (!chave.empty() && chaveGrupo == chave && !protocolo.empty()) {
            nProt = protocolo;
            XML_prot = grupo;
            FGerador.ListaDeAlertas.clear();
            return;
        }
        FGerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
    }
}

void TProcNFe::ProtocoloDaConsulta() {
    TLeitor leitor;
    if (!Carregar(leitor, PathRetConsSitNFe)) {
        FGerador.wAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
        return;
    }
    // Searched as text: without its comments, CDATA markup and processing
    // instructions, so that no value is taken from inside one.
    const std::string A = TextoSemMarcacaoOculta(leitor.Arquivo());
    const auto de = [](std::string_view texto, std::string_view tag) {
        return rtl::TextoEntre(texto, "<" + std::string(tag) + ">", "</" + std::string(tag) + ">");
    };

    // Cancellation statuses carry the protocol in infCanc.
    const std::string status = Aparar(de(A, "cStat"));
    const std::string P = status == "101" || status == "151" || status == "155"
                              ? rtl::TextoEntre(A, "<infCanc", "</infCanc>")
                              : rtl::TextoEntre(A, "<infProt", "</infProt>");
    const std::string protocolo = de(P, "nProt");
    if (Aparar(protocolo).empty()) {
        FGerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
        return;
    }

    // The contents are copied as the answer holds them: already XML text.
    std::string prot = "<protNFe versao=\"" + Escapar(Versao) + "\">";
    prot += "<infProt Id=\"ID" + protocolo + "\">";
    prot += Elemento("tpAmb", de(A, "tpAmb"));
    prot += Elemento("verAplic", de(A, "verAplic"));
    prot += Elemento("chNFe", de(A, "chNFe"));
    prot += Elemento("dhRecbto", de(P, "dhRecbto"));
    prot += Elemento("nProt", protocolo);
    prot += Elemento("digVal", de(A, "digVal"));
    prot += Elemento("cStat", de(A, "cStat"));
    prot += Elemento("xMotivo", de(A, "xMotivo"));
    prot += Mensagem(de(A, "cMsg"), de(A, "xMsg"));
    prot += "</infProt></protNFe>";
    XML_prot = std::move(prot);
}

void TProcNFe::ProtocoloDosCampos() {
    // A shared authoriser ("SV...") answers for the state of the key.
    std::string uf;
    if (verAplic.rfind("SV", 0) == 0) {
        int codigo = 0;
        if (chNFe.size() >= 2 && rtl::SomenteDigitos(chNFe.substr(0, 2)).size() == 2)
            codigo = std::stoi(chNFe.substr(0, 2));
        uf = SiglaDoCodigoUF(codigo);
    } else {
        uf = verAplic.substr(0, 2);
    }

    std::string recebimento = DataHoraISO(dhRecbto);
    if (Versao >= "3.10")
        recebimento += DeslocamentoUTCDaUF(uf, dhRecbto);

    const std::string id = nProt.find("ID") != std::string::npos ? nProt : "ID" + nProt;

    std::string prot = "<protNFe versao=\"" + Escapar(Versao) + "\">";
    prot += "<infProt Id=\"" + Escapar(id) + "\">";
    prot += Elemento("tpAmb", TipoAmbienteToStr(tpAmb));
    prot += Elemento("verAplic", Escapar(verAplic));
    prot += Elemento("chNFe", Escapar(chNFe));
    prot += Elemento("dhRecbto", recebimento);
    prot += Opcional("nProt", Escapar(nProt));
    prot += Elemento("digVal", Escapar(digVal));
    prot += Elemento("cStat", std::to_string(cStat));
    prot += Elemento("xMotivo", Escapar(xMotivo));
    prot += Mensagem(std::to_string(cMsg), Escapar(xMsg));
    prot += "</infProt></protNFe>";
    XML_prot = std::move(prot);
}

void TProcNFe::EscreverNFeProc() {
    TGerador &g = FGerador;
    const std::string_view nfe = ElementoNFe(XML_NFe);
    if (nfe.empty()) {
        g.wAlerta("XR04", "NFE", "NFE", "Nenhum valor informado");
        return;
    }
    if (Aparar(XML_prot).empty()) {
        g.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Nenhum valor informado");
        return;
    }
    // Never wrap the protocol of another invoice.
    const std::string chaveNFe = Aparar(rtl::TextoEntre(nfe, "Id=\"NFe", "\""));
    const std::string chaveProt = Aparar(rtl::TextoEntre(XML_prot, "<chNFe>", "</chNFe>"));
    if (chaveNFe.empty() || chaveNFe != chaveProt) {
        g.wAlerta("XR07", "PROTOCOLO/chNFe", "Chave de acesso do protocolo", "Chave diferente da NFe");
        return;
    }

    g.Opcoes.FNivelIdentacao = 0;
    g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?");
    g.wGrupo("nfeProc versao=\"" + Escapar(Versao) + "\" xmlns=\"" + std::string(NamespaceNFe) + "\"");
    g.wTexto(nfe);
    g.wTexto(XML_prot);
    g.wGrupo("/nfeProc");

    std::string motivo;
    if (!XmlBemFormado(g.ArquivoFormatoXML, &motivo)) {
        g.ArquivoFormatoXML.clear();
        g.wAlerta("XR08", "NFEPROC", "NFe com protocolo", "XML mal formado: " + motivo);
    }
}

} // namespace nfe
