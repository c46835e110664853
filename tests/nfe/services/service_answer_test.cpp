#include "nfe/services/service_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace nfe {
namespace {

TEST(ServiceAnswer, CutsTheContentOfOneName) {
    const struct {
        const char *resposta;
        const char *nome;
        const char *conteudo;
    } casos[] = {
        {"<soap:Envelope><soap:Body><nfeResultMsg xmlns=\"x\"><ret/></nfeResultMsg></soap:Body></soap:Envelope>",
         "nfeResultMsg", "<ret/>"},
        // The name's case does not matter.
        {"<Body><NFERESULTMSG><ret/></nferesultmsg></Body>", "nfeResultMsg", "<ret/>"},
        {"<env:Envelope><env:Body><ns2:nfeResultMsg xmlns:ns2=\"x\"><ret/></ns2:nfeResultMsg></env:Body>"
         "</env:Envelope>",
         "nfeResultMsg", "<ret/>"},
        {"<soap:Body><x:nfeResultMsg>a</x:nfeResultMsg></soap:Body>", "nfeResultMsg", "a"},
        // An entity-escaped answer stays escaped: decoding is the reader's.
        {"<nfeResultMsg>&lt;ret&gt;&amp;amp;&lt;/ret&gt;</nfeResultMsg>", "nfeResultMsg",
         "&lt;ret&gt;&amp;amp;&lt;/ret&gt;"},
        // A missing end tag, a missing start tag, an empty answer.
        {"<nfeResultMsg><ret/>", "nfeResultMsg", ""},
        {"<ret/></nfeResultMsg>", "nfeResultMsg", ""},
        {"", "nfeResultMsg", ""},
        // A longer name that begins alike opens the content, but its end tag
        // does not close it.
        {"<nfeResultMsgZip>H4sI</nfeResultMsgZip>", "nfeResultMsg", ""},
        {"<nfeResultMsgZip>H4sI</nfeResultMsgZip>", "nfeResultMsgZip", "H4sI"},
        // The end before the start: no content, and no crash.
        {"</nfeResultMsg><nfeResultMsg>", "nfeResultMsg", ""},
        {"</nfeResultMsg>x<nfeResultMsg>y", "nfeResultMsg", ""},
        {"/nfeResultMsg><nfeResultMsg>", "nfeResultMsg", ""},
        // A start tag that never closes.
        {"<nfeResultMsg", "nfeResultMsg", ""},
        {"<nfeResultMsg</nfeResultMsg>", "nfeResultMsg", ""},
        // A prefix with nothing before it.
        {":nfeResultMsg>a</nfeResultMsg>", "nfeResultMsg", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.resposta);
        EXPECT_EQ(ExtractElementContent(c.resposta, c.nome), c.conteudo);
    }
}

TEST(ServiceAnswer, TakesTheFirstNonEmptyNameTrimmed) {
    const std::string zip = "<soap:Body><nfeResultMsgZip>\r\n H4sI \n</nfeResultMsgZip></soap:Body>";
    EXPECT_EQ(ExtractServiceAnswer(zip, {"nfeResultMsg", "nfeResultMsgZip"}), "H4sI");
    const std::string vazio = "<a></a><b> <x/> </b>";
    EXPECT_EQ(ExtractServiceAnswer(vazio, {"a", "b"}), "<x/>");
    EXPECT_EQ(ExtractServiceAnswer(vazio, {"c", "d"}), "");
    EXPECT_EQ(ExtractServiceAnswer(vazio, {}), "");
}

} // namespace
} // namespace nfe
