// XPath over one NF-e file through libxml2, in the NF-e namespace "n": the
// application's tests read what an invoice says with it, never through the
// desk's own reader (header only; libxml2 comes with the common helpers).
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

namespace testsupport {

class InvoiceXPath {
public:
    explicit InvoiceXPath(const std::string &Path) {
        FDoc = xmlReadFile(Path.c_str(), nullptr, XML_PARSE_NONET);
        FContext = xmlXPathNewContext(FDoc);
        xmlXPathRegisterNs(FContext, BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    }
    ~InvoiceXPath() {
        xmlXPathFreeContext(FContext);
        xmlFreeDoc(FDoc);
    }
    InvoiceXPath(const InvoiceXPath &) = delete;
    InvoiceXPath &operator=(const InvoiceXPath &) = delete;

    // The string value of Expr (UTF-8); empty when it selects nothing.
    std::string Text(const std::string &Expr) const {
        xmlXPathObjectPtr value = xmlXPathEvalExpression(BAD_CAST("string(" + Expr + ")").c_str(), FContext);
        std::string text = value && value->stringval ? reinterpret_cast<const char *>(value->stringval) : "";
        xmlXPathFreeObject(value);
        return text;
    }
    double Number(const std::string &Expr) const {
        const std::string text = Text(Expr);
        return text.empty() ? 0 : std::stod(text);
    }
    int Count(const std::string &Expr) const { return static_cast<int>(Number("count(" + Expr + ")")); }

private:
    xmlDocPtr FDoc = nullptr;
    xmlXPathContextPtr FContext = nullptr;
};

} // namespace testsupport
