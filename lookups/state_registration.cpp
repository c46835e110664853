// State registrations (inscrição estadual): one table-driven engine for the
// 27 states. Each rule row gives the number's shape position by position and
// how its one or two check digits come from the shared weight table; the rows
// are data so that a state's change is a row edit.
#include <array>
#include <string>
#include <vector>

#include "lookups/latin_text.h"
#include "lookups/validator.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace lookups {

namespace {

constexpr std::size_t Campo = 14;

// Row r, column c: weight of the c-th character from the right of the
// 14-position field (column 1 is the last character).
constexpr int Pesos[14][14] = {
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},   {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5},
    {2, 0, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},   {0, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0},   {0, 2, 3, 4, 5, 6, 7, 0, 0, 8, 9, 0, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5},   {0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8},
    {0, 0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7},   {0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 0}, {0, 0, 0, 0, 10, 8, 7, 6, 5, 4, 3, 1, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 0, 0},  {0, 0, 2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7},
};

struct Digito {
    const char *letras; // A, B, C, D or E as below
    int modulo;
    int linha; // row of Pesos; 0 = no such digit
};

// One rule row. Rows of a state are tried in order; the first whose
// selection fits the number is used. An empty selection fits any number.
struct RegraIE {
    const char *uf;
    std::size_t seTamanho;   // the number has this length (0: any)
    char sePrimeiro;         // the number starts with this character ('\0': any)
    const char *seSegundoEm; // the number's second character is one of these ("": any)
    const char *deNumero;    // the number, as text, is at least this ("": no bound)
    const char *ateNumero;   // ... and at most this ("": no bound)
    // Positions from the first character to the last, blank-separated; "x*N"
    // repeats an entry N times.
    const char *padrao;
    Digito primeiro;
    Digito segundo;
    int valorPara10;
    int valorPara11;
};

constexpr Digito Sem{"", 0, 0};

constexpr RegraIE Regras[] = {
    {"AC", 9, 0, "", "", "", "0 1 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"AC", 0, 0, "", "", "", "0 1 0-9*9 DVX DVY", {"E", 11, 2}, {"E", 11, 1}, 0, 0},
    {"AL", 0, 0, "", "", "", "2 4 0-9*6 DVX", {"BD", 11, 1}, Sem, 0, 0},
    {"AP", 0, 0, "", "030170010", "030190229", "0 3 0-9*6 DVX", {"CE", 11, 1}, Sem, 0, 1},
    {"AP", 0, 0, "", "030190230", "", "0 3 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"AP", 0, 0, "", "", "", "0 3 0-9*6 DVX", {"CE", 11, 1}, Sem, 0, 0},
    {"AM", 0, 0, "", "", "", "0-9*8 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"BA", 0, 0, "0123458", "", "", "0-9*7 DVY DVX", {"E", 10, 2}, {"E", 10, 3}, 0, 0},
    {"BA", 0, 0, "", "", "", "0-9*7 DVY DVX", {"E", 11, 2}, {"E", 11, 3}, 0, 0},
    {"CE", 0, 0, "", "", "", "0 0-9*7 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"DF", 0, 0, "", "", "", "0 7,8 0-9*9 DVX DVY", {"E", 11, 2}, {"E", 11, 1}, 0, 0},
    {"ES", 0, 0, "", "", "", "0-9*8 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"GO", 0, 0, "", "101031050", "101199979", "1 0,1,5 0-9*6 DVX", {"E", 11, 1}, Sem, 1, 0},
    {"GO", 0, 0, "", "", "", "1 0,1,5 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"MA", 0, 0, "", "", "", "1 2 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"MT", 0, 0, "", "", "", "0-9*10 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"MS", 0, 0, "", "", "", "2 8 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"MG", 0, 0, "", "", "", "0-9*11 DVX DVY", {"AE", 10, 10}, {"E", 11, 11}, 0, 0},
    {"PA", 0, 0, "", "", "", "1 5 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"PB", 0, 0, "", "", "", "1 6 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"PR", 0, 0, "", "", "", "0-9*8 DVX DVY", {"E", 11, 9}, {"E", 11, 8}, 0, 0},
    {"PE", 14, 0, "", "", "", "1 8 1-9 0-9*10 DVX", {"E", 11, 7}, Sem, 0, 1},
    {"PE", 0, 0, "", "", "", "0-9*7 DVX DVY", {"E", 11, 14}, {"E", 11, 7}, 0, 0},
    {"PI", 0, 0, "", "", "", "1 9 0-9*6 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"RJ", 0, 0, "", "", "", "1,7,8,9 0-9*6 DVX", {"E", 11, 8}, Sem, 0, 0},
    {"RN", 9, 0, "", "", "", "2 0 0-9*6 DVX", {"BD", 11, 1}, Sem, 0, 0},
    {"RN", 0, 0, "", "", "", "2 0 0-9*7 DVX", {"BD", 11, 11}, Sem, 0, 0},
    {"RS", 0, 0, "", "", "", "0-9*9 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"RO", 9, 0, "", "", "", "1-9 0-9*7 DVX", {"E", 11, 4}, Sem, 0, 1},
    {"RO", 0, 0, "", "", "", "0-9*13 DVX", {"E", 11, 1}, Sem, 0, 1},
    {"RR", 0, 0, "", "", "", "2 4 0-9*6 DVX", {"D", 9, 5}, Sem, 0, 0},
    {"SC", 0, 0, "", "", "", "0-9*8 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"SP", 0, 'P', "", "", "", "P 0-9*8 DVX 0-9*3", {"D", 11, 12}, Sem, 0, 0},
    {"SP", 0, 0, "", "", "", "0-9*8 DVX 0-9*2 DVY", {"D", 11, 12}, {"D", 11, 13}, 0, 0},
    {"SE", 0, 0, "", "", "", "0-9*8 DVX", {"E", 11, 1}, Sem, 0, 0},
    {"TO", 11, 0, "", "", "", "2 9 0,9 1,2,3,9 0-9*6 DVX", {"E", 11, 6}, Sem, 0, 0},
    {"TO", 0, 0, "", "", "", "0-9*8 DVX", {"E", 11, 1}, Sem, 0, 0},
};

// Changes some states make to the number itself before their rule applies,
// whether or not the caller asked for adjustment.
struct AjusteIE {
    const char *uf;
    std::size_t deTamanho, ateTamanho; // lengths that are padded
    std::size_t para;                  // left-padded with "0" to this length
};

constexpr AjusteIE Ajustes[] = {
    {"BA", 0, 8, 9},
    {"MT", 9, 9, 11},
};

bool Seleciona(const RegraIE &regra, const std::string &docto) {
    if (regra.seTamanho != 0 && docto.size() != regra.seTamanho)
        return false;
    if (regra.sePrimeiro != '\0' && (docto.empty() || docto[0] != regra.sePrimeiro))
        return false;
    if (*regra.seSegundoEm != '\0' &&
        (docto.size() < 2 || std::string_view(regra.seSegundoEm).find(docto[1]) == std::string_view::npos))
        return false;
    if (*regra.deNumero != '\0' && docto < regra.deNumero)
        return false;
    if (*regra.ateNumero != '\0' && docto > regra.ateNumero)
        return false;
    return true;
}

std::vector<std::string> Posicoes(std::string_view padrao) {
    std::vector<std::string> posicoes;
    std::size_t pos = 0;
    while (pos < padrao.size()) {
        std::size_t fim = padrao.find(' ', pos);
        if (fim == std::string_view::npos)
            fim = padrao.size();
        std::string_view entrada = padrao.substr(pos, fim - pos);
        int vezes = 1;
        if (const std::size_t estrela = entrada.find('*'); estrela != std::string_view::npos) {
            vezes = std::stoi(std::string(entrada.substr(estrela + 1)));
            entrada = entrada.substr(0, estrela);
        }
        for (int i = 0; i < vezes; ++i)
            posicoes.emplace_back(entrada);
        pos = fim + 1;
    }
    return posicoes;
}

bool ConfereEntrada(const std::string &entrada, char c) {
    if (entrada.empty())
        return c == ' ';
    if (entrada == "0-9" || entrada == "DVX" || entrada == "DVY")
        return IsAsciiDigit(c);
    if (entrada.find(',') != std::string::npos) {
        for (std::size_t i = 0; i < entrada.size(); i += 2)
            if (entrada[i] == c)
                return true;
        return false;
    }
    if (entrada.size() == 3 && entrada[1] == '-')
        return c >= entrada[0] && c <= entrada[2];
    return entrada.size() == 1 && entrada[0] == c;
}

bool Contem(const char *letras, char letra) {
    return std::string_view(letras).find(letra) != std::string_view::npos;
}

int CalcularDigitoIE(const std::string &campo, const Digito &regra, int valorPara10, int valorPara11) {
    int soma = 0, dezenas = 0;
    for (std::size_t i = 0; i < Campo; ++i) {
        if (!IsAsciiDigit(campo[i]))
            continue;
        const int produto = (campo[i] - '0') * Pesos[regra.linha - 1][Campo - 1 - i];
        soma += produto;
        dezenas += produto / 10;
    }
    if (Contem(regra.letras, 'A'))
        soma += dezenas;
    else if (Contem(regra.letras, 'B'))
        soma *= 10;
    else if (Contem(regra.letras, 'C'))
        soma += 5 + 4 * valorPara11;

    int digito = soma % regra.modulo;
    if (Contem(regra.letras, 'E'))
        digito = regra.modulo - digito;
    if (digito == 10)
        digito = valorPara10;
    if (digito == 11)
        digito = valorPara11;
    return digito;
}

} // namespace

void TDfxValidador::ValidarIE() {
    if (rtl::TrimControls(UpperLatin1(fsDocto)) == "ISENTO")
        return;

    if (fsComplemento.empty()) {
        fsMsgErro = "Informe a UF no campo Complemento";
        return;
    }
    ValidarUF(fsComplemento);
    if (!fsMsgErro.empty())
        return;

    bool caracteresOk = fsDocto.size() >= 2 && (IsAsciiDigit(fsDocto[0]) || fsDocto[0] == 'P');
    for (std::size_t i = 1; caracteresOk && i < fsDocto.size(); ++i)
        caracteresOk = IsAsciiDigit(fsDocto[i]);
    if (!caracteresOk) {
        fsMsgErro = "Caracteres inválidos na Inscrição Estadual";
        return;
    }

    for (const AjusteIE &ajuste : Ajustes)
        if (fsComplemento == ajuste.uf && fsDocto.size() >= ajuste.deTamanho && fsDocto.size() <= ajuste.ateTamanho)
            fsDocto = rtl::ZerosEsquerda(fsDocto, ajuste.para);

    const RegraIE *regra = nullptr;
    for (const RegraIE &candidata : Regras) {
        if (fsComplemento == candidata.uf && Seleciona(candidata, fsDocto)) {
            regra = &candidata;
            break;
        }
    }
    const std::vector<std::string> posicoes = regra ? Posicoes(regra->padrao) : std::vector<std::string>{};
    const std::size_t tamanho = posicoes.size();

    // A state without a rule ("EX") expects nothing; cutting its number to
    // nothing would only lose it.
    if (tamanho > 0)
        AjustarDocto(tamanho);

    if (tamanho == 0 || fsDocto.size() != tamanho) {
        fsMsgErro = "Tamanho inválido: Esperado " + std::to_string(tamanho) +
                    " caracteres, mas foram digitados somente " + std::to_string(fsDocto.size()) + " caracteres.";
    } else {
        const std::string campo = rtl::PreencherEsquerda(fsDocto, Campo, ' ');
        int informadoX = -1, informadoY = -1;
        for (std::size_t i = 0; i < Campo && fsMsgErro.empty(); ++i) {
            // Positions before the number are blank entries.
            const std::size_t inicio = Campo - tamanho;
            static const std::string Vazia;
            const std::string &entrada = i < inicio ? Vazia : posicoes[i - inicio];
            if (!ConfereEntrada(entrada, campo[i])) {
                fsMsgErro = "Dígito " + std::to_string(i + 1 + tamanho - Campo) + " deveria ser " + entrada + " ";
            } else if (entrada == "DVX") {
                informadoX = campo[i] - '0';
            } else if (entrada == "DVY") {
                informadoY = campo[i] - '0';
            }
        }

        if (fsMsgErro.empty()) {
            const Digito *passos[] = {&regra->primeiro, &regra->segundo};
            const int informados[] = {informadoX, informadoY};
            for (int passo = 0; passo < 2; ++passo) {
                if (passos[passo]->linha <= 0)
                    break;
                const int digito = CalcularDigitoIE(campo, *passos[passo], regra->valorPara10, regra->valorPara11);
                fsDigitoCalculado = std::to_string(digito);
                if (digito != informados[passo]) {
                    MensagemDigito("Dígito verificador inválido.", ".. Calculado: ");
                    break;
                }
            }
        }
    }

    if (!fsMsgErro.empty())
        fsMsgErro = "Insc.Estadual inválida para " + fsComplemento + " " + fsMsgErro;
}

} // namespace lookups
