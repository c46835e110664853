/*
 * Turns one argument into INI content in UTF-8, whether it is the text itself or a file name.
 * LerIniArquivoOuString asks EhTextoIni first; direct text only has its escapes decoded, while
 * anything else must pass ArquivoIniExistente before the file's bytes go to DecodeTextFile. The
 * content of a file therefore does not pass through DecodificarEscapes.
 */
#include "platform/rtl/ini_input.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

int Hexa(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "\xNN" as the Windows-1252 character NN, in UTF-8.
std::string DecodificarEscapes(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // The bound makes sure that both digits exist; an incomplete or invalid sequence is copied
        // as it stands.
        if (texto[i] == '\\' && i + 3 < texto.size() && (texto[i + 1] == 'x' || texto[i + 1] == 'X')) {
            const int alto = Hexa(texto[i + 2]);
            const int baixo = Hexa(texto[i + 3]);
            if (alto >= 0 && baixo >= 0) {
                // For "\xE7" the digits are 14 and 7, so the code is 231, "ç"; i then skips three
                // characters and the loop the fourth.
                AppendUtf8(saida, Cp1252ToCodePoint(static_cast<unsigned char>(alto * 16 + baixo)));
                i += 3;
                continue;
            }
        }
        saida += texto[i];
    }
    return saida;
}

} // namespace

bool EhTextoIni(std::string_view AIniString) {
    return AIniString.find('[') != std::string_view::npos && AIniString.find(']') != std::string_view::npos &&
           AIniString.find('=') != std::string_view::npos;
}

std::string ArquivoIniExistente(std::string_view AIniString) {
    const bool documento =
        AIniString.find('<') != std::string_view::npos && AIniString.find('>') != std::string_view::npos;
    if (AIniString.empty() || documento || AIniString.size() >= 255 || AIniString.find('\0') != std::string_view::npos)
        throw Exception("String INI informada não é válida.");
    const std::string nome(AIniString);
    std::error_code erro;
    // A directory and a failed query are refused here too, since the error_code overload returns
    // false instead of throwing.
    if (!std::filesystem::is_regular_file(nome, erro))
        throw Exception("Arquivo: " + nome + " não encontrado.");
    return nome;
}

std::string LerIniArquivoOuString(std::string_view AIniString) {
    if (EhTextoIni(AIniString))
        return DecodificarEscapes(AIniString);
    const std::string nome = ArquivoIniExistente(AIniString);
    std::ifstream arquivo(nome, std::ios::binary);
    if (!arquivo)
        throw Exception("Arquivo: " + nome + " não encontrado.");
    std::string bytes((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    return DecodeTextFile(std::move(bytes));
}

} // namespace rtl
