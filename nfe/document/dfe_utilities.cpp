/*
 * Checks invoice fields, looks up municipalities, hashes the CSRT and cuts a document element out
 * of a wrapper. The nRE and nDraw checks compare a two-digit year with the clock, so their answers
 * change with the current date. Both look-ups go through one process-wide object and set its cache
 * path before they search, so a call leaves that path changed for the next user of the object. The
 * other routines work on their arguments alone.
 */
#include "nfe/document/dfe_utilities.h"

#include <openssl/evp.h>

#include "lookups/check_digit.h"
#include "lookups/latin_text.h"
#include "nfe/document/dfe_exception.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The last two digits of the current year (21 in 2021).
int AnoAtualDoisDigitos() {
    rtl::Word ano, mes, dia;
    rtl::DecodeDate(rtl::CurrentClock().NowLocal(), ano, mes, dia);
    return ano % 100;
}

// The caller must have made sure that the text holds digits only and is short enough for an int;
// the callers here pass two or three digits.
int Numero(std::string_view digitos) {
    int n = 0;
    for (const char c : digitos)
        n = n * 10 + (c - '0');
    return n;
}

// Both ends count: in 2021 a margin of 1 accepts 20, 21 and 22.
bool DentroDe(int ano, int margem) {
    const int atual = AnoAtualDoisDigitos();
    return ano >= atual - margem && ano <= atual + margem;
}

// The shared look-up with its cache file moved into `pasta`.
lookups::TDfxIBGE &IBGENaPasta(std::string_view pasta) {
    lookups::TDfxIBGE &ibge = IBGECompartilhado();
    std::string destino = pasta.empty() ? rtl::ProgramFolder() : std::string(pasta);
    if (destino.back() != '/' && destino.back() != '\\')
        destino += '/';
    const std::string atual = ibge.CacheArquivo();
    // Only the folder changes, the file name stays: "/a/x.txt" with the folder "/b" becomes
    // "/b/x.txt". Either kind of slash ends the folder part, and a path without one is all file
    // name.
    const std::size_t barra = atual.find_last_of("/\\");
    const std::string nome = barra == std::string::npos ? atual : atual.substr(barra + 1);
    ibge.SetCacheArquivo(destino + (nome.empty() ? "DfxIBGE.txt" : nome));
    return ibge;
}

} // namespace

bool RegistroExportacaoValido(std::string_view nRE) {
    if (nRE.empty() || nRE == "000000000000")
        return true;
    if (nRE.size() != 12 || !lookups::OnlyDigits(nRE))
        return false;
    // Safe to convert because the length and digit test came first. Unlike the next two checks,
    // this one strips no punctuation, so a formatted number fails.
    const int sequencia = Numero(nRE.substr(9, 3));
    return DentroDe(Numero(nRE.substr(0, 2)), 1) && sequencia >= 1 && sequencia <= 999;
}

bool AtoDrawbackValido(std::string_view nDraw) {
    std::string digitos = rtl::SomenteDigitos(nDraw);
    // The long form carries a four-digit year; dropping its first two digits leaves the short
    // form, so 20210012345 is checked as 210012345.
    if (digitos.size() == 11)
        digitos.erase(0, 2);
    if (digitos.size() != 9 || !DentroDe(Numero(digitos.substr(0, 2)), 2))
        return false;
    return digitos.substr(8, 1) == lookups::DigitoModulo11(digitos.substr(0, 8), 2, 9);
}

bool NumeroRECOPIValido(std::string_view nRECOPI) {
    const std::string digitos = rtl::SomenteDigitos(nRECOPI);
    if (digitos.size() != 20)
        return false;
    // The 19th digit is computed over the first 18, and the 20th over the first 19, so the second
    // check digit also covers the first.
    return digitos.substr(18, 1) == lookups::DigitoModulo11(digitos.substr(0, 18), 1, 18) &&
           digitos.substr(19, 1) == lookups::DigitoModulo11(digitos.substr(0, 19), 1, 19);
}

bool CodigoNVEValido(std::string_view NVE) {
    return NVE.size() == 6 && lookups::IsAsciiLetter(NVE[0]) && lookups::IsAsciiLetter(NVE[1]) &&
           lookups::OnlyDigits(NVE.substr(2));
}

lookups::TDfxIBGE &IBGECompartilhado() {
    static lookups::TDfxIBGE ibge;
    return ibge;
}

std::string NomeMunicipioDoCodigo(int CodigoMunicipio, std::string_view PastaCache) {
    lookups::TDfxIBGE &ibge = IBGENaPasta(PastaCache);
    // The result list belongs to the shared object, so the name is copied out before another
    // search can replace it.
    return ibge.BuscarPorCodigo(CodigoMunicipio) > 0 ? ibge.Cidades()[0].Municipio : std::string();
}

int CodigoMunicipioDoNome(std::string_view Nome, std::string_view UF, std::string_view PastaCache) {
    lookups::TDfxIBGE &ibge = IBGENaPasta(PastaCache);
    return ibge.BuscarPorNome(Nome, UF, false) > 0 ? ibge.Cidades()[0].CodMunicipio : 0;
}

std::string HashCSRT(std::string_view CSRT, std::string_view ChaveAcesso) {
    const std::string texto = rtl::Utf8ToCp1252(std::string(CSRT) + std::string(ChaveAcesso));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_Digest(texto.data(), texto.size(), digest, &tamanho, EVP_sha1(), nullptr) != 1)
        throw EDfxDFeException("Falha ao calcular o SHA-1 do CSRT");
    // The 20 raw digest bytes are encoded, not their hexadecimal text.
    return rtl::EncodeBase64(std::string_view(reinterpret_cast<const char *>(digest), tamanho));
}

std::string ElementoDocumentoComNamespace(std::string_view XML, std::string_view Elemento, std::string_view Namespace) {
    const std::string nome(Elemento);
    std::string declaracao;
    if (const std::size_t inicio = XML.find("<?"); inicio != std::string_view::npos) {
        const std::size_t fim = XML.find("?>", inicio);
        if (fim != std::string_view::npos)
            declaracao = XML.substr(inicio, fim + 2 - inicio);
    }

    std::string elemento;
    const std::string conteudo = rtl::TextoEntre(XML, "<" + nome + " xmlns", "</" + nome + ">");
    if (!conteudo.empty()) {
        // The search markers are not part of the text between them, so both are put back around
        // it.
        elemento = "<" + nome + " xmlns" + conteudo + "</" + nome + ">";
    } else {
        // Without a namespace of its own: found without regard to case, up
        // to its end tag or the end of the text.
        const std::string minusculo = rtl::LowerCaseCp1252(XML);
        const std::string abre = rtl::LowerCaseCp1252("<" + nome + ">");
        const std::size_t inicio = minusculo.find(abre);
        if (inicio != std::string::npos) {
            // Positions found in the lower-cased copy are used to cut the original text. This
            // holds because lower-casing Windows-1252 replaces byte for byte and keeps the length.
            const std::size_t de = inicio + abre.size();
            const std::size_t ate = minusculo.find(rtl::LowerCaseCp1252("</" + nome + ">"), de);
            const std::string_view dentro =
                XML.substr(de, ate == std::string::npos ? std::string_view::npos : ate - de);
            if (!dentro.empty())
                elemento =
                    "<" + nome + " xmlns=\"" + std::string(Namespace) + "\">" + std::string(dentro) + "</" + nome + ">";
        }
    }
    return elemento.empty() ? std::string() : declaracao + elemento;
}

} // namespace nfe
