/*
 * Parses a document in memory, validates it against a cached schema and returns the collected
 * messages as text. The entry points that take a file name resolve it through SchemaPath, and
 * validation goes through SchemaErrorsAt. An empty result means valid, so each failure has to
 * leave some text.
 */
#include "xml_schema_check.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "test_data.h"

namespace testsupport {

namespace {

struct SchemaDeleter {
    void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};

// libxml2 calls this with the string registered as context; messages accumulate there, each cut to
// 2047 characters by the buffer.
void CollectError(void *context, const char *format, ...) {
    auto *out = static_cast<std::string *>(context);
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    *out += buffer;
}

// The cache owns the schema, so callers must not free the pointer. The lock is held while parsing,
// so threads asking for the same path parse it once. A failed load is not cached and is tried
// again.
xmlSchemaPtr LoadSchema(const std::string &path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<xmlSchema, SchemaDeleter>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(path);
    if (it != cache.end())
        return it->second.get();
    ReadFileBytes(path); // fails loudly when the file is missing
    std::string errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
    xmlSchemaSetParserErrors(parser, CollectError, CollectError, &errors);
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!schema)
        throw std::runtime_error("schema does not load: " + path + "\n" + errors);
    return cache.emplace(path, schema).first->second.get();
}

} // namespace

std::string SchemaErrorsAt(const std::string &xml, const std::string &schemaPath) {
    xmlSchemaPtr schema = LoadSchema(schemaPath);
    std::string errors;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Parser messages are switched off above, so this fixed text stands in for them.
    if (!doc)
        return "not well-formed";
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidErrors(valid, CollectError, CollectError, &errors);
    const int rc = xmlSchemaValidateDoc(valid, doc);
    xmlSchemaFreeValidCtxt(valid);
    xmlFreeDoc(doc);
    // A nonzero code without messages would otherwise read as valid; for example, -1 gives
    // "invalid (code -1)".
    if (rc != 0 && errors.empty())
        errors = "invalid (code " + std::to_string(rc) + ")";
    return errors;
}

bool HasSchema(const std::string &schemaFile) {
    return std::filesystem::exists(SchemaPath(schemaFile));
}

std::string SchemaErrors(const std::string &xml, const std::string &schemaFile) {
    return SchemaErrorsAt(xml, SchemaPath(schemaFile));
}

} // namespace testsupport
