// Feeds arbitrary bytes to what reads the suite's answers: the element
// reader, the code-page decoding and the record fillers, and to the body
// encoding of a request. An element read is a piece of the answer, a body is
// 7-bit text, and an address is found exactly when the status is "OK".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/purchasing/suite_protocol.h"

using namespace app;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (const char *contentType : {"text/xml; charset=ISO-8859-1", "text/xml; charset=utf-8", ""}) {
        const std::string answer = TextoDaResposta(bytes, contentType);
        for (const char *tag : {"status", "codigo", "texto", "IE", "", " UF "}) {
            const std::string text = lertag(tag, answer);
            Check(answer.find(text) != std::string::npos);
        }
        CodigoCadastrado(answer);
        TCadastro_cliente cliente;
        PreencheCliente(answer, cliente);
        TCadastro_prod produto;
        PreencheProduto(answer, produto);
        Check(produto.definido == RespostaOk(answer));
        TEndereco endereco;
        PreencheEndereco(answer, endereco);
        Check(endereco.definido == RespostaOk(answer));
    }
    // The input's first line as a tag name, the rest as the answer.
    const std::size_t line = bytes.find('\n');
    if (line != std::string::npos) {
        const std::string text = lertag(bytes.substr(0, line), std::string_view(bytes).substr(line + 1));
        Check(bytes.find(text, line + 1) != std::string::npos);
    }
    for (char c : CorpoDaRequisicao(bytes))
        Check(static_cast<unsigned char>(c) < 128);
    return 0;
}
