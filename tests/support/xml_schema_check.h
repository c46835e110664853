// libxml2 as the independent judge of XML that our writers produce: schema
// validation against the repository's NF-e schemas. Each schema file is
// parsed once per test binary and kept.
#pragma once

#include <string>

namespace testsupport {

// Validates `xml` against the schema file `schemaFile` of nfe/schemas/PL_009_V4
// (for example "procNFe_v4.00.xsd"). Returns the empty string when the
// document is valid, else libxml2's messages, one per line.
std::string SchemaErrors(const std::string &xml, const std::string &schemaFile);

// Whether the repository holds the schema file `schemaFile`.
bool HasSchema(const std::string &schemaFile);

// Validates against a schema given by its full path.
std::string SchemaErrorsAt(const std::string &xml, const std::string &schemaPath);

} // namespace testsupport
