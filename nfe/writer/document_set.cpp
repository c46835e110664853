#include "nfe/writer/document_set.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/document/hidden_markup.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/writer/business_rules.h"
#include "nfe/writer/document_set_texts.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

namespace txt = document_set_text;

namespace {

bool Branco(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The next invoice of a text that may hold several, from `Inicio` on, which
// moves past it; nothing when no "</NFe>" is left. `Busca` is the text to
// search: the text itself, or its mask without comments, CDATA sections and
// processing instructions (hidden_markup.h), so that no tag is taken from
// inside one; the piece is cut from `Texto` as written.
//
// A wrapper (nfeProc, procNFe) that opens before the first "</NFe>" ends the
// invoice at its own closing tag, so that the protocol stays with its
// invoice; otherwise the invoice ends at "</NFe>", so that a bare invoice
// never takes the protocol of a wrapped one after it. The piece starts at
// that wrapper or at the NFe element, never at an element that encloses it
// (a batch, a SOAP envelope), so that it is one well-formed document; it
// keeps the one character after its closing tag when that is white space.
// Every search starts at `Inicio` and the wrappers are looked for only
// before that "</NFe>", so cutting a text of many invoices stays linear.
std::optional<std::string_view> ProximaNota(std::string_view Texto, std::string_view Busca, std::size_t &Inicio) {
    while (Inicio < Texto.size() && Branco(Texto[Inicio]))
        ++Inicio;
    constexpr std::string_view FimNFe = "</NFe>";
    const std::size_t fimNFe = Busca.find(FimNFe, Inicio);
    if (fimNFe == std::string_view::npos)
        return std::nullopt;
    std::size_t fim = fimNFe + FimNFe.size();

    static constexpr struct {
        std::string_view Abre, Fecha;
    } Envelopes[] = {{"nfeProc", "</nfeProc>"}, {"procNFe", "</procNFe>"}};
    const std::string_view antes = Busca.substr(0, fimNFe);
    std::size_t abertura = std::string_view::npos;
    std::string_view fecha;
    for (const auto &envelope : Envelopes) {
        const std::size_t p = MarcaDeAbertura(antes, envelope.Abre, Inicio);
        if (p < abertura) {
            abertura = p;
            fecha = envelope.Fecha;
        }
    }
    std::size_t comeco = std::min(abertura, MarcaDeAbertura(antes, "NFe", Inicio));
    if (comeco == std::string_view::npos)
        comeco = Inicio;
    if (abertura != std::string_view::npos) {
        const std::size_t fechamento = Busca.find(fecha, fimNFe);
        if (fechamento != std::string_view::npos)
            fim = fechamento + fecha.size();
    }

    const std::size_t corte = fim < Texto.size() && Branco(Texto[fim]) ? fim + 1 : fim;
    const std::string_view nota = Texto.substr(comeco, corte - comeco);
    Inicio = fim;
    return nota;
}

// The piece with the NF-e namespace declared on its first element when it
// took that namespace from an element around it (a batch whose invoices do
// not declare it each): stored alone, it stays an NF-e document. `Antes` is
// the searched text before the piece.
std::string ComNamespaceHerdado(std::string_view Peca, std::string_view Antes) {
    const std::size_t fimDaMarca = Peca.find('>');
    if (fimDaMarca == std::string_view::npos || Peca.substr(0, fimDaMarca).find(" xmlns=") != std::string_view::npos)
        return std::string(Peca);
    const std::size_t declaracao = Antes.rfind(" xmlns=");
    const std::string atributo = " xmlns=\"" + std::string(NamespaceNFe) + "\"";
    if (declaracao == std::string_view::npos || Antes.substr(declaracao, atributo.size()) != atributo)
        return std::string(Peca);
    std::size_t nome = 1;
    while (nome < fimDaMarca && Peca[nome] != '/' && !Branco(Peca[nome]))
        ++nome;
    std::string comNamespace(Peca);
    comNamespace.insert(nome, atributo);
    return comNamespace;
}

std::string BytesDoStream(rtl::TStream &Stream) {
    Stream.SetPosition(0);
    std::string bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

} // namespace

TNotasFiscais::TNotasFiscais(DocumentSetHost *AOwner) : FDfxNFe(AOwner) {
    if (!AOwner)
        throw EDfxNFeException(std::string(txt::DonoInvalido));
}

NotaFiscal &TNotasFiscais::Add() {
    return Insert(Count());
}

NotaFiscal &TNotasFiscais::Insert(int Index) {
    if (Index < 0 || Index > Count())
        throw std::out_of_range("TNotasFiscais::Insert: no place " + std::to_string(Index) + " among " +
                                std::to_string(Count()));
    auto nota = std::make_unique<NotaFiscal>(*this);
    NotaFiscal &nova = *nota;
    FItems.insert(FItems.begin() + Index, std::move(nota));
    return nova;
}

NotaFiscal &TNotasFiscais::GetItem(int Index) {
    return const_cast<NotaFiscal &>(std::as_const(*this).GetItem(Index));
}

const NotaFiscal &TNotasFiscais::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TNotasFiscais: no document " + std::to_string(Index) + " of " +
                                std::to_string(Count()));
    return *FItems[static_cast<std::size_t>(Index)];
}

bool TNotasFiscais::LoadFromFile(const std::string &CaminhoArquivo, bool AGerarNFe) {
    std::string bytes;
    {
        rtl::TFileStream arquivo(CaminhoArquivo, rtl::fmOpenRead | rtl::fmShareDenyWrite);
        bytes = BytesDoStream(arquivo);
    }
    const int antes = Count();
    const bool carregou = LoadFromString(bytes, AGerarNFe);
    if (carregou) {
        for (int i = antes; i < Count(); ++i)
            GetItem(i).SetNomeArq(CaminhoArquivo);
    }
    return carregou;
}

bool TNotasFiscais::LoadFromStream(rtl::TStream &AStream, bool AGerarNFe) {
    return LoadFromString(BytesDoStream(AStream), AGerarNFe);
}

bool TNotasFiscais::LoadFromIni(std::string_view AIniString) {
    Add().LerArqIni(AIniString);
    return Count() > 0;
}

std::string TNotasFiscais::GerarIni() const {
    return Count() == 0 ? std::string() : GetItem(0).GerarNFeIni();
}

bool TNotasFiscais::LoadFromString(std::string_view AXMLString, bool AGerarNFe) {
    // Texts that already are UTF-8 are cut where they lie.
    std::string decodificado;
    std::string_view texto = AXMLString;
    if (rtl::SniffTextEncoding(texto) != rtl::TTextEncoding::Utf8) {
        decodificado = rtl::DecodeTextFile(std::string(texto));
        texto = decodificado;
    }
    // The declaration describes the bytes, which are UTF-8 by now; each
    // document gets the UTF-8 one as it is stored.
    texto = rtl::WithoutXmlDeclaration(texto);
    std::string mascara;
    if (TemMarcacaoOculta(texto))
        mascara = MascaraDeMarcacaoOculta(texto);
    const std::string_view busca = mascara.empty() ? texto : std::string_view(mascara);
    std::size_t inicio = 0;
    while (const std::optional<std::string_view> nota = ProximaNota(texto, busca, inicio)) {
        NotaFiscal &nova = Add();
        nova.LerXML(ComNamespaceHerdado(*nota, busca.substr(0, static_cast<std::size_t>(nota->data() - texto.data()))));
        if (AGerarNFe)
            nova.GerarXML();
    }
    return Count() > 0;
}

void TNotasFiscais::GerarNFe() {
    for (auto &nota : FItems)
        nota->GerarXML();
}

void TNotasFiscais::Assinar() {
    for (auto &nota : FItems)
        nota->Assinar();
}

void TNotasFiscais::Validar() {
    for (auto &nota : FItems)
        nota->Validar();
}

bool TNotasFiscais::VerificarAssinatura(std::string &Erros) {
    Erros.clear();
    if (FItems.empty()) {
        Erros =
            std::string(txt::Nenhuma) + ModeloDFParaPrefixo(FDfxNFe->Settings().ModeloDF) + std::string(txt::Carregada);
        return false;
    }
    bool ok = true;
    for (auto &nota : FItems) {
        if (nota->VerificarAssinatura())
            continue;
        ok = false;
        Erros += nota->ErroValidacao() + "\r\n";
    }
    return ok;
}

bool TNotasFiscais::ValidarRegrasdeNegocios(std::string &Erros) {
    return RunBusinessRulesOverSet(FItems, Erros);
}

void TNotasFiscais::Print(void (LinkedDanfe::*Slot)(TNFe *)) {
    LinkedDanfe *danfe = FDfxNFe->DANFE();
    if (!danfe)
        throw EDfxNFeException(std::string(txt::DanfeNaoAssociado));
    (danfe->*Slot)(nullptr);
}

void TNotasFiscais::Imprimir() {
    Print(&LinkedDanfe::ImprimirDANFE);
}

void TNotasFiscais::ImprimirCancelado() {
    Print(&LinkedDanfe::ImprimirDANFECancelado);
}

void TNotasFiscais::ImprimirResumido() {
    Print(&LinkedDanfe::ImprimirDANFEResumido);
}

void TNotasFiscais::ImprimirPDF() {
    Print(&LinkedDanfe::ImprimirDANFEPDF);
}

void TNotasFiscais::ImprimirResumidoPDF() {
    Print(&LinkedDanfe::ImprimirDANFEResumidoPDF);
}

bool TNotasFiscais::GravarXML(const std::string &APathNomeArquivo) {
    // Several documents under one name would overwrite each other, the last
    // one remaining: then each goes under its own name in that folder.
    const std::string nome = Count() > 1 ? std::string() : FileNameOf(APathNomeArquivo);
    const std::string pasta = FolderOf(APathNomeArquivo);
    for (auto &nota : FItems) {
        if (!nota->GravarXML(nome, pasta))
            return false;
    }
    return true;
}

bool TNotasFiscais::GravarTXT(const std::string &APathNomeArquivo) {
    if (FItems.empty())
        return false;
    std::string texto = std::string(txt::CabecalhoTXT) + std::to_string(Count()) + "\r\n";
    // The file has one count line, its own: a document's count line (the
    // layouts before 3.10 write one) is left out, as are empty lines.
    for (auto &nota : FItems) {
        const std::string txtNota = nota->GerarTXT();
        std::size_t i = 0;
        while (i < txtNota.size()) {
            std::size_t fim = txtNota.find_first_of("\r\n", i);
            if (fim == std::string::npos)
                fim = txtNota.size();
            const std::string_view linha = std::string_view(txtNota).substr(i, fim - i);
            if (!linha.empty() && linha.substr(0, txt::CabecalhoTXT.size()) != txt::CabecalhoTXT) {
                texto += linha;
                texto += "\r\n";
            }
            i = fim + 1;
        }
    }
    const std::string arquivo = APathNomeArquivo.empty()
                                    ? CaminhoComBarra(FDfxNFe->PathSalvar()) + std::string(txt::ArquivoTXTPadrao)
                                    : APathNomeArquivo;
    return FDfxNFe->GravarTexto(arquivo, texto, "");
}

} // namespace nfe
