/*
 * Turns TXT text into records, and the layout's template lines into lists of expected field names,
 * so that a test can pair the two by position. Both readers cut their text with the same
 * SplitLines and Split, so a record and its template are divided alike and their field counts can
 * be compared.
 */
#include "txt_reader.h"

#include "nfe/writer/txt_layout.h"

namespace nfe::testing {

namespace {

std::vector<std::string> Split(const std::string &Linha) {
    std::vector<std::string> partes;
    std::size_t i = 0;
    // A bar closes a part, so "A||" gives "A" and an empty field, while "A|x" still gives x after
    // the loop.
    for (std::size_t bar = Linha.find('|'); bar != std::string::npos; bar = Linha.find('|', i)) {
        partes.push_back(Linha.substr(i, bar - i));
        i = bar + 1;
    }
    if (i < Linha.size())
        partes.push_back(Linha.substr(i));
    return partes;
}

std::vector<std::string> SplitLines(const std::string &Texto) {
    std::vector<std::string> linhas;
    std::size_t i = 0;
    while (i < Texto.size()) {
        // With CRLF the second character yields an empty stretch, which is dropped.
        std::size_t fim = Texto.find_first_of("\r\n", i);
        if (fim == std::string::npos)
            fim = Texto.size();
        if (fim > i)
            linhas.push_back(Texto.substr(i, fim - i));
        i = fim + 1;
    }
    return linhas;
}

} // namespace

std::vector<TxtRecord> ReadTxtRecords(const std::string &Txt) {
    std::vector<TxtRecord> registros;
    for (const std::string &linha : SplitLines(Txt)) {
        std::vector<std::string> partes = Split(linha);
        TxtRecord r{linha, partes.empty() ? linha : partes[0], {}};
        if (partes.size() > 1)
            r.Fields.assign(partes.begin() + 1, partes.end());
        registros.push_back(std::move(r));
    }
    return registros;
}

TxtFieldNames TemplateFieldNames(const std::string &Versao) {
    const std::string mark = "\xC2\xA8";
    TxtFieldNames nomes;
    for (std::string linha : SplitLines(LayoutTXTDaVersao(Versao))) {
        // Without a '>' find gives npos, and npos + 1 wraps to 0, so the line stays whole.
        linha = linha.substr(linha.find('>') + 1);
        std::vector<std::string> partes = Split(linha);
        std::string nome = partes.at(0);
        const char ultima = nome.back();
        // C02A becomes C02a; two-character names such as LA keep their capitals.
        if (nome.size() >= 3 && nome != "NOTA FISCAL" && ultima >= 'A' && ultima <= 'Z')
            nome.back() = static_cast<char>(ultima - 'A' + 'a');
        std::vector<std::string> campos;
        for (std::size_t i = 1; i < partes.size(); ++i) {
            const std::string &p = partes[i];
            if (p.size() > mark.size() && p.compare(p.size() - mark.size(), mark.size(), mark) == 0)
                campos.push_back(p.substr(0, p.size() - mark.size()));
            else
                campos.push_back("=" + p);
        }
        nomes[nome] = campos;
    }
    return nomes;
}

} // namespace nfe::testing
