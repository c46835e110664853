/*
 * Builds an XML string element by element and, in step with it, a record-based TXT image of the
 * same data taken from a layout of line templates. Opening a group extends the tag path used in
 * alerts, deepens the indentation and appends that group's templates to the image; each field then
 * goes through length checks into the XML and into the placeholders of the open group's records.
 * Group openings and closings must pair up, since path, indentation and TXT depth are all kept
 * between calls. Doubtful content is collected as alerts and does not stop the writing. Once the
 * last field is in, gtAjustarRegistros turns the image into final records, after which
 * SalvarArquivo can store either text.
 */
#include "nfe/document/tag_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include "nfe/document/code_rules.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

void ReplaceAll(std::string &s, std::string_view from, std::string_view to) {
    // An empty search text would match at every position without moving i forward, so the loop
    // below would not end.
    if (from.empty())
        return;
    size_t p = s.find(from);
    if (p == std::string::npos)
        return;
    std::string out;
    size_t i = 0;
    // Matches are looked for in the old text only, so a replacement that contains the searched
    // text is not replaced again.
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
    // A UTF-8 continuation byte has the bits 10xxxxxx and is not counted: "ção" takes 5 bytes and
    // gives 3.
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Fills on the left up to min bytes: "42" with min 5 becomes "00042". Text already that long is
// left whole, and a min of zero or less adds nothing.
void PadZeros(std::string &s, int min) {
    if (min > 0 && static_cast<int>(s.size()) < min)
        s.insert(0, static_cast<size_t>(min) - s.size(), '0');
}

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// Where "<" + `nome` + ">" first stands in `caminho`.
// The innermost "<nome>" or "<nome attributes…>" entry of the path, as
// [start, end); npos when the group is not open. A group opened with
// attributes must leave the path when it closes, or the path of a writer
// used again grows with every document.
std::pair<size_t, size_t> ProcurarGrupo(std::string_view caminho, std::string_view nome) {
    // Walks from the last entry back to the first. At p = 0 there is nothing further left, and p -
    // 1 wraps to npos, which ends the loop.
    for (size_t p = caminho.rfind('<'); p != std::string_view::npos; p = p > 0 ? caminho.rfind('<', p - 1) : p - 1) {
        const size_t depois = p + 1 + nome.size();
        if (caminho.substr(p + 1, nome.size()) != nome || depois >= caminho.size())
            continue;
        // The character after the name must close the entry or start its attributes; otherwise
        // "det" would also match an entry named "detPag".
        if (caminho[depois] == '>')
            return {p, depois + 1};
        if (caminho[depois] == ' ') {
            const size_t fim = caminho.find('>', depois);
            if (fim != std::string_view::npos)
                return {p, fim + 1};
        }
    }
    return {std::string::npos, 0};
}

// True when `tag` begins with one of the non-empty items of the
// "|"-separated list; text after the last "|" is no item.
bool TagIgnorada(std::string_view lista, std::string_view tag) {
    // Items match as prefixes, and a closing tag arrives here with its slash, so the item "ide"
    // covers "ide" and "ideX" but not "/ide", which needs an item of its own.
    size_t start = 0;
    for (size_t bar = lista.find('|'); bar != std::string_view::npos; bar = lista.find('|', start)) {
        const std::string_view item = lista.substr(start, bar - start);
        if (!item.empty() && tag.substr(0, item.size()) == item)
            return true;
        start = bar + 1;
    }
    return false;
}

// At least two digits, so 7 gives "07"; a longer number is not cut.
std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

} // namespace

// Adds one line to ListaDeAlertas by filling the marks of Opcoes.FormatoAlerta; FTagNivel supplies
// the path of the groups open at that moment. A message that is blank once trimmed adds nothing.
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
        // The level can be -1 when wGrupo writes a listed tag at level 0. It is held at zero,
        // because a negative count cast to size_t would ask for an enormous string.
        const int blanks = nivel > 0 ? nivel * Opcoes.TamanhoIdentacao : 0;
        ArquivoFormatoXML.append(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
    }
}

void TGerador::FecharLinha() {
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += "\r\n";
}

// Opens a group, or closes it when TAG begins with "/". The TXT depth, the tag path and the
// indentation are each updated here, also when Opcoes.SomenteValidar keeps the tag itself out of
// the XML.
void TGerador::wGrupo(std::string_view TAG, std::string_view ID, bool Identar) {
    const bool fecha = !TAG.empty() && TAG[0] == '/';
    std::string comPrefixo;
    std::string_view texto = TAG;
    if (!Prefixo.empty()) {
        // The prefix belongs behind the slash: with the prefix "ns:", "/ide" becomes "/ns:ide".
        comPrefixo = fecha ? "/" + Prefixo + std::string(TAG.substr(1)) : Prefixo + std::string(TAG);
        texto = comPrefixo;
    }

    // A self-closing tag or the XML declaration opens nothing: it neither
    // enters the path nor deepens the indentation of what follows.
    const bool vazia = !fecha && !texto.empty() && (texto.back() == '/' || texto.front() == '?');
    // Closing makes the parent's key current again, and a close at depth 0 is ignored. The closed
    // entry stays in FNiveisTXT beyond the depth, to be overwritten by the next group opened
    // there.
    if (fecha) {
        if (FProfundidadeTXT > 0)
            --FProfundidadeTXT;
        if (FProfundidadeTXT > 0)
            IDNivel = FNiveisTXT[FProfundidadeTXT - 1].Chave;
        else
            IDNivel.clear();
    } else if (!vazia) {
        if (++FProfundidadeTXT > FNiveisTXT.size())
            FNiveisTXT.emplace_back();
        // Must come before the attribute is handled below, so that the attribute fills the records
        // this group has just brought.
        gtNivel(ID);
    }

    // The TXT image of the group's attribute.
    if (!LayoutArquivoTXT.empty() &&
        (texto.find("=\"") != std::string_view::npos || texto.find("= \"") != std::string_view::npos)) {
        // Takes the first attribute only. In infNFe versao="4.00" the blank is at 6, the equals
        // sign at 13 and the quotes at 14 and 19, which gives the name versao and the value 4.00.
        const size_t igual = texto.find('=');
        const size_t blank = texto.find(' ');
        const size_t q1 = texto.find('"');
        const size_t q2 = texto.find('"', q1 + 1);
        if (blank != std::string_view::npos && blank < igual && q2 != std::string_view::npos) {
            gtCampo(rtl::TrimControls(texto.substr(blank + 1, igual - blank - 1)), texto.substr(q1 + 1, q2 - q1 - 1));
        }
    }

    if (!vazia && !TagIgnorada(FIgnorarTagNivel, texto)) {
        if (!fecha) {
            FTagNivel += '<';
            FTagNivel += texto;
            FTagNivel += '>';
        } else {
            const std::string_view nome = texto.substr(1);
            // Here the path is cut from the first entry starting with "det" to its end, so entries
            // opened inside it go as well. Other names remove just their own innermost entry.
            if (nome.substr(0, 3) == "det") {
                const size_t det = FTagNivel.find("<det");
                if (det != std::string::npos)
                    FTagNivel.erase(det);
            } else {
                const auto [inicio, fim] = ProcurarGrupo(FTagNivel, nome);
                if (inicio != std::string::npos)
                    FTagNivel.erase(inicio, fim - inicio);
            }
        }
    }

    // The level drops before a closing tag is written and rises after an opening one, which puts
    // both tags of a group in the same column.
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

// Writes one element. A negative ocorrencias skips the field altogether; 1 writes it even when
// empty; with other values an empty field is left out. min and max bound the length in characters,
// and breaking them only raises an alert: the value is still written as it is.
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
    // May point into FValor, so FValor must not change between the formatting and the end of the
    // write.
    std::string_view texto;
    bool vazio = false;
    auto data = [&](bool comHora, bool comData) {
        const rtl::TDateTime dt = valor.AsDateTime();
        rtl::Word y, m, d, h, n, s, ms;
        rtl::DecodeDateTime(dt, y, m, d, h, n, s, ms);
        // With a date, only the day part decides: a date at midnight is still written, with
        // T00:00:00. For a time alone, 00:00:00 counts as empty, whatever its milliseconds.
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
        // The explicit test for empty text is needed because all_of is true on an empty range. An
        // empty tcEsp is thus alerted even when the field is optional.
        if (Tipo == tcEsp && (texto.empty() || !std::all_of(texto.begin(), texto.end(), Digito))) {
            wAlerta(ID, tag, Descricao, "Conteúdo inválido");
        }
        break;
    case tcStrOrig:
        // Not trimmed, so a value made only of blanks counts as filled and is written with them.
        texto = comoTexto();
        vazio = texto.empty();
        break;
    case tcInt: {
        // A value that cannot be read as an integer is treated as 0. Padding applies to the
        // result, so 7 with min 3 gives "007".
        std::int64_t v = 0;
        if (!valor.TryAsInteger(v))
            v = 0;
        // The longest 64-bit integer takes 20 characters with its sign, so to_chars cannot run out
        // of room.
        char digitos[24];
        const auto fim = std::to_chars(digitos, digitos + sizeof digitos, v).ptr;
        formatado.assign(digitos, fim);
        PadZeros(formatado, min);
        texto = formatado;
        // Zero is left out only when ocorrencias is 0; a required field writes it as a value.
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
        // Dropping the separators turns 2024-03-05 into 20240305. An empty date stays empty, as
        // data has already set vazio.
        formatado = rtl::SomenteDigitos(data(false, true));
        texto = formatado;
        break;
    case tcHorCFe:
        formatado = rtl::SomenteDigitos(data(true, false));
        texto = formatado;
        break;
    case tcDatVcto: {
        formatado = data(false, true);
        // Turns 2024-03-05 into 05/03/2024. An empty date must skip this, since substr(8, 2)
        // throws on an empty string.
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
        // Indexing by the difference relies on tcDe2 to tcDe10 being consecutive in the
        // enumeration, in the order of this table.
        const int casas = casasPorTipo[Tipo - tcDe2];
        if (!Opcoes.SuprimirDecimais)
            ++min, ++max; // the separator counts in the length
        double numero = 0;
        // With SuprimirDecimais a whole number gets no decimals, while any other keeps those of
        // its kind. A value that cannot be read or formatted becomes the fixed text 0.00 and
        // counts as zero from here on.
        if (!valor.TryAsFloat(numero) ||
            !valor.FormatDecimal(Opcoes.SuprimirDecimais && valor.IsWholeNumber() ? 0 : casas, Opcoes.DecimalChar,
                                 formatado)) {
            formatado = "0.00";
            numero = 0;
        }
        PadZeros(formatado, min);
        texto = formatado;
        // The number itself is compared, not its text, so 0.001 in a two-decimal field is not
        // taken as empty.
        vazio = numero == 0 && ocorrencias == 0;
        break;
    }
    case tcDatHorCFe:
        break;
    case tcBoolStr:
        // vazio stays false, so a false value is written even when the field is optional.
        texto = valor.AsBoolean() ? "true" : "false";
        break;
    case tcNumStr: {
        formatado = rtl::TrimControls(comoTexto());
        // Decided before the padding, otherwise an empty value would turn into zeros and pass for
        // a filled one.
        vazio = formatado.empty();
        PadZeros(formatado, min);
        texto = formatado;
        break;
    }
    }

    std::string_view alerta;
    const int tamanho = Characters(texto);
    // An empty required field is alerted only when min asks for content, which lets callers pass
    // min 0 to write an empty element silently.
    if (ocorrencias == 1 && vazio && min > 0)
        alerta = "Nenhum valor informado";
    else if (tamanho < min && !texto.empty())
        alerta = "Tamanho menor que o mínimo permitido";
    // Tested last, so a text that is too long replaces whatever message was chosen above.
    if (tamanho > max)
        alerta = "Tamanho maior que o máximo permitido";
    if (!alerta.empty()) {
        if (alerta != "Nenhum valor informado" && !vazio)
            wAlerta(ID, tag, Descricao, std::string(alerta) + " [" + valor.AsString() + "]");
        else
            wAlerta(ID, tag, Descricao, alerta);
    }

    // Stands after the checks: a validation-only run still collects the alerts but adds neither
    // XML nor a TXT value.
    if (Opcoes.SomenteValidar || (vazio && ocorrencias != 1))
        return;
    // Only an element the XML carries fills its TXT field: a record none of
    // whose fields the XML holds is dropped.
    gtCampo(tag, vazio ? std::string_view() : texto);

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
        // Without ParseTextoXML the text goes in unchanged, so the caller must supply text that is
        // already valid as element content. The TXT image received it above, before any conversion
        // for XML.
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

// Chooses the element by the number of digits: 1 to 11 go out as CPF, none or 12 and more as CNPJ.
// Both are written with min 0, so short numbers are reported by the checks here and not by wCampo.
void TGerador::wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF, bool obrigatorio,
                             bool PreencheZeros) {
    std::string digitos = rtl::SomenteDigitos(rtl::TrimControls(CNPJCPF));
    const int ocorrencias = obrigatorio ? 1 : 0;
    // Only ever padded: a number longer than its element stays whole and is
    // alerted, never cut.
    if (digitos.empty() || digitos.size() > 11) {
        // An absent number is padded only when it is required; an optional one stays empty and
        // wCampo leaves it out.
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
    // Reached with the padded text: 10 digits pass as 11 when PreencheZeros is set and otherwise
    // raise this alert under both IDs.
    if (n != 0 && n != 11 && n != 14) {
        wAlerta(std::string(ID1) + "-" + std::string(ID2), "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    }
}

// Any cPais but 1058 ignores the number and writes an empty CNPJ element: ocorrencias 1 forces it
// out and min 0 keeps it free of alerts. For 1058 the digits must number exactly 14.
void TGerador::wCampoCNPJ(std::string_view ID, std::string_view CNPJ, int cPais, bool obrigatorio) {
    if (cPais != 1058) {
        wCampo(tcStr, ID, "CNPJ", 0, 0, 1, FieldValue(""));
        return;
    }
    const std::string digitos = rtl::SomenteDigitos(rtl::TrimControls(CNPJ));
    wCampo(tcEsp, ID, "CNPJ", 14, 14, obrigatorio ? 1 : 0, FieldValue(digitos), "CNPJ(MF)");
    // Runs for an empty number too, whether or not the field is required.
    if (!CNPJValido(digitos))
        wAlerta(ID, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
}

// Follows the same path as wCampoCNPJ, with a length of exactly 11.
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

// Appends raw text to the XML: nothing is converted or indented, the path and the TXT image are
// untouched, and SomenteValidar does not hold it back.
void TGerador::wTexto(std::string_view Texto) {
    ArquivoFormatoXML += Texto;
}

// Replaces the file's content with the chosen text plus one CR LF; every format other than fgXML
// saves the TXT image. Binary mode keeps line breaks as they are. The TXT should have been through
// gtAjustarRegistros first, or its keys and placeholders go to disk.
bool TGerador::SalvarArquivo(const std::string &CaminhoArquivo, TnfxFormatoGravacao FormatoGravacao) {
    std::ofstream out(CaminhoArquivo, std::ios::binary | std::ios::trunc);
    if (!out)
        throw rtl::EFCreateError("Cannot create file \"" + CaminhoArquivo + "\"");
    out << (FormatoGravacao == fgXML ? ArquivoFormatoXML : ArquivoFormatoTXT) << "\r\n";
    // Closed before the check, because buffered data may fail to reach the disk only at this
    // point.
    out.close();
    if (!out)
        throw rtl::EFCreateError("Cannot write file \"" + CaminhoArquivo + "\"");
    return true;
}

// Starts the records of a group: each layout line listed under ID is appended to the image as an
// unfilled template, and its position is remembered. An ID without lines leaves the level empty,
// which sends its fields to an enclosing group.
void TGerador::gtNivel(std::string_view ID) {
    IDNivel.assign(ID);
    for (char &c : IDNivel)
        c = rtl::UpperAscii(c);
    // Lets a level be started without wGrupo: at depth 0 it becomes the first one.
    if (FProfundidadeTXT == 0)
        ++FProfundidadeTXT;
    if (FNiveisTXT.size() < FProfundidadeTXT)
        FNiveisTXT.emplace_back();
    NivelTXT &nivel = FNiveisTXT[FProfundidadeTXT - 1];
    nivel.Chave = IDNivel;
    nivel.Linhas.clear();
    if (LayoutArquivoTXT.empty() || IDNivel.empty())
        return;
    if (const std::vector<std::uint32_t> *linhas = LayoutArquivoTXT.LinesOf(IDNivel)) {
        for (const std::uint32_t i : *linhas) {
            const std::size_t inicio = ArquivoFormatoTXT.size();
            ArquivoFormatoTXT += LayoutArquivoTXT[i];
            // Inicio and Fim enclose the record without its CR, and Cursor starts at its
            // beginning. A 20-byte template appended at 100 is kept as 100 to 120, with the CR at
            // 120 and the next record at 121.
            nivel.Linhas.push_back({i, inicio, ArquivoFormatoTXT.size(), inicio});
            ArquivoFormatoTXT += '\r';
        }
    }
}

// The open group whose records a field fills: the innermost one, or, when
// its opening brought no record, the nearest enclosing one that did. A
// group without an ID stops the search: its fields fill nothing.
TGerador::NivelTXT *TGerador::GrupoDosCampos() {
    for (std::size_t i = FProfundidadeTXT; i-- > 0;) {
        NivelTXT &nivel = FNiveisTXT[i];
        if (nivel.Chave.empty())
            return nullptr;
        // A live record has its CR at Fim, so Fim must lie inside the image. If the image has been
        // shortened meanwhile, the stored positions no longer hold and nothing is filled.
        if (!nivel.Linhas.empty())
            return nivel.Linhas.back().Fim < ArquivoFormatoTXT.size() ? &nivel : nullptr;
    }
    return nullptr;
}

// Replaces the placeholder "|TAG" plus mark by "|value" in the records of the group found by
// GrupoDosCampos. When none is left to fill, a non-empty value may instead get a record of its
// own, further down.
void TGerador::gtCampo(std::string_view Tag, std::string_view ConteudoProcessado) {
    if (LayoutArquivoTXT.empty())
        return;
    NivelTXT *nivel = GrupoDosCampos();
    if (!nivel)
        return;
    const std::string_view tag = rtl::TrimControls(Tag);
    FLugar.assign(1, '|');
    for (char c : tag)
        FLugar += rtl::UpperAscii(c);
    FLugar += TxtPlaceholderMark;
    // A bar inside a value would shift every later field and a line break
    // would start a forged record: a bar becomes a blank, a line break ";".
    FPreenchido.assign(1, '|');
    for (std::size_t k = 0; k < ConteudoProcessado.size(); ++k) {
        const char c = ConteudoProcessado[k];
        if (c == '|')
            FPreenchido += ' ';
        else if (c == '\r' || c == '\n') {
            // CR LF counts as a single break, so "a", CR LF, "b" becomes "a;b" and not "a;;b".
            FPreenchido += ';';
            if (c == '\r' && k + 1 < ConteudoProcessado.size() && ConteudoProcessado[k + 1] == '\n')
                ++k;
        } else
            FPreenchido += c;
    }
    // Only the records of that group: an earlier record that lacked this
    // field must not receive a later record's value. They are filled in
    // place, so that a field costs the size of its records, not of the image.
    std::string &txt = ArquivoFormatoTXT;
    std::vector<LinhaTXT> &linhas = nivel->Linhas;
    bool preenchido = false;
    for (std::size_t k = 0; k < linhas.size(); ++k) {
        LinhaTXT &l = linhas[k];
        if (!LayoutArquivoTXT.LineHas(l.Modelo, FLugar))
            continue;
        // Cut at Fim, so that the search cannot run into the next record and fill its placeholder.
        const std::string_view linha = std::string_view(txt).substr(0, l.Fim);
        // Fields that arrive in layout order are found right after the previous one. Only when
        // that fails does the search go back to the start of the record, up to the cursor.
        std::size_t p = linha.find(FLugar, l.Cursor);
        if (p == std::string_view::npos)
            p = linha.substr(0, l.Cursor + FLugar.size()).find(FLugar, l.Inicio);
        if (p == std::string_view::npos)
            continue; // filled already
        txt.replace(p, FLugar.size(), FPreenchido);
        // Signed, as a value shorter than its placeholder shrinks the record. Added to an unsigned
        // position, a negative delta wraps to the right result.
        const std::ptrdiff_t delta =
            static_cast<std::ptrdiff_t>(FPreenchido.size()) - static_cast<std::ptrdiff_t>(FLugar.size());
        l.Fim += delta;
        l.Cursor = p + FPreenchido.size();
        // Only later records of this same group need moving: enclosing groups have theirs earlier
        // in the text, and groups still open inside this one brought none.
        for (std::size_t j = k + 1; j < linhas.size(); ++j) {
            linhas[j].Inicio += delta;
            linhas[j].Fim += delta;
            linhas[j].Cursor += delta;
        }
        preenchido = true;
    }
    // A size of 1 is the bar alone: an empty value never creates a further record.
    if (preenchido || FPreenchido.size() == 1)
        return;

    // A repeated field of a record that holds only it: each further value
    // gets its own record, after the last one of its kind.
    for (std::size_t k = linhas.size(); k-- > 0;) {
        const std::uint32_t modelo = linhas[k].Modelo;
        if (LayoutArquivoTXT.OnlyPlaceholder(modelo) != FLugar)
            continue;
        std::string registro = LayoutArquivoTXT[modelo];
        const std::size_t p = registro.find(FLugar);
        registro.replace(p, FLugar.size(), FPreenchido);
        // Just behind the CR of record k. If that record ends at 60, the new one starts at 61, and
        // one of 8 bytes moves all later positions by 9.
        const std::size_t inicio = linhas[k].Fim + 1;
        txt.insert(inicio, registro + '\r');
        const std::size_t delta = registro.size() + 1;
        for (std::size_t j = k + 1; j < linhas.size(); ++j) {
            linhas[j].Inicio += delta;
            linhas[j].Fim += delta;
            linhas[j].Cursor += delta;
        }
        // Inserted right after its model, so that linhas keeps the order of the text, on which the
        // shifting of later records depends.
        linhas.insert(linhas.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                      {modelo, inicio, inicio + registro.size(), inicio + p + FPreenchido.size()});
        return;
    }
}

// Turns the filled image into the final text: drops untouched templates and keys, empties unfilled
// placeholders and puts ID in place. Call it once, after the last field; a second run could take a
// ">" inside a value for the end of a key.
void TGerador::gtAjustarRegistros(std::string_view ID) {
    // The rewrite makes every stored record position stale, so no level may remain open.
    FProfundidadeTXT = 0;
    std::string saida;
    saida.reserve(ArquivoFormatoTXT.size());
    bool idPosto = false;
    const std::string_view txt = ArquivoFormatoTXT;
    std::size_t i = 0;
    while (i < txt.size()) {
        std::size_t fim = txt.find_first_of("\r\n", i);
        if (fim == std::string_view::npos)
            fim = txt.size();
        std::string_view linha = txt.substr(i, fim - i);
        // CR LF is skipped as one break, a lone CR or LF as another. After a last line without a
        // break, i passes the end and the loop stops.
        i = fim + (fim + 1 < txt.size() && txt[fim] == '\r' && txt[fim + 1] == '\n' ? 2 : 1);
        if (linha.empty() || LayoutArquivoTXT.IsUnfilledTemplate(linha))
            continue; // a group that never received a field
        // The key is cut off: the record is the trimmed text after ">".
        const std::size_t gt = linha.find('>');
        const bool comChave = gt != std::string_view::npos;
        if (comChave)
            linha = rtl::TrimControls(linha.substr(gt + 1));
        const std::size_t comeco = saida.size();
        for (std::size_t p = 0; p < linha.size();) {
            const std::size_t marca = linha.find(TxtPlaceholderMark, p);
            if (marca == std::string_view::npos) {
                saida.append(linha.substr(p));
                break;
            }
            // Unfilled placeholders become empty fields; a mark inside a
            // value is no placeholder.
            const std::size_t bar = linha.rfind('|', marca);
            const std::size_t depois = marca + TxtPlaceholderMark.size();
            if (bar != std::string_view::npos && bar >= p &&
                LayoutArquivoTXT.IsPlaceholder(linha.substr(bar, depois - bar))) {
                // Keeps the text up to and including the bar and drops the name and the mark, so
                // an unfilled field between two filled ones leaves two bars side by side.
                saida.append(linha.substr(p, bar + 1 - p));
            } else {
                saida.append(linha.substr(p, depois - p));
            }
            p = depois;
        }
        std::string_view escrita = std::string_view(saida).substr(comeco);
        if (!idPosto) {
            const std::size_t id = escrita.find("^ID^");
            // Only the first record holding the mark anywhere but at its very start receives ID;
            // idPosto leaves later marks as they are.
            if (id != std::string_view::npos && id > 0) {
                saida.replace(comeco + id, 4, ID);
                idPosto = true;
            }
        }
        if (comChave) {
            // Taken again because the replacement above may have moved or resized saida, leaving
            // the earlier view invalid.
            escrita = std::string_view(saida).substr(comeco);
            // The record name is the text before the first bar. From three characters on, a final
            // letter is lowered, so "C02A" becomes "C02a"; "B12" ends in a digit and "ZA" is too
            // short, so both stay.
            const std::string_view nome = escrita.substr(0, escrita.find('|'));
            if (nome.size() >= 3 && nome != "NOTA FISCAL" && !(nome.back() >= '0' && nome.back() <= '9'))
                saida[comeco + nome.size() - 1] = rtl::LowerAscii(nome.back());
        }
        saida += "\r\n";
    }
    // Last on purpose: txt and the views cut from it point into the old image until here.
    ArquivoFormatoTXT = std::move(saida);
}

} // namespace nfe
