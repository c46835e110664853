#include "nfe/document/tag_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "nfe/document/code_rules.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The placeholder mark of the TXT template ("¨").
constexpr std::string_view Marca = "\xC2\xA8";

void ReplaceAll(std::string &s, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    size_t p = s.find(from);
    if (p == std::string::npos)
        return;
    std::string out;
    size_t i = 0;
    for (; p != std::string::npos; p = s.find(from, i)) {
        out.append(s, i, p - i);
        out.append(to);
        i = p + from.size();
    }
    out.append(s, i, std::string::npos);
    s.swap(out);
}

// Lengths count characters, not bytes.
int Characters(std::string_view s) {
    int n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void PadZeros(std::string &s, int min) {
    if (min > 0 && static_cast<int>(s.size()) < min)
        s.insert(0, static_cast<size_t>(min) - s.size(), '0');
}

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// Where "<" + `nome` + ">" first stands in `caminho`.
size_t ProcurarGrupo(std::string_view caminho, std::string_view nome) {
    for (size_t p = caminho.find('<'); p != std::string_view::npos; p = caminho.find('<', p + 1)) {
        if (caminho.substr(p + 1, nome.size()) == nome && p + 1 + nome.size() < caminho.size() &&
            caminho[p + 1 + nome.size()] == '>')
            return p;
    }
    return std::string::npos;
}

// True when `tag` begins with one of the non-empty items of the
// "|"-separated list; text after the last "|" is no item.
bool TagIgnorada(std::string_view lista, std::string_view tag) {
    size_t start = 0;
    for (size_t bar = lista.find('|'); bar != std::string_view::npos; bar = lista.find('|', start)) {
        const std::string_view item = lista.substr(start, bar - start);
        if (!item.empty() && tag.substr(0, item.size()) == item)
            return true;
        start = bar + 1;
    }
    return false;
}

std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eol = text.find_first_of("\r\n", i);
        if (eol == std::string_view::npos) {
            lines.emplace_back(text.substr(i));
            break;
        }
        lines.emplace_back(text.substr(i, eol - i));
        i = eol + (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

} // namespace

void TGerador::wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao, std::string_view Alerta) {
    if (rtl::TrimControls(Alerta).empty())
        return;
    std::string linha = Opcoes.FormatoAlerta;
    ReplaceAll(linha, "%TAGNIVEL%", FTagNivel);
    ReplaceAll(linha, "%TAG%", TAG);
    ReplaceAll(linha, "%ID%", ID);
    ReplaceAll(linha, "%MSG%", Alerta);
    ReplaceAll(linha, "%DESCRICAO%", rtl::TrimControls(Descricao));
    ListaDeAlertas.push_back(std::move(linha));
}

void TGerador::AbrirLinha(int nivel) {
    if (Opcoes.IdentarXML) {
        const int blanks = nivel > 0 ? nivel * Opcoes.TamanhoIdentacao : 0;
        ArquivoFormatoXML.append(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
    }
}

void TGerador::FecharLinha() {
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += "\r\n";
}

void TGerador::wGrupo(std::string_view TAG, std::string_view ID, bool Identar) {
    const bool fecha = !TAG.empty() && TAG[0] == '/';
    std::string comPrefixo;
    std::string_view texto = TAG;
    if (!Prefixo.empty()) {
        comPrefixo = fecha ? "/" + Prefixo + std::string(TAG.substr(1)) : Prefixo + std::string(TAG);
        texto = comPrefixo;
    }

    gtNivel(ID);

    // The TXT image of the group's attribute.
    if (!LayoutArquivoTXT.empty() &&
        (texto.find("=\"") != std::string_view::npos || texto.find("= \"") != std::string_view::npos)) {
        const size_t igual = texto.find('=');
        const size_t blank = texto.find(' ');
        const size_t q1 = texto.find('"');
        const size_t q2 = texto.find('"', q1 + 1);
        if (blank != std::string_view::npos && blank < igual && q2 != std::string_view::npos) {
            gtCampo(rtl::TrimControls(texto.substr(blank + 1, igual - blank - 1)), texto.substr(q1 + 1, q2 - q1 - 1));
        }
    }

    // A self-closing tag or the XML declaration opens nothing: it neither
    // enters the path nor deepens the indentation of what follows.
    const bool vazia = !fecha && !texto.empty() && (texto.back() == '/' || texto.front() == '?');
    if (!vazia && !TagIgnorada(FIgnorarTagNivel, texto)) {
        if (!fecha) {
            FTagNivel += '<';
            FTagNivel += texto;
            FTagNivel += '>';
        } else {
            const std::string_view nome = texto.substr(1);
            if (nome.substr(0, 3) == "det") {
                const size_t det = FTagNivel.find("<det");
                if (det != std::string::npos)
                    FTagNivel.erase(det);
            } else {
                const size_t p = ProcurarGrupo(FTagNivel, nome);
                if (p != std::string::npos)
                    FTagNivel.erase(p, nome.size() + 2);
            }
        }
    }

    if (Identar && fecha)
        --Opcoes.FNivelIdentacao;
    // A listed tag is written one level shallower; the level itself stays.
    const int nivel = Opcoes.FNivelIdentacao - (TagIgnorada(FIgnorarTagIdentacao, texto) ? 1 : 0);
    if (!Opcoes.SomenteValidar) {
        AbrirLinha(nivel);
        ArquivoFormatoXML += '<';
        ArquivoFormatoXML += texto;
        ArquivoFormatoXML += '>';
        FecharLinha();
    }
    if (Identar && !fecha && !vazia)
        ++Opcoes.FNivelIdentacao;
}

void TGerador::wCampo(TnfxTipoCampo Tipo, std::string_view IDArg, std::string_view TAGArg, int min, int max,
                      int ocorrencias, const FieldValue &valor, std::string_view Descricao, bool ParseTextoXML,
                      std::string_view AtributoArg) {
    if (ocorrencias < 0)
        return;
    const std::string_view ID = rtl::TrimControls(IDArg);
    const std::string_view atributo = rtl::TrimControls(AtributoArg);
    std::string comPrefixo;
    std::string_view tag = rtl::TrimControls(TAGArg);
    if (!Prefixo.empty()) {
        comPrefixo = Prefixo + std::string(tag);
        tag = comPrefixo;
    }

    // The value as written, before cleaning: a view of the value's own
    // text, or of FValor, where it is formatted.
    std::string &formatado = FValor;
    std::string_view texto;
    bool vazio = false;
    auto data = [&](bool comHora, bool comData) {
        const rtl::TDateTime dt = valor.AsDateTime();
        rtl::Word y, m, d, h, n, s, ms;
        rtl::DecodeDateTime(dt, y, m, d, h, n, s, ms);
        vazio = comData ? std::trunc(dt) == 0 : h == 0 && n == 0 && s == 0;
        if (vazio)
            return std::string();
        std::string out;
        if (comData)
            out = InteiroComZeros(y, 4) + "-" + Two(m) + "-" + Two(d);
        if (comData && comHora)
            out += "T";
        if (comHora)
            out += Two(h) + ":" + Two(n) + ":" + Two(s);
        return out;
    };
    auto comoTexto = [&]() -> std::string_view {
        if (valor.IsString())
            return valor.RawText();
        formatado = valor.AsString();
        return formatado;
    };

    switch (Tipo) {
    case tcStr:
    case tcEsp:
        texto = rtl::TrimControls(comoTexto());
        vazio = texto.empty();
        if (Tipo == tcEsp && (texto.empty() || !std::all_of(texto.begin(), texto.end(), Digito))) {
            wAlerta(ID, tag, Descricao, "Conteúdo inválido");
        }
        break;
    case tcStrOrig:
        texto = comoTexto();
        vazio = texto.empty();
        break;
    case tcInt: {
        std::int64_t v = 0;
        if (!valor.TryAsInteger(v))
            v = 0;
        char digitos[24];
        const auto fim = std::to_chars(digitos, digitos + sizeof digitos, v).ptr;
        formatado.assign(digitos, fim);
        PadZeros(formatado, min);
        texto = formatado;
        vazio = v == 0 && ocorrencias == 0;
        break;
    }
    case tcDat:
        formatado = data(false, true);
        texto = formatado;
        break;
    case tcDatHor:
        formatado = data(true, true);
        texto = formatado;
        break;
    case tcHor:
        formatado = data(true, false);
        texto = formatado;
        break;
    case tcDatCFe:
        formatado = rtl::SomenteDigitos(data(false, true));
        texto = formatado;
        break;
    case tcHorCFe:
        formatado = rtl::SomenteDigitos(data(true, false));
        texto = formatado;
        break;
    case tcDatVcto: {
        formatado = data(false, true);
        if (!vazio)
            formatado = formatado.substr(8, 2) + "/" + formatado.substr(5, 2) + "/" + formatado.substr(0, 4);
        texto = formatado;
        break;
    }
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe8:
    case tcDe10: {
        static constexpr int casasPorTipo[] = {2, 3, 4, 6, 8, 10};
        const int casas = casasPorTipo[Tipo - tcDe2];
        if (!Opcoes.SuprimirDecimais)
            ++min, ++max; // the separator counts in the length
        double numero = 0;
        if (!valor.TryAsFloat(numero) ||
            !valor.FormatDecimal(Opcoes.SuprimirDecimais && valor.IsWholeNumber() ? 0 : casas, Opcoes.DecimalChar,
                                 formatado)) {
            formatado = "0.00";
            numero = 0;
        }
        PadZeros(formatado, min);
        texto = formatado;
        vazio = numero == 0 && ocorrencias == 0;
        break;
    }
    case tcDatHorCFe:
        break;
    case tcBoolStr:
        texto = valor.AsBoolean() ? "true" : "false";
        break;
    case tcNumStr: {
        formatado = rtl::TrimControls(comoTexto());
        vazio = formatado.empty();
        PadZeros(formatado, min);
        texto = formatado;
        break;
    }
    }

    std::string_view alerta;
    const int tamanho = Characters(texto);
    if (ocorrencias == 1 && vazio && min > 0)
        alerta = "Nenhum valor informado";
    else if (tamanho < min && !texto.empty())
        alerta = "Tamanho menor que o mínimo permitido";
    if (tamanho > max)
        alerta = "Tamanho maior que o máximo permitido";
    if (!alerta.empty()) {
        if (alerta != "Nenhum valor informado" && !vazio)
            wAlerta(ID, tag, Descricao, std::string(alerta) + " [" + valor.AsString() + "]");
        else
            wAlerta(ID, tag, Descricao, alerta);
    }

    if (Opcoes.SomenteValidar)
        return;
    gtCampo(tag, vazio ? std::string_view() : texto);

    if (vazio && ocorrencias != 1)
        return;
    std::string &xml = ArquivoFormatoXML;
    AbrirLinha(Opcoes.FNivelIdentacao);
    xml += '<';
    xml += tag;
    if (!atributo.empty()) {
        xml += ' ';
        xml += atributo;
    }
    if (vazio) {
        if (Opcoes.TagVaziaNoFormatoResumido) {
            xml += "/>";
        } else {
            xml += "></";
            xml += tag;
            xml += '>';
        }
    } else {
        xml += '>';
        if (ParseTextoXML)
            AcrescentarTextoParaXML(xml, Opcoes.RetirarEspacos, texto, Opcoes.RetirarAcentos, true, Opcoes.QuebraLinha);
        else
            xml += texto;
        xml += "</";
        xml += tag;
        xml += '>';
    }
    FecharLinha();
}

void TGerador::wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF, bool obrigatorio,
                             bool PreencheZeros) {
    std::string digitos = rtl::SomenteDigitos(rtl::TrimControls(CNPJCPF));
    const int ocorrencias = obrigatorio ? 1 : 0;
    // Only ever padded: a number longer than its element stays whole and is
    // alerted, never cut.
    if (digitos.empty() || digitos.size() > 11) {
        if (PreencheZeros && (obrigatorio || !digitos.empty()) && digitos.size() < 14) {
            digitos = rtl::ZerosEsquerda(digitos, 14);
        }
        wCampo(tcStr, ID1, "CNPJ", 0, 14, ocorrencias, FieldValue(digitos));
        if (!digitos.empty() && !CNPJValido(digitos))
            wAlerta(ID1, "CNPJ", "CNPJ", "Conteúdo inválido");
    } else {
        if (PreencheZeros && digitos.size() < 11)
            digitos = rtl::ZerosEsquerda(digitos, 11);
        wCampo(tcStr, ID2, "CPF", 0, 11, ocorrencias, FieldValue(digitos));
        if (!CPFValido(digitos))
            wAlerta(ID2, "CPF", "CPF", "Conteúdo inválido");
    }
    const size_t n = digitos.size();
    if (n != 0 && n != 11 && n != 14) {
        wAlerta(std::string(ID1) + "-" + std::string(ID2), "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    }
}

void TGerador::wCampoCNPJ(std::string_view ID, std::string_view CNPJ, int cPais, bool obrigatorio) {
    if (cPais != 1058) {
        wCampo(tcStr, ID, "CNPJ", 0, 0, 1, FieldValue(""));
        return;
    }
    const std::string digitos = rtl::SomenteDigitos(rtl::TrimControls(CNPJ));
    wCampo(tcEsp, ID, "CNPJ", 14, 14, obrigatorio ? 1 : 0, FieldValue(digitos), "CNPJ(MF)");
    if (!CNPJValido(digitos))
        wAlerta(ID, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
}

void TGerador::wCampoCPF(std::string_view ID, std::string_view CPF, int cPais, bool obrigatorio) {
    if (cPais != 1058) {
        wCampo(tcStr, ID, "CPF", 0, 0, 1, FieldValue(""));
        return;
    }
    const std::string digitos = rtl::SomenteDigitos(rtl::TrimControls(CPF));
    wCampo(tcEsp, ID, "CPF", 11, 11, obrigatorio ? 1 : 0, FieldValue(digitos), "CPF");
    if (!CPFValido(digitos))
        wAlerta(ID, "CPF", "CPF", "Conteúdo inválido");
}

void TGerador::wTexto(std::string_view Texto) {
    ArquivoFormatoXML += Texto;
}

bool TGerador::SalvarArquivo(const std::string &CaminhoArquivo, TnfxFormatoGravacao FormatoGravacao) {
    std::ofstream out(CaminhoArquivo, std::ios::binary | std::ios::trunc);
    if (!out)
        throw rtl::EFCreateError("Cannot create file \"" + CaminhoArquivo + "\"");
    out << (FormatoGravacao == fgXML ? ArquivoFormatoXML : ArquivoFormatoTXT) << "\r\n";
    out.close();
    if (!out)
        throw rtl::EFCreateError("Cannot write file \"" + CaminhoArquivo + "\"");
    return true;
}

void TGerador::gtNivel(std::string_view ID) {
    IDNivel.assign(ID);
    for (char &c : IDNivel)
        c = rtl::UpperAscii(c);
    if (LayoutArquivoTXT.empty() || ID.empty())
        return;
    FInicioGrupoTXT = ArquivoFormatoTXT.size();
    const std::string marca = "<" + IDNivel + ">";
    for (const std::string &linha : LayoutArquivoTXT) {
        if (rtl::UpperAscii(linha).find(marca) != std::string::npos)
            ArquivoFormatoTXT += linha + "\r";
    }
}

void TGerador::gtCampo(std::string_view Tag, std::string_view ConteudoProcessado) {
    if (LayoutArquivoTXT.empty() || FInicioGrupoTXT > ArquivoFormatoTXT.size())
        return;
    const std::string marca = "<" + IDNivel + ">";
    const std::string procura = "|" + rtl::UpperAscii(Tag) + std::string(Marca);
    std::string lugar = "|";
    lugar += rtl::UpperAscii(rtl::TrimControls(Tag));
    lugar += Marca;
    std::string preenchido = "|";
    preenchido += ConteudoProcessado;
    // Only the lines of the latest group: an earlier record that lacked this
    // field must not receive a later record's value. They are filled in
    // place, so that a field costs the size of its group, not of the image.
    size_t i = FInicioGrupoTXT;
    while (i < ArquivoFormatoTXT.size()) {
        size_t fim = ArquivoFormatoTXT.find('\r', i);
        if (fim == std::string::npos)
            fim = ArquivoFormatoTXT.size();
        const std::string_view linha = std::string_view(ArquivoFormatoTXT).substr(i, fim - i);
        if (linha.find(marca) != std::string_view::npos && rtl::UpperAscii(linha).find(procura) != std::string::npos) {
            const size_t p = linha.find(lugar);
            if (p != std::string_view::npos) {
                ArquivoFormatoTXT.replace(i + p, lugar.size(), preenchido);
                fim = fim - lugar.size() + preenchido.size();
            }
        }
        i = fim + 1;
    }
}

void TGerador::gtAjustarRegistros(std::string_view ID) {
    // Every placeholder of the template, "|" through its mark.
    std::vector<std::string> lugares;
    for (const std::string &modelo : LayoutArquivoTXT) {
        for (size_t bar = modelo.find('|'); bar != std::string::npos; bar = modelo.find('|', bar + 1)) {
            const size_t marca = modelo.find(Marca, bar);
            if (marca == std::string::npos)
                break;
            const size_t proxima = modelo.find('|', bar + 1);
            if (proxima != std::string::npos && proxima < marca)
                continue; // not this bar's placeholder
            lugares.push_back(modelo.substr(bar, marca + Marca.size() - bar));
        }
    }

    std::vector<std::string> saida;
    for (std::string linha : SplitLines(ArquivoFormatoTXT)) {
        const bool intocada =
            linha.find(Marca) != std::string::npos &&
            std::find(LayoutArquivoTXT.begin(), LayoutArquivoTXT.end(), linha) != LayoutArquivoTXT.end();
        if (intocada)
            continue; // a group that never received a field
        const size_t id = linha.find("^ID^");
        if (id != std::string::npos && id > 0)
            ReplaceAll(linha, "^ID^", ID);
        for (const std::string &lugar : lugares)
            ReplaceAll(linha, lugar, "|");
        const size_t gt = linha.find('>');
        if (gt != std::string::npos) {
            linha = std::string(rtl::TrimControls(std::string_view(linha).substr(gt + 1)));
            const size_t bar = linha.find('|');
            const std::string nome = linha.substr(0, bar);
            if (nome.size() >= 3 && nome != "NOTA FISCAL" && !(nome.back() >= '0' && nome.back() <= '9')) {
                linha[nome.size() - 1] = rtl::LowerAscii(nome.back());
            }
        }
        saida.push_back(std::move(linha));
    }
    ArquivoFormatoTXT.clear();
    for (const std::string &linha : saida)
        ArquivoFormatoTXT += linha + "\r\n";
}

} // namespace nfe
