// The suite's texts without the network: the body a request travels as, the
// key, the element reader, the answer's code page and what each answer fills.
#include "app/purchasing/suite_protocol.h"

#include <gtest/gtest.h>

#include "platform/rtl/base64.h"
#include "platform/rtl/date_time.h"

namespace app {
namespace {

// Feeds fixed texts to the functions that build and read the suite's messages and compares the
// exact results, without a client or a server. The outgoing half covers the request texts, the key
// placed in them and the encoding of the finished body. The incoming half follows an answer
// through its conversion to Windows-1252, the search for an element and the filling of a record.
// The tests share no state, and the key's time comes from a fixed clock, so the results do not
// depend on the machine.
TEST(SuiteProtocol, BodyIsRawUpToTheFirstEqualsAndPercentEncodedAfterIt) {
    struct Case {
        const char *Name, *Request, *Body;
    } cases[] = {
        {"no equals: byte for byte", "<orv><req><tpreq>PATH</tpreq><pasta>c:\\dados</pasta></req></orv>",
         "<orv><req><tpreq>PATH</tpreq><pasta>c:\\dados</pasta></req></orv>"},
        {"blanks and line breaks trimmed at both ends", " \r\n<orv><req><tpreq>ATIVO</tpreq></req></orv>\r\n ",
         "<orv><req><tpreq>ATIVO</tpreq></req></orv>"},
        {"accented letter before any equals", "<orv><req><pasta>c:\\Pre\xE7os</pasta></req></orv>",
         "<orv><req><pasta>c:\\Pre?os</pasta></req></orv>"},
        {"an XML document: raw up to its first equals",
         "<orv><req><texto><?xml version=\"1.0\"?><a b=\"c\">x y</a></texto></req></orv>",
         "<orv><req><texto><?xml version=\"1.0\"?%3E%3Ca%20b=\"c\"%3Ex%20y%3C/a%3E%3C/texto%3E%3C/req%3E%3C/orv%3E"},
        {"a key's padding: the second equals stays, what follows is encoded",
         "<orv><req><chave>MDQy==</chave><xNome>Ma\xE7\xE3 & Cia</xNome></req></orv>",
         "<orv><req><chave>MDQy==%3C/chave%3E%3CxNome%3EMa%C3%A7%C3%A3%20&%20Cia%3C/xNome%3E%3C/req%3E%3C/orv%3E"},
        {"the reserved seven and the euro sign", "a=*#%[]\x80\t|", "a=%2A%23%25%5B%5D%E2%82%AC%09|"},
    };
    // The first "=" splits the body. Before it an accented letter becomes "?", after it the same
    // letter travels as percent-encoded UTF-8, so \xE7 gives %C3%A7. In the encoded part blanks
    // and angle brackets are escaped too, while "/", "&", "?", quotes and further equals signs
    // stay.
    for (const Case &c : cases)
        EXPECT_EQ(CorpoDaRequisicao(c.Request), c.Body) << c.Name;
}

TEST(SuiteProtocol, KeyIsTimeWordAndDateInBase64) {
    // 2026-03-07 14:05:09.042 local time (three hours west of UTC).
    const rtl::TDateTime local = rtl::EncodeDate(2026, 3, 7) + rtl::EncodeTime(14, 5, 9, 42);
    // The clock takes UTC milliseconds and an offset in minutes. Three hours are added to reach
    // 17:05:09.042 UTC, and -180 leads back to 14:05, so a key built from UTC would show 17 as its
    // hour.
    const rtl::FixedClock clock(rtl::DateTimeToUnixMs(local) + 3 * 3600 * 1000, -180);
    const std::string key = gerachave("QVORV", clock);
    // The key holds 9 characters of time, 5 of word and 8 of date, 22 bytes together. Base64 turns
    // them into seven full groups and one with a single byte, hence 32 characters ending in "==".
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.substr(30), "==");
    // The milliseconds come first, then hour, minute and second: 042, 14, 05, 09. The date is
    // written year, day, month, so 7 March 2026 reads 20260703.
    EXPECT_EQ(rtl::DecodeBase64(key), "042140509QVORV20260703");
}

TEST(SuiteProtocol, ElementReaderTakesTheFirstOpeningAndTheFirstClosing) {
    struct Case {
        const char *Tag, *Answer, *Text;
    } cases[] = {
        {"status", "<orv><resp><status>OK</status></resp></orv>", "OK"},
        {" status ", "<status>OK</status>", "OK"},
        {"codigo", "<status>OK</status><codigo></codigo>", ""},
        {"codigo", "<status>OK</status>", ""},
        {"codigo", "<codigo>12", ""},
        {"codigo", "</codigo><codigo>12</codigo>", ""},
        {"a", "<a>1</a><a>2</a>", "1"},
        {"texto", "<texto><?xml version=\"1.0\"?><nfe><b>\xE7</b></nfe></texto>",
         "<?xml version=\"1.0\"?><nfe><b>\xE7</b></nfe>"},
        {"UF", "<uf>sp</uf>", ""},
    };
    // The search is plain text and case-sensitive, and blanks around the tag name are ignored. A
    // closing tag ahead of the opening one gives an empty result, as do a missing and an unclosed
    // element, so callers cannot tell these from an element that is really empty.
    for (const Case &c : cases)
        EXPECT_EQ(lertag(c.Tag, c.Answer), c.Text) << c.Tag << " in " << c.Answer;
}

TEST(SuiteProtocol, AnswersAreDecodedByTheirCharsetElseAsLatin1) {
    struct Case {
        const char *ContentType, *Body, *Text;
    } cases[] = {
        {"text/xml; charset=UTF-8", "Pre\xC3\xA7o \xE2\x82\xAC", "Pre\xE7o \x80"},
        {"text/xml; charset=\"utf-8\"", "\xC5\x82", "?"},
        {"text/xml; charset=ISO-8859-1", "Pre\xE7o", "Pre\xE7o"},
        {"text/xml", "Pre\xE7o", "Pre\xE7o"},
        {"", "\xC3\xA7", "\xC3\xA7"},
        {"text/xml; charset=windows-1252", "\x80", "\x80"},
        {"text/xml", "\x80", "?"},
    };
    // Without a charset the bytes count as Latin-1, where \x80 is a control character with no
    // place in Windows-1252 and becomes "?". Declared as windows-1252 the same byte is the euro
    // sign and stays. UTF-8 letters outside the code page, such as \xC5\x82, also become "?".
    for (const Case &c : cases)
        EXPECT_EQ(TextoDaResposta(c.Body, c.ContentType), c.Text) << c.ContentType;
}

TEST(SuiteProtocol, RequestsFollowTheirFixedOrder) {
    // The ATIVO and PATH requests carry no key; the others tested here take it as an argument and
    // put it first.
    EXPECT_EQ(RequisicaoAtivo(), "<orv><req><tpreq>ATIVO</tpreq></req></orv>");
    EXPECT_EQ(RequisicaoPath("c:\\d"), "<orv><req><tpreq>PATH</tpreq><pasta>c:\\d</pasta></req></orv>");
    EXPECT_EQ(RequisicaoProd("K", "789"),
              "<orv><req><chave>K</chave><tpreq>PROD</tpreq><barra>789</barra><ncm>False</ncm></req></orv>");
    // Each field gets a different short value, so two fields swapped in the request would show up
    // in the comparison.
    TCadastro_cliente c;
    c.cnpj = "1";
    c.nome = "N";
    c.fantasia = "F";
    c.endereco = "L";
    c.numero = "2";
    c.complemento = "C";
    c.bairro = "B";
    c.cidade = "M";
    c.uf = "SP";
    c.cep = "3";
    c.fone = "4";
    c.ie = "5";
    EXPECT_EQ(RequisicaoCadpart("K", c),
              "<orv><req><chave>K</chave><tpreq>CADPART</tpreq><cnpj>1</cnpj><xNome>N</xNome><xFant>F</xFant>"
              "<xLgr>L</xLgr><nro>2</nro><xCpl>C</xCpl><xBairro>B</xBairro><xMun>M</xMun><UF>SP</UF><CEP>3</CEP>"
              "<fone>4</fone><IE>5</IE></req></orv>");
    // The state goes only when it names one, written exactly.
    for (const char *uf : {"SP", "sp", "XX", ""}) {
        const bool sent = RequisicaoCep("K", "01001000", uf).find("<uf>") != std::string::npos;
        // Lower-case "sp" is left out just like the unknown "XX", so the caller has to pass the
        // state in capitals for it to be sent.
        EXPECT_EQ(sent, std::string(uf) == "SP") << uf;
    }
}

TEST(SuiteProtocol, RegisteredCodeIsTheAnswersOnOkOnly) {
    struct Case {
        const char *Answer, *Code;
    } cases[] = {
        {"<orv><resp><status>OK</status><codigo>42</codigo></resp></orv>", "42"},
        {"<orv><resp><status>OK</status><codigo></codigo></resp></orv>", ""},
        {"<orv><resp><codigo>42</codigo></resp></orv>", "99999"},
        {"<orv><resp><status>FALHA</status></resp></orv>", "99999"},
        {"<orv><resp><status>ok</status><codigo>42</codigo></resp></orv>", "99999"},
    };
    // The status decides before the code is looked at: a 42 without a status, or with "ok" in
    // lower case, still gives 99999. An accepted answer with an empty code gives an empty string,
    // which is therefore not a failure.
    for (const Case &c : cases)
        EXPECT_EQ(CodigoCadastrado(c.Answer), c.Code) << c.Answer;
}

TEST(SuiteProtocol, PartnerAnswerFillsTheRecordWithItsRegistrationAsDigits) {
    struct Case {
        const char *Name, *Codigo, *Uf, *Ie;
        int ExpectedCode;
        const char *ExpectedIe;
    } cases[] = {
        {"punctuated registration of its state", "17", "SP", "110.042.490.114", 17, "110042490114"},
        {"exempt", "17", "SP", "ISENTO", 17, ""},
        {"code that is no number", "A1", "SP", "110042490114", 0, "110042490114"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string answer = std::string("<orv><resp><status>OK</status><codigo>") + c.Codigo +
                                   "</codigo><cnpj>11222333000181</cnpj><xNome>Jo\xE3o</xNome><xFant>F</xFant>"
                                   "<xLgr>Rua A</xLgr><nro>1</nro><xCpl>sala 2</xCpl><xBairro>Centro</xBairro>"
                                   "<xMun>Campinas</xMun><UF>" +
                                   c.Uf + "</UF><CEP>13010000</CEP><fone>1933334444</fone><IE>" + c.Ie +
                                   "</IE></resp></orv>";
        TCadastro_cliente cliente;
        cliente.email = "fica@x";
        PreencheCliente(answer, cliente);
        // A code that is no number, such as A1, becomes 0 and does not stop the rest of the record
        // from being filled.
        EXPECT_EQ(cliente.codigo, c.ExpectedCode);
        EXPECT_EQ(cliente.ie, c.ExpectedIe);
        EXPECT_EQ(cliente.nome, "Jo\xE3o");
        EXPECT_EQ(cliente.endereco, "Rua A");
        EXPECT_EQ(cliente.complemento, "sala 2");
        EXPECT_EQ(cliente.cidade, "Campinas");
        EXPECT_EQ(cliente.cep, "13010000");
        EXPECT_EQ(cliente.email, "fica@x") << "what the answer does not carry stays";
    }
    TCadastro_cliente untouched;
    untouched.nome = "antes";
    // The answer does carry a name, so the record keeping its old one shows that a status other
    // than OK stops the filling altogether.
    PreencheCliente("<orv><resp><status>NAOENCONTRADO</status><xNome>x</xNome></resp></orv>", untouched);
    EXPECT_EQ(untouched.nome, "antes");
}

TEST(SuiteProtocol, ProductAndAddressAnswersSetDefinidoOnOkOnly) {
    TCadastro_prod produto;
    // The elements stand here without their usual enclosing tags, which works because the reader
    // searches the whole text for each name.
    PreencheProduto("<status>OK</status><desc>Caf\xE9</desc><un>UN</un><barra>789</barra><marca>M</marca>"
                    "<ref>R</ref><ncm>09012100</ncm><cest>1709600</cest>",
                    produto);
    EXPECT_TRUE(produto.definido);
    EXPECT_EQ(produto.descricao, "Caf\xE9");
    EXPECT_EQ(produto.ncm, "09012100");
    EXPECT_EQ(produto.cest, "1709600");
    TCadastro_prod outro;
    PreencheProduto("<status>FALHA</status><desc>x</desc>", outro);
    EXPECT_FALSE(outro.definido);
    // The refused answer has a description, but none of it may reach the record.
    EXPECT_EQ(outro.descricao, "");

    TEndereco endereco;
    // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
    // and the "a" would be read as part of it.
    PreencheEndereco("<status>OK</status><xLgr>Pra\xE7"
                     "a da S\xE9</xLgr><xMun>S\xE3o Paulo</xMun><UF>SP</UF><CEP>01001000</CEP>"
                     "<longitude>-46.63</longitude><latitude>-23.55</latitude>",
                     endereco);
    EXPECT_TRUE(endereco.definido);
    EXPECT_EQ(endereco.logradouro, "Pra\xE7"
                                   "a da S\xE9");
    EXPECT_EQ(endereco.longitude, "-46.63");
    // Reuses the record filled above, so the flag has to be actively cleared when the postal code
    // is not found.
    PreencheEndereco("<status>NAOENCONTRADO</status>", endereco);
    EXPECT_FALSE(endereco.definido);
}

} // namespace
} // namespace app
