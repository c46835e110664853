// The suite's request and answer texts, without the network: requests are
// one line of XML under <orv><req>, values inserted as they are; answers are
// read element by element (lertag), never parsed as XML. Texts are
// Windows-1252; the body travels as 7-bit text (CorpoDaRequisicao).
#pragma once

#include <string>
#include <string_view>

#include "app/purchasing/suite_records.h"
#include "platform/rtl/clock.h"

namespace app {

// What a request gets when the exchange fails in any way.
inline constexpr std::string_view RespostaFalha = "<orv><resp><status>FALHA</status></resp></orv>";

// The text between the first "<" + tag + ">" and the first "</" + tag + ">"
// (the tag trimmed of blanks); empty when the opening is missing or the
// closing is missing or comes before the opening's end.
std::string lertag(std::string_view Tag, std::string_view Resposta);

// True when the answer's status is "OK".
bool RespostaOk(std::string_view Resposta);

// The request key: the local time as "zzzhhmmss", the five-letter word, the
// local date as "yyyyddmm", in Base64 (32 characters ending in "=="). The
// clock is read once for the time and once for the date.
std::string gerachave(std::string_view Palavra, const rtl::Clock &Relogio = rtl::CurrentClock());

// The body that carries a request: the text trimmed of blanks and control
// characters at both ends; after its first "=", each character outside 33-128
// or among * # % < > [ ] and the blank as "%XX" for each byte of its UTF-8
// form; then any byte above 127 still left (before the "=") as "?".
std::string CorpoDaRequisicao(std::string_view Requisicao);

// An answer body as Windows-1252 text: decoded by the charset its Content-Type
// names (UTF-8, Windows-1252, ISO-8859-1, US-ASCII), else as ISO-8859-1; a
// character Windows-1252 lacks becomes "?".
std::string TextoDaResposta(std::string_view Corpo, std::string_view ContentType);

// The requests of the file server.
std::string RequisicaoAtivo();
std::string RequisicaoPath(std::string_view Pasta);
std::string RequisicaoRectxt(std::string_view Pasta, std::string_view Arquivo);
std::string RequisicaoEnvio(std::string_view Pasta, std::string_view Arquivo, std::string_view Texto);

// The requests of the web service, each with its key.
std::string RequisicaoCadpart(std::string_view Chave, const TCadastro_cliente &Cadastro);
std::string RequisicaoPart(std::string_view Chave, std::string_view Cnpj);
std::string RequisicaoProd(std::string_view Chave, std::string_view Barra);
// The uf element only when Uf names a state.
std::string RequisicaoCep(std::string_view Chave, std::string_view Cep, std::string_view Uf);

// What the answers give. Each leaves the record as it is unless the status
// is "OK" (the address: definido false then).
// CADPART: the codigo on "OK", else "99999".
std::string CodigoCadastrado(std::string_view Resposta);
// PART: codigo (0 when not a number) and the partner's texts; ie formatted
// for its state and cut to its digits, or as received when it does not format.
void PreencheCliente(std::string_view Resposta, TCadastro_cliente &Cadastro);
// PROD: definido and the product's texts.
void PreencheProduto(std::string_view Resposta, TCadastro_prod &Produto);
// CEP: definido and the address's texts.
void PreencheEndereco(std::string_view Resposta, TEndereco &Endereco);

} // namespace app
