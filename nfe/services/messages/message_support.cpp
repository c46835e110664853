/*
 * Small helpers shared by the messages: they build root tags and file name stamps, load saved
 * files, and read typed fields from whichever group the caller's TLeitor has current.
 */
#include "nfe/services/messages/message_support.h"

#include "platform/rtl/text_helpers.h"

namespace nfe {

// Gives the text without angle brackets, since wGrupo takes a tag's inner text: name "evento" and
// version "1.00" yield evento, the namespace attribute, then versao="1.00".
std::string RootTag(std::string_view name, std::string_view namespaceAttribute, std::string_view versao) {
    std::string tag(name);
    tag += ' ';
    tag += namespaceAttribute;
    tag += " versao=\"";
    tag += versao;
    tag += '"';
    return tag;
}

std::string FileNameTimeStamp() {
    return rtl::DataHoraParaTexto(rtl::Now(), "yyyymmddhhnnss");
}

std::string ReadMessageFile(const std::string &path) {
    TLeitor leitor;
    leitor.CarregarArquivo(path);
    return leitor.Arquivo();
}

std::string ReadText(TLeitor &leitor, std::string_view tag) {
    return leitor.rCampo(tcStr, tag).RawText();
}

int ReadInteger(TLeitor &leitor, std::string_view tag) {
    // The value is narrowed to int, so this suits codes and counters within int's range.
    return static_cast<int>(leitor.rCampo(tcInt, tag).RawInteger());
}

rtl::TDateTime ReadDateTime(TLeitor &leitor, std::string_view tag) {
    return leitor.rCampo(tcDatHor, tag).AsDateTime();
}

rtl::Currency ReadAmount(TLeitor &leitor, std::string_view tag) {
    return leitor.rCampo(tcDe2, tag).AsCurrency();
}

TnfxTipoAmbiente ReadEnvironment(TLeitor &leitor) {
    bool ok = false;
    return StrToTipoAmbiente(ok, ReadText(leitor, "tpAmb"));
}

std::string ReadVersion(TLeitor &leitor, std::string_view root) {
    return leitor.rAtributo("versao", root).RawText();
}

} // namespace nfe
