/*
 * Does the work of the security facade by handing it to three replaceable providers: one for
 * certificates and digests, one for HTTP and one for XML signatures. The facade keeps the
 * certificate sources, password, proxy and store folders, and each provider is made with a
 * reference back to it. A changed source or password unloads the certificate, and sending loads it
 * again on demand. Digest calls over text, lists and files are turned into streams and meet in one
 * overload per operation. Sends run either on the caller's thread under a lock or in a worker
 * thread that the caller waits for until a deadline.
 */
#include "nfe/services/dfe_ssl.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "lookups/validator.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/certificate_store.h"
#include "nfe/services/hex_text.h"
#include "nfe/services/https_transport.h"
#include "nfe/services/libxml2_signer.h"
#include "nfe/services/openssl_certificates.h"
#include "nfe/services/openssl_store.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scramble.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

namespace {

// The single byte 0x0A becomes "Cg==" as outBase64; outBinary hands the bytes on unchanged.
std::string Saida(const std::string &bytes, TSSLHashOutput ModoSaida) {
    switch (ModoSaida) {
    case outHexa:
        return HexaMaiusculo(bytes);
    case outBase64:
        return rtl::EncodeBase64(bytes);
    case outBinary:
        break;
    }
    return bytes;
}

// The stream a digest reads: none and empty ones are refused here, before
// any provider is asked.
rtl::TStream &StreamValido(rtl::TStream *AStream) {
    if (AStream == nullptr)
        throw EDfxDFeException("Stream inválido");
    if (AStream->Size() == 0)
        throw EDfxDFeException("Stream vazio");
    return *AStream;
}

// Copies the bytes. An empty view gives an empty stream, which StreamValido refuses, so a digest
// of empty text throws.
rtl::TMemoryStream StreamDe(std::string_view bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return stream;
}

// The block of the digest's compression function, which HMAC pads the key to.
std::size_t BlocoHMAC(TSSLDgst Digest) {
    // SHA-512 compresses 128 bytes at a time, MD2 16, and MD5, SHA-1 and SHA-256 64. Another size
    // would pad the key differently and give an HMAC that no other implementation reproduces.
    switch (Digest) {
    case dgstMD2:
        return 16;
    case dgstSHA512:
        return 128;
    default:
        return 64;
    }
}

// A list's text as digests read it: every line followed by CR LF, whatever
// line break the list itself writes.
std::string TextoDaLista(const rtl::TStringList &lista) {
    // The lines "a" and "b" give the six bytes of "a\r\nb\r\n": the last line gets its break too.
    // An empty list gives empty text.
    std::string texto;
    for (int i = 0; i < lista.Count(); ++i)
        texto += lista[i] + "\r\n";
    return texto;
}

// A folder of that name, or a path that cannot be examined, counts as no file.
bool ArquivoExiste(const std::string &caminho) {
    struct stat info {};
    return ::stat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Clear also makes the three base providers, so calls made before any library is chosen still have
// an object to go to.
TDFeSSL::TDFeSSL() {
    Clear();
}

// The waiting threads refer to this object's lock, and their transports to the object itself, so
// they are aborted and freed here while the members still exist.
TDFeSSL::~TDFeSSL() {
    for (auto &thread : FAbandonadas)
        thread->Abort();
    FAbandonadas.clear();
}

// Writes the fields directly instead of using the setters. A loaded certificate goes away with the
// provider that held it when that provider is replaced below. The password and its key FK are
// emptied together, because either one is useless without the other.
void TDFeSSL::Clear() {
    FArquivoPFX.clear();
    FDadosPFX.clear();
    FURLPFX.clear();
    FNumeroSerie.clear();
    FProxyHost.clear();
    FProxyPass.clear();
    FProxyPort.clear();
    FProxyUser.clear();
    FSenha.clear();
    FK.clear();
    FNameSpaceURI.clear();
    FSSLCryptLib = cryNone;
    FSSLHttpLib = httpNone;
    FSSLXmlSignLib = xsNone;
    FTimeOut = 5000;
    FTimeOutPorThread = false;
    FSSLType = LT_all;
    FSSLDgst = dgstSHA1;
    FStoreLocation = slCurrentUser;
    FStoreName = "My";
    FUseCertificateHTTP = true;
    FStoreRoots = {};
    FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(*this);
    FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(*this);
    FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(*this);
}

// Keeps at most the sources that may stand together. An equal value returns early, so that setting
// the same source again does not cost a reload.
void TDFeSSL::TrocarFonte(std::string &Fonte, std::string_view Valor,
                          std::initializer_list<std::string *> Concorrentes) {
    if (Valor == Fonte)
        return;
    Fonte = Valor;
    // Only a filled value displaces its rivals. Emptying an unused source, as when a whole set of
    // settings is passed on with one source filled, must not wipe the one in use.
    if (!Fonte.empty())
        for (std::string *concorrente : Concorrentes)
            concorrente->clear();
    DescarregarCertificado();
}

void TDFeSSL::SetURLPFX(std::string_view Value) {
    TrocarFonte(FURLPFX, Value, {&FNumeroSerie, &FDadosPFX});
}

// The file keeps its address: a downloaded certificate is cached in it.
void TDFeSSL::SetArquivoPFX(std::string_view Value) {
    TrocarFonte(FArquivoPFX, Value, {&FNumeroSerie, &FDadosPFX});
}

void TDFeSSL::SetDadosPFX(std::string_view Value) {
    TrocarFonte(FDadosPFX, Value, {&FArquivoPFX, &FURLPFX, &FNumeroSerie});
}

// The number is cleaned before it is compared, so two spellings that clean to the same text count
// as no change and keep the certificate loaded.
void TDFeSSL::SetNumeroSerie(std::string_view Value) {
    TrocarFonte(FNumeroSerie, LimparNumeroSerie(Value), {&FArquivoPFX, &FDadosPFX, &FURLPFX});
}

// Scrambling is its own inverse under the same key, so the call that hid the password also
// restores it.
std::string TDFeSSL::Senha() const {
    return rtl::CriptografarTexto(FSenha, FK);
}

void TDFeSSL::SetSenha(std::string_view Value) {
    if (Value == Senha())
        return;
    // The key must be renewed before the password is scrambled, since Senha reads with the stored
    // key. At 14:05:09.123 it is "140509123".
    FK = rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "hhnnsszzz");
    FSenha = rtl::CriptografarTexto(Value, FK);
    DescarregarCertificado();
}

// A folder set by SetStoreRoot wins over the default one. A location beyond the table gives an
// empty text instead of reading past its end.
std::string TDFeSSL::StoreRoot(TSSLStoreLocation Location) const {
    if (Location >= FStoreRoots.size())
        return "";
    if (!FStoreRoots[Location].empty())
        return FStoreRoots[Location];
    return PastaPadraoStores(Location);
}

// An empty folder brings the default back; a location beyond the table is ignored.
void TDFeSSL::SetStoreRoot(TSSLStoreLocation Location, std::string_view Folder) {
    if (Location < FStoreRoots.size())
        FStoreRoots[Location] = Folder;
}

std::string TDFeSSL::PastaAutoridades() const {
    const std::string raiz = StoreRoot(FStoreLocation);
    // An empty root stays empty; appending to it would name "/Root" at the top of the file system.
    return raiz.empty() ? raiz : raiz + "/Root";
}

// Both Windows choices share the provider that works on the store folders.
std::unique_ptr<TDFeSSLCryptClass> TDFeSSL::CriarSSLCryptClass(TSSLCryptLib Lib) {
    switch (Lib) {
    case cryOpenSSL:
        return std::make_unique<TDFeOpenSSL>(*this);
    case cryCapicom:
    case cryWinCrypt:
        return std::make_unique<TDFeOpenSSLStore>(*this);
    case cryNone:
        break;
    }
    return std::make_unique<TDFeSSLCryptClass>(*this);
}

// Every transport choice makes the one HTTPS transport of the platform.
std::unique_ptr<TDFeSSLHttpClass> TDFeSSL::CriarSSLHttpClass(TSSLHttpLib Lib) {
    if (Lib == httpNone)
        return std::make_unique<TDFeSSLHttpClass>(*this);
    return std::make_unique<TDFeHttpOpenSSL>(*this);
}

// The Windows signers' choices sign on libxml2 too.
std::unique_ptr<TDFeSSLXmlSignClass> TDFeSSL::CriarSSLXmlSignClass(TSSLXmlSignLib Lib) {
    if (Lib == xsNone)
        return std::make_unique<TDFeSSLXmlSignClass>(*this);
    return std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib Value) {
    if (Value == FSSLCryptLib)
        return;
    // The provider is made before the choice is recorded, so if making it throws, the old provider
    // and the old choice both stay. The replaced provider takes its loaded certificate with it.
    // The other two setters keep the same order.
    FSSLCryptClass = CriarSSLCryptClass(Value);
    FSSLCryptLib = Value;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib Value) {
    if (Value == FSSLHttpLib)
        return;
    FSSLHttpClass = CriarSSLHttpClass(Value);
    FSSLHttpLib = Value;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib Value) {
    if (Value == FSSLXmlSignLib)
        return;
    // Refused before anything changes, so the current signer stays in use.
    if (Value == xsXmlSec)
        throw EDfxDFeException("O suporte a xsXmlSec foi desativado na compilação deste programa");
    FSSLXmlSignClass = CriarSSLXmlSignClass(Value);
    FSSLXmlSignLib = Value;
}

void *TDFeSSL::CertContextWinApi() {
    // The context belongs to a loaded certificate, so loading comes first.
    CarregarCertificadoSeNecessario();
    return FSSLCryptClass->CertContextWinApi();
}

std::string TDFeSSL::Assinar(const std::string &ConteudoXML, const std::string &docElement,
                             const std::string &infElement, const std::string &SignatureNode,
                             const std::string &SelectionNamespaces, const std::string &IdSignature,
                             const std::string &IdAttr) {
    // Copied now, to be put back after signing. Text that is not UTF-8 leaves this empty, and the
    // signer's declaration then stays as it is.
    const std::string declaracao = rtl::XmlEhUTF8(ConteudoXML) ? std::string(rtl::XmlDeclaration(ConteudoXML)) : "";
    if (AntesDeAssinar) {
        // The hook works on a copy, and a changed copy means that it has signed the document
        // itself: its text is returned as it stands. An unchanged copy falls through to the
        // provider.
        std::string copia = ConteudoXML;
        AntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        if (copia != ConteudoXML)
            return copia;
    }
    std::string assinado = FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                     SelectionNamespaces, IdSignature, IdAttr);
    if (!declaracao.empty()) {
        // This view points into assinado, which is why its offset can be taken by subtracting
        // pointers, and it must not be used after the insert or replace. The declaration is no
        // part of the canonical form that a signature covers, so exchanging it leaves the
        // signature valid.
        const std::string_view atual = rtl::XmlDeclaration(assinado);
        if (atual.empty())
            assinado.insert(0, declaracao);
        else if (atual != declaracao)
            assinado.replace(static_cast<std::size_t>(atual.data() - assinado.data()), atual.size(), declaracao);
    }
    return assinado;
}

// A missing schema throws before the provider is asked, whereas the verdict on the document comes
// back as the result and MsgErro, which is emptied first so that no earlier message remains.
bool TDFeSSL::Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) {
    MsgErro.clear();
    if (ArqSchema.empty())
        throw EDfxDFeException("Arquivo de Schema não especificado");
    if (!ArquivoExiste(ArqSchema))
        throw EDfxDFeException("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro, const std::string &infElement,
                                  const std::string &SignatureNode, const std::string &SelectionNamespaces,
                                  const std::string &IdSignature, const std::string &IdAttr) {
    MsgErro.clear();
    return FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode, SelectionNamespaces,
                                                 IdSignature, IdAttr);
}

std::string TDFeSSL::CalcHash(rtl::TStream *AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina) {
    rtl::TStream &stream = StreamValido(AStream);
    // The provider returns raw bytes whatever ModoSaida says; the text form is applied only here.
    return Saida(FSSLCryptClass->CalcHash(stream, Digest, Assina), ModoSaida);
}

std::string TDFeSSL::CalcHash(std::string_view BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina) {
    rtl::TMemoryStream stream = StreamDe(BinaryString);
    return CalcHash(&stream, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHash(const rtl::TStringList &AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assina) {
    // The explicit view selects the text overload, and the temporary text behind it lives until
    // the call returns.
    return CalcHash(std::string_view(TextoDaLista(AStringList)), Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHashArquivo(const std::string &NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                                     bool Assina) {
    // Others may read the file but not write it while the digest is taken. An empty file is
    // refused like any empty stream.
    rtl::TFileStream stream(NomeArquivo, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    return CalcHash(&stream, Digest, ModoSaida, Assina);
}

bool TDFeSSL::ValidarHash(rtl::TStream *AStream, TSSLDgst Digest, std::string_view Hash, bool Assinado) {
    rtl::TStream &stream = StreamValido(AStream);
    // An empty hash is an error of the call, not a failed comparison, so it throws instead of
    // returning false.
    if (Hash.empty())
        throw EDfxDFeException("Hash vazio");
    return FSSLCryptClass->ValidarHash(stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(std::string_view SourceString, TSSLDgst Digest, std::string_view Hash, bool Assinado) {
    rtl::TMemoryStream stream = StreamDe(SourceString);
    return ValidarHash(&stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const rtl::TStringList &AStringList, TSSLDgst Digest, std::string_view Hash, bool Assinado) {
    return ValidarHash(std::string_view(TextoDaLista(AStringList)), Digest, Hash, Assinado);
}

// Computes HMAC as two nested digests. The inner input holds at least one whole block, so an empty
// message is accepted here although CalcHash refuses empty input.
std::string TDFeSSL::CalcHMAC(std::string_view BinaryString, std::string_view AKey, TSSLDgst Digest) {
    const std::size_t bloco = BlocoHMAC(Digest);
    std::string chave(AKey);
    // With SHA-1, an 80-byte key is cut to its 20-byte digest and then filled with 44 zeros; a
    // 64-byte key is used as it is.
    if (chave.size() > bloco)
        chave = CalcHash(std::string_view(chave), Digest, outBinary, false);
    chave.resize(bloco, '\0');
    std::string interno(bloco, '\x36');
    std::string externo(bloco, '\x5C');
    for (std::size_t i = 0; i < bloco; ++i) {
        // A key byte 0x0B gives 0x3D in the inner block and 0x57 in the outer one.
        interno[i] = static_cast<char>(interno[i] ^ chave[i]);
        externo[i] = static_cast<char>(externo[i] ^ chave[i]);
    }
    interno.append(BinaryString);
    // The inner digest must enter as raw bytes; its hexadecimal text would give a different
    // result.
    externo += CalcHash(std::string_view(interno), Digest, outBinary, false);
    return CalcHash(std::string_view(externo), Digest, outBinary, false);
}

std::string TDFeSSL::Enviar(const std::string &ConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                            const std::string &AMimeType, const std::string &AAuthorizationHeader) {
    // Loaded on the caller's thread before the two ways of sending part, so a loading error
    // reaches the caller directly.
    if (FUseCertificateHTTP)
        CarregarCertificadoSeNecessario();
    const std::string tipo = AMimeType.empty() ? "application/soap+xml; charset=utf-8" : AMimeType;
    if (!FTimeOutPorThread) {
        // Held for the whole exchange, because this path uses the one shared HTTP provider.
        std::lock_guard<std::mutex> guarda(FHttpSendCriticalSection);
        return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, tipo, AAuthorizationHeader);
    }

    // Threads given up on earlier that have ended are freed now.
    std::erase_if(FAbandonadas, [](const std::unique_ptr<TDFeSendThread> &t) { return t->Done(); });
    // A steady clock keeps the wait right when the system time is changed. A negative time-out
    // counts as 0.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FTimeOut, 0));
    // The deadline is the caller's: the thread's transport sets none of its
    // own, which could end the exchange first with another text.
    std::unique_ptr<TDFeSSLHttpClass> transporte = CriarSSLHttpClass(FSSLHttpLib);
    transporte->SetTempoPeloChamador(true);
    auto thread = std::make_unique<TDFeSendThread>(std::move(transporte), FHttpSendCriticalSection, ConteudoXML, AURL,
                                                   ASoapAction, tipo);
    // Looks every 50 ms, so a reply that arrives after 120 ms is picked up at about 150 ms, and
    // the wait can overrun the deadline by about one pause.
    while (!thread->Done() && std::chrono::steady_clock::now() <= prazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Both texts are copied while the pointer is still valid; the move into the list below empties
    // it.
    const std::string resposta = thread->Response();
    const std::string erro = thread->ExceptMessage();
    if (!thread->Done()) {
        // An unfinished thread is kept after the abort so that the caller need not wait for its
        // end. A later send in this mode frees it once it is done, or else the destructor does.
        thread->Abort();
        FAbandonadas.push_back(std::move(thread));
    }
    // Tested before the empty reply, otherwise a failed exchange would be reported as a time-out.
    if (!erro.empty())
        throw EDfxDFeException("Erro na thread de envio: " + erro);
    if (resposta.empty())
        throw EDfxDFeException("Timeout - Não foi possível obter a resposta do servidor");
    return resposta;
}

void TDFeSSL::HTTPMethod(const std::string &AMethod, const std::string &AURL) {
    // Unlike HTTPGet and HTTPPost, this does not clear the provider first, so request data already
    // written there is kept for the exchange.
    FSSLHttpClass->HTTPMethod(AMethod, AURL);
}

std::string TDFeSSL::HTTPGet(const std::string &AURL) {
    FSSLHttpClass->Clear();
    FSSLHttpClass->HTTPMethod("GET", AURL);
    return FSSLHttpClass->DataResp().Bytes();
}

std::string TDFeSSL::HTTPPost(const std::string &ADataToSend, const std::string &AURL) {
    // Must come before the write, or it would discard the data to be posted.
    FSSLHttpClass->Clear();
    FSSLHttpClass->DataReq().WriteBuffer(ADataToSend.data(), static_cast<std::int64_t>(ADataToSend.size()));
    FSSLHttpClass->HTTPMethod("POST", AURL);
    return FSSLHttpClass->DataResp().Bytes();
}

void TDFeSSL::DescarregarCertificado() {
    if (FSSLCryptClass)
        FSSLCryptClass->DescarregarCertificado();
}

std::string TDFeSSL::SelecionarCertificado() {
    std::string serie = FSSLCryptClass->SelecionarCertificado();
    // An empty serial number means that nothing was chosen, and no load is attempted.
    if (!serie.empty())
        CarregarCertificado();
    return serie;
}

bool TDFeSSL::CarregarCertificadoPublico(std::string_view DadosX509Base64) {
    // Unloading first means that a refused or empty text does not leave the earlier certificate in
    // use.
    DescarregarCertificado();
    if (DadosX509Base64.empty())
        return false;
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509Base64);
}

// Compares only when both sides have 14 digits once punctuation is removed; a document issued
// under an 11-digit CPF, or a certificate without a CNPJ, passes unchecked.
void TDFeSSL::ValidarCNPJCertificado(std::string_view CNPJDocumento) {
    const std::string documento = rtl::SomenteDigitos(CNPJDocumento);
    if (documento.size() != 14)
        return;
    const std::string certificado = rtl::SomenteDigitos(CertCNPJ());
    if (certificado.size() != 14)
        return;
    // The document's number is validated before the comparison, so a mistyped one gets its own
    // message instead of being reported as a mismatch.
    const std::string erro = lookups::ChecarCNPJ(documento);
    if (!erro.empty())
        throw EDfxDFeException("Erro CNPJ Documento: " + erro);
    // The first eight digits name the company and the rest the branch and check digits, so a
    // certificate for 12345678000195 also serves a document of 12345678000276.
    if (documento.compare(0, 8, certificado, 0, 8) != 0)
        throw EDfxDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

} // namespace nfe
