/*
 * Turns request data into the text that is sent and answer bytes into record fields. A Requisicao
 * routine joins elements inside the envelope, and CorpoDaRequisicao makes that text fit for
 * sending. On the way back TextoDaResposta yields Windows-1252 text, from which the readers take
 * single elements with lertag. The readers test RespostaOk first, so an answer without "OK" leads
 * to a fallback or an unfilled record. Nothing is kept between calls; gerachave alone depends on
 * the clock.
 */
#include "app/purchasing/suite_protocol.h"

#include <cstdio>

#include "app/purchasing/text_routines.h"
#include "lookups/validator.h"
#include "nfe/document/state_codes.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/number_format.h"

namespace app {

namespace {

// "<name>value</name>", the value as it is.
std::string Elemento(std::string_view Nome, std::string_view Valor) {
    std::string out;
    // The 5 counts the brackets and the slash: "uf" with "SP" needs 2 * 2 + 2 + 5 = 11 characters,
    // the length of "<uf>SP</uf>".
    out.reserve(Nome.size() * 2 + Valor.size() + 5);
    out.append("<").append(Nome).append(">").append(Valor).append("</").append(Nome).append(">");
    return out;
}

std::string Requisicao(std::string_view Elementos) {
    return "<orv><req>" + std::string(Elementos) + "</req></orv>";
}

// Expects a code point, not a Windows-1252 byte: the euro sign is byte 128 but code point 8364,
// and so is escaped.
bool Escapado(char32_t c) {
    return c < 33 || c > 128 || c == '*' || c == '#' || c == '%' || c == '<' || c == '>' || c == ' ' || c == '[' ||
           c == ']';
}

// The charset parameter of a Content-Type, in small letters; empty when none.
std::string Charset(std::string_view ContentType) {
    // Small letters let "Charset=UTF-8" match the names TextoDaResposta compares. The views below
    // point into tipo, so the result is copied out on return.
    const std::string tipo = rtl::LowerCaseCp1252(ContentType);
    const std::size_t at = tipo.find("charset=");
    if (at == std::string::npos)
        return {};
    // 8 is the length of "charset=". From "text/xml; charset="UTF-8"; a=b" the next steps leave
    // "utf-8" in quotes, then without them.
    std::string_view valor = std::string_view(tipo).substr(at + 8);
    valor = valor.substr(0, valor.find(';'));
    return std::string(rtl::TrimWhere(valor, [](char c) { return rtl::IsControlOrSpace(c) || c == '"'; }));
}

std::string Latin1ParaCp1252(std::string_view Corpo) {
    std::string out;
    out.reserve(Corpo.size());
    for (char c : Corpo) {
        // An ISO-8859-1 byte equals its code point, so no decoding table is needed. The unsigned
        // cast keeps bytes above 127 from turning negative; a negative result means that
        // Windows-1252 lacks the character.
        const int byte = rtl::CodePointToCp1252(static_cast<unsigned char>(c));
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

// A missing element arrives as "" and gives 0, just as "12a" does.
int InteiroOuZero(std::string_view Texto) {
    int32_t valor = 0;
    return rtl::TryStrToInt(rtl::TrimControls(Texto), valor) ? valor : 0;
}

} // namespace

std::string lertag(std::string_view Tag, std::string_view Resposta) {
    const std::string_view nome = rtl::TrimControls(Tag);
    const std::string abre = "<" + std::string(nome) + ">";
    const std::string fecha = "</" + std::string(nome) + ">";
    // The tag must match exactly, including case: "<UF>" is not found by "uf", nor is an opening
    // tag that carries attributes.
    const std::size_t inicio = Resposta.find(abre);
    if (inicio == std::string_view::npos)
        return {};
    const std::size_t depois = inicio + abre.size();
    // The search starts at the beginning of the answer, not after the opening. In "<uf>SP</uf>"
    // depois is 4 and fim is 6, which gives the two characters "SP". The test on fim < depois also
    // keeps the unsigned subtraction from wrapping.
    const std::size_t fim = Resposta.find(fecha);
    if (fim == std::string_view::npos || fim < depois)
        return {};
    return std::string(Resposta.substr(depois, fim - depois));
}

// The comparison is exact: "ok", " OK" and a missing status all count as failure.
bool RespostaOk(std::string_view Resposta) {
    return lertag("status", Resposta) == "OK";
}

std::string gerachave(std::string_view Palavra, const rtl::Clock &Relogio) {
    // In these formats nn stands for minutes, as mm is the month. Time, word and date make 9 + 5 +
    // 8 = 22 bytes, which Base64 turns into eight groups of four characters, the last padded with
    // "==". A word of another length would change that.
    const std::string hora = rtl::FormatDateTime("zzzhhnnss", Relogio.NowLocal());
    const std::string data = rtl::FormatDateTime("yyyyddmm", Relogio.NowLocal());
    return rtl::EncodeBase64(hora + std::string(Palavra) + data);
}

std::string CorpoDaRequisicao(std::string_view Requisicao) {
    const std::string_view texto = rtl::TrimControls(Requisicao);
    // In a web-service request the first "=" is the first padding sign of the key, so the escaping
    // starts there and "</chave>" goes out as "%3C/chave%3E". The file server's requests have no
    // key; unless a value holds a "=", their text is not escaped at all.
    const std::size_t igual = texto.find('=');
    std::string corpo(texto.substr(0, igual == std::string_view::npos ? texto.size() : igual + 1));
    if (igual != std::string_view::npos) {
        for (char c : texto.substr(igual + 1)) {
            const char32_t codigo = rtl::Cp1252ToCodePoint(static_cast<unsigned char>(c));
            if (!Escapado(codigo)) {
                corpo += c;
                continue;
            }
            std::string utf8;
            rtl::AppendUtf8(utf8, codigo);
            // One character can give several groups: "\xE3" is code point 227, in UTF-8 the bytes
            // C3 A3, and goes out as "%C3%A3".
            for (unsigned char byte : utf8) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", byte);
                corpo += hex;
            }
        }
    }
    // Runs last, when the part after "=" is already 7-bit. One byte is one character here, so the
    // length does not change.
    for (char &c : corpo)
        if (static_cast<unsigned char>(c) > 127)
            c = '?';
    return corpo;
}

std::string TextoDaResposta(std::string_view Corpo, std::string_view ContentType) {
    const std::string charset = Charset(ContentType);
    if (charset == "utf-8" || charset == "utf8")
        return rtl::Utf8ToCp1252(Corpo);
    // ASCII is a subset of Windows-1252, so both bodies are copied as they are. ISO-8859-1 must
    // not join them: the two sets differ in bytes 128 to 159, which Latin1ParaCp1252 handles.
    if (charset == "windows-1252" || charset == "cp1252" || charset == "us-ascii")
        return std::string(Corpo);
    return Latin1ParaCp1252(Corpo);
}

std::string RequisicaoAtivo() {
    return Requisicao(Elemento("tpreq", "ATIVO"));
}

std::string RequisicaoPath(std::string_view Pasta) {
    return Requisicao(Elemento("tpreq", "PATH") + Elemento("pasta", Pasta));
}

std::string RequisicaoRectxt(std::string_view Pasta, std::string_view Arquivo) {
    return Requisicao(Elemento("tpreq", "RECTXT") + Elemento("pasta", Pasta) + Elemento("arquivo", Arquivo));
}

std::string RequisicaoEnvio(std::string_view Pasta, std::string_view Arquivo, std::string_view Texto) {
    return Requisicao(Elemento("tpreq", "ENVIO") + Elemento("pasta", Pasta) + Elemento("arquivo", Arquivo) +
                      Elemento("texto", Texto));
}

// The element names are the ones PreencheCliente reads back, such as xFant for fantasia; change
// them together. The codigo is not sent, as it comes back in the answer.
std::string RequisicaoCadpart(std::string_view Chave, const TCadastro_cliente &c) {
    return Requisicao(Elemento("chave", Chave) + Elemento("tpreq", "CADPART") + Elemento("cnpj", c.cnpj) +
                      Elemento("xNome", c.nome) + Elemento("xFant", c.fantasia) + Elemento("xLgr", c.endereco) +
                      Elemento("nro", c.numero) + Elemento("xCpl", c.complemento) + Elemento("xBairro", c.bairro) +
                      Elemento("xMun", c.cidade) + Elemento("UF", c.uf) + Elemento("CEP", c.cep) +
                      Elemento("fone", c.fone) + Elemento("IE", c.ie));
}

std::string RequisicaoPart(std::string_view Chave, std::string_view Cnpj) {
    return Requisicao(Elemento("chave", Chave) + Elemento("tpreq", "PART") + Elemento("cnpj", Cnpj));
}

std::string RequisicaoProd(std::string_view Chave, std::string_view Barra) {
    return Requisicao(Elemento("chave", Chave) + Elemento("tpreq", "PROD") + Elemento("barra", Barra) +
                      Elemento("ncm", "False"));
}

std::string RequisicaoCep(std::string_view Chave, std::string_view Cep, std::string_view Uf) {
    std::string elementos = Elemento("chave", Chave) + Elemento("tpreq", "CEP") + Elemento("cep", Cep);
    if (nfe::SiglaParaCodigoUF(Uf) >= 0)
        elementos += Elemento("uf", Uf);
    return Requisicao(elementos);
}

// An "OK" answer without a codigo element gives "", not "99999".
std::string CodigoCadastrado(std::string_view Resposta) {
    return RespostaOk(Resposta) ? lertag("codigo", Resposta) : "99999";
}

void PreencheCliente(std::string_view Resposta, TCadastro_cliente &c) {
    if (!RespostaOk(Resposta))
        return;
    // From here on a missing element empties its field, while fields the answer does not cover,
    // such as email and id_cidade, keep their values.
    c.codigo = InteiroOuZero(lertag("codigo", Resposta));
    c.cnpj = lertag("cnpj", Resposta);
    c.nome = lertag("xNome", Resposta);
    c.fantasia = lertag("xFant", Resposta);
    c.endereco = lertag("xLgr", Resposta);
    c.numero = lertag("nro", Resposta);
    c.complemento = lertag("xCpl", Resposta);
    c.bairro = lertag("xBairro", Resposta);
    c.cidade = lertag("xMun", Resposta);
    c.uf = lertag("UF", Resposta);
    c.cep = lertag("CEP", Resposta);
    c.fone = lertag("fone", Resposta);
    c.ie = lertag("IE", Resposta);
    // Must follow the fields above, since it uses the new uf and ie. The validator is given UTF-8,
    // the record holds Windows-1252, hence the conversions. c.ie is assigned only once the
    // formatting has succeeded, so an exception leaves the received text.
    try {
        lookups::TDfxValidador validador;
        validador.SetIgnorarChar("./-");
        validador.SetTipoDocto(lookups::TDfxValTipoDocto::docInscEst);
        validador.SetComplemento(rtl::Cp1252ToUtf8(c.uf));
        validador.SetDocumento(rtl::Cp1252ToUtf8(c.ie));
        c.ie = sonumeros(rtl::Utf8ToCp1252(validador.Formatar()));
    } catch (const std::exception &) {
        // The registration stays as the service wrote it.
    }
}

void PreencheProduto(std::string_view Resposta, TCadastro_prod &p) {
    if (!RespostaOk(Resposta))
        return;
    // codigo, grupo, similar, the stock and the prices are not touched; the caller keeps what it
    // had there.
    p.definido = true;
    p.descricao = lertag("desc", Resposta);
    p.un = lertag("un", Resposta);
    p.barra = lertag("barra", Resposta);
    p.marca = lertag("marca", Resposta);
    p.ref = lertag("ref", Resposta);
    p.ncm = lertag("ncm", Resposta);
    p.cest = lertag("cest", Resposta);
}

void PreencheEndereco(std::string_view Resposta, TEndereco &e) {
    // Assigned in both cases, so a failed look-up clears an earlier hit. The old texts remain, so
    // test definido before reading them.
    e.definido = RespostaOk(Resposta);
    if (!e.definido)
        return;
    e.logradouro = lertag("xLgr", Resposta);
    e.numero = lertag("nro", Resposta);
    e.complemento = lertag("xCpl", Resposta);
    e.bairro = lertag("xBairro", Resposta);
    e.cidade = lertag("xMun", Resposta);
    e.uf = lertag("UF", Resposta);
    e.cep = lertag("CEP", Resposta);
    e.longitude = lertag("longitude", Resposta);
    e.latitude = lertag("latitude", Resposta);
}

} // namespace app
