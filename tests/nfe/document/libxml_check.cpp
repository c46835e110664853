/*
 * Parses XML held in memory with libxml2 and reports only whether a document resulted, freeing the
 * tree before returning.
 */
#include "libxml_check.h"

#include <libxml/parser.h>

namespace nfe {

bool LibxmlAceita(const std::string &xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "x.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

} // namespace nfe
