/*
 * Holds what the DF-e components share: the security facade and settings, links to a mail sender
 * and a fiscal integrator, saving, logging, mail and the search for schema files. Links are
 * registered on both sides through Relink, and Notification drops one when its object is
 * destroyed. Saving ends in GravarArquivo, whose failures go through GerarException: the log
 * handler may take the error over, otherwise it is thrown. LocalizarArquivoSchema keeps the
 * folder's file names between calls and falls back to an older version when the exact one is
 * absent.
 */
#include "nfe/services/dfe_component.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/services/settings_ini.h"
#include "nfe/services/versions.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/replace_file.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"
#include "platform/rtl/xml_text.h"

namespace nfe {
namespace {

void RemoveAll(std::string &Text, std::string_view What) {
    // The search resumes where the text was cut, so neighbouring occurrences all go. What must not
    // be empty: an empty text would be found at the same place for ever.
    for (size_t p = Text.find(What); p != std::string::npos; p = Text.find(What, p))
        Text.erase(p, What.size());
}

} // namespace

// ---- creation and links

TDfxDFe::TDfxDFe(std::unique_ptr<DFeSecurity> SSL, const TCriadorConfiguracoes &CriarConfiguracoes)
    : FSSL(std::move(SSL)) {
    if (!FSSL)
        throw std::invalid_argument("TDfxDFe needs a security facade");
    // Runs after FSSL is set, so the creator can already use the facade. The object it receives is
    // still under construction, and overrides of a derived class are not active yet.
    FPConfiguracoes = CriarConfiguracoes(*this);
}

TDfxDFe::~TDfxDFe() {
    // Unregisters from objects that may live longer; otherwise their destructors would notify a
    // component that is gone.
    Relink(FMAILLink, nullptr);
    Relink(FIntegradorLink, nullptr);
}

void TDfxDFe::CopiarConfiguracoesParaSSL() {
    const auto &certificados = Configuracoes().Certificados();
    const auto &webServices = Configuracoes().WebServices();
    const auto &geral = Configuracoes().Geral();
    FSSL->SetURLPFX(certificados.URLPFX());
    FSSL->SetArquivoPFX(certificados.ArquivoPFX());
    FSSL->SetDadosPFX(certificados.DadosPFX());
    FSSL->SetNameSpaceURI(GetNameSpaceURI());
    FSSL->SetNumeroSerie(certificados.NumeroSerie());
    FSSL->SetSenha(certificados.Senha());
    FSSL->SetProxyHost(webServices.ProxyHost());
    FSSL->SetProxyPass(webServices.ProxyPass());
    FSSL->SetProxyPort(webServices.ProxyPort());
    FSSL->SetProxyUser(webServices.ProxyUser());
    FSSL->SetTimeOut(webServices.TimeOut());
    FSSL->SetTimeOutPorThread(webServices.TimeOutPorThread());
    FSSL->SetSSLCryptLib(geral.SSLCryptLib());
    FSSL->SetSSLHttpLib(geral.SSLHttpLib());
    FSSL->SetSSLXmlSignLib(geral.SSLXmlSignLib());
}

// Either pointer may be null. RemoveWatcher erases a single entry, so each registration must be
// matched by one removal.
void TDfxDFe::Relink(LinkedComponent *&Current, LinkedComponent *New) {
    if (Current)
        Current->RemoveWatcher(this);
    if (New)
        New->AddWatcher(this);
    Current = New;
}

void TDfxDFe::SetMAIL(MailSender *Value) {
    if (Value == FMAIL)
        return;
    Relink(FMAILLink, Value);
    FMAIL = Value;
}

void TDfxDFe::SetIntegrador(FiscalIntegrator *Value) {
    if (Value == FIntegrador)
        return;
    Relink(FIntegradorLink, Value);
    FIntegrador = Value;
}

void TDfxDFe::Notification(LinkedComponent *AComponent) {
    // Called from the destructor of LinkedComponent, when the sender's or integrator's own part is
    // already destroyed; hence the comparison of base pointers. RemoveWatcher is not needed, as
    // the list goes away with its object.
    if (FMAILLink && AComponent == FMAILLink) {
        FMAIL = nullptr;
        FMAILLink = nullptr;
    } else if (FIntegradorLink && AComponent == FIntegradorLink) {
        FIntegrador = nullptr;
        FIntegradorLink = nullptr;
    }
}

// ---- saving, log and errors

bool TDfxDFe::Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &aPath,
                     bool ConteudoEhUTF8) {
    // The conversion is passed as a function and runs inside GravarArquivo's try block, so its
    // errors are reported like those of the writing.
    return GravarArquivo(NomeArquivo, aPath, [&] {
        std::string conteudo = ConteudoXML;
        RemoveAll(conteudo, "<-><->");
        // A text that declared another encoding loses that declaration, so
        // the file never carries two.
        if (!ConteudoEhUTF8 || rtl::XmlEhUTF8(conteudo))
            return rtl::ConverterXmlParaUTF8(conteudo);
        return rtl::WithUtf8Declaration(conteudo);
    });
}

// The content is written as given, with no conversion and no XML declaration added.
bool TDfxDFe::GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &aPath) {
    return GravarArquivo(NomeArquivo, aPath, [&] { return Conteudo; });
}

bool TDfxDFe::GravarArquivo(const std::string &NomeArquivo, const std::string &aPath,
                            const std::function<std::string()> &Conteudo) {
    try {
        std::string arquivo = FileNameOf(NomeArquivo);
        if (rtl::TrimControls(arquivo).empty())
            throw EDfxDFeException("Nome de arquivo não informado");
        // A folder in the name itself wins, then aPath, then the configured PathSalvar:
        // "/tmp/a.xml" goes to /tmp whatever aPath says.
        std::string pasta = FolderOf(NomeArquivo);
        if (pasta.empty())
            pasta = aPath;
        if (pasta.empty())
            pasta = Configuracoes().Arquivos().PathSalvar();
        pasta = CaminhoComBarra(pasta);

        // Built before the folder is made, so a failed conversion leaves nothing on disk.
        const std::string conteudo = Conteudo();
        if (!pasta.empty())
            std::filesystem::create_directories(pasta);
        rtl::ReplaceFile(pasta + arquivo, conteudo);
        return true;
    } catch (const std::exception &E) {
        // Returns only when the log handler marked the error as handled, and then the caller gets
        // false. A missing name, for example, is thrown again as "Erro ao salvar." followed by
        // "Nome de arquivo não informado" on the next line.
        GerarException("Erro ao salvar.", &E);
        return false;
    }
}

void TDfxDFe::FazerLog(const std::string &Msg, bool &Tratado) {
    // Set first, so an empty message or a missing handler counts as not handled.
    Tratado = false;
    if (!Msg.empty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

void TDfxDFe::GerarException(const std::string &Msg, const std::exception *E) {
    std::string texto = Msg;
    if (E)
        texto += "\r\n" + std::string(E->what());
    bool tratado = false;
    FazerLog("ERRO: " + texto, tratado);
    if (!tratado)
        throw EDfxDFeException(texto);
}

// ---- mail

void TDfxDFe::EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                          const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                          const std::string &NomeArq, const rtl::TStringList *sReplyTo) {
    if (!FMAIL)
        throw EDfxDFeException("Componente ZARuRaza não associado");
    MailSender &mail = *FMAIL;
    // The sender holds one message at a time; what is left of the previous one must go before the
    // new one is built.
    mail.Clear();
    mail.AddAddress(sPara);
    mail.SetSubject(sAssunto);
    if (sMensagem) {
        mail.SetBody(sMensagem->Text());
        mail.SetAltBody(rtl::RemoverTags(sMensagem->Text()));
    }
    mail.ClearAttachments();
    if (StreamNFe)
        mail.AddAttachment(*StreamNFe, NomeArq);
    // A null list counts as one without lines, which makes attachments, copies and reply-to
    // addresses optional.
    auto cadaLinha = [](const rtl::TStringList *lista, auto &&fazer) {
        if (lista) {
            for (int i = 0; i < lista->Count(); ++i)
                fazer((*lista)[i]);
        }
    };
    cadaLinha(Anexos, [&](const std::string &arquivo) { mail.AddAttachmentFile(arquivo); });
    cadaLinha(sCC, [&](const std::string &endereco) { mail.AddCC(endereco); });
    cadaLinha(sReplyTo, [&](const std::string &endereco) { mail.AddReplyTo(endereco); });
    mail.Send();
}

// ---- document type

std::string TDfxDFe::GetNomeModeloDFe() const {
    return "";
}

std::string TDfxDFe::GetNameSpaceURI() const {
    return "";
}

// ---- schema files

std::string TDfxDFe::NomeSchemaDoServico(const std::string &) const {
    return "";
}

std::string TDfxDFe::VersaoDoNomeSchema(const std::string &NomeArquivo) const {
    size_t inicio = NomeArquivo.find(FPSeparadorVersaoSchema);
    if (inicio == std::string::npos)
        return "";
    // With "_v" as separator, "nfe_v4.00.xsd" gives "4.00". The extension is looked for in a
    // lower-cased copy and its position used in the original, so ".XSD" works too, provided
    // lower-casing keeps the length.
    inicio += FPSeparadorVersaoSchema.size();
    size_t fim = rtl::LowerCaseCp1252(NomeArquivo).find(".xsd", inicio);
    return fim == std::string::npos ? "" : NomeArquivo.substr(inicio, fim - inicio);
}

std::string TDfxDFe::FormatarVersaoSchema(double Versao) const {
    return Versao > 0 ? rtl::NumeroParaTexto(Versao, '.', "0.00") : "";
}

double TDfxDFe::LerNumeroVersaoSchema(const std::string &Texto) const {
    // Text that is no number gives 0, which the search below passes over.
    return static_cast<double>(rtl::TextoParaNumeroDef(Texto, 0));
}

void TDfxDFe::LocalizarArquivoSchema(const std::string &NomeSchema, double &Versao, std::string &ArqSchema) {
    // With an empty name both output parameters keep the caller's values.
    if (NomeSchema.empty())
        return;
    ArqSchema.clear();
    std::string pasta = Configuracoes().Arquivos().PathSchemas();
    // The names are kept until the folder setting changes, so a file added to the same folder
    // later is not seen while the list has entries. An empty list is read again on the next call.
    if (pasta != FPathSchemas) {
        FListaDeSchemas.Clear();
        FPathSchemas = pasta;
    }
    if (FListaDeSchemas.Count() == 0) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(FPathSchemas, ec), fim; !ec && it != fim; it.increment(ec)) {
            std::string nome = it->path().filename().string();
            if (it->is_regular_file(ec) && nome.size() > 4 &&
                rtl::LowerCaseCp1252(nome.substr(nome.size() - 4)) == ".xsd")
                FListaDeSchemas.Add(nome);
        }
        // A folder that is missing or cannot be opened gives no names either, and ends in this
        // same error.
        if (FListaDeSchemas.Count() == 0)
            throw EDfxDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
        FListaDeSchemas.SetSorted(true);
    }

    std::string procurado = NomeSchema;
    // Version 4 asks for the name with "4.00" after the separator; version 0 asks for the bare
    // name and has no fallback.
    if (Versao != 0)
        procurado += FPSeparadorVersaoSchema + FormatarVersaoSchema(Versao);
    procurado += ".xsd";
    int indice = FListaDeSchemas.IndexOf(procurado);
    if (indice < 0 && Versao > 0) {
        // The highest version not above the wanted one; on a tie the first
        // name in sorted order.
        std::string prefixo = NomeSchema + FPSeparadorVersaoSchema;
        double melhor = 0;
        for (int i = 0; i < FListaDeSchemas.Count(); ++i) {
            const std::string &nome = FListaDeSchemas[i];
            if (!rtl::SameTextCp1252(std::string_view(nome).substr(0, prefixo.size()), prefixo))
                continue;
            double versao = LerNumeroVersaoSchema(VersaoDoNomeSchema(nome));
            // Compared in whole hundredths, so rounding of the doubles cannot decide. For a wanted
            // 4.00 with files 2.00, 3.10 and 4.01, 401 is above 400 and 3.10 wins over 2.00. The
            // strict ">" keeps the first name on a tie.
            if (versao > 0 && VersionHundredths(versao) <= VersionHundredths(Versao) &&
                VersionHundredths(versao) > VersionHundredths(melhor)) {
                melhor = versao;
                indice = i;
            }
        }
        // The caller gets back the version found, 3.10 in such a case, or 0 when no file fits.
        Versao = melhor;
    } else if (indice < 0) {
        Versao = 0;
    }
    // Without a match ArqSchema stays empty and nothing is thrown, so the caller has to test it.
    // No separator is put in, so PathSchemas must end in one.
    if (indice >= 0)
        ArqSchema = pasta + FListaDeSchemas[indice];
}

} // namespace nfe
