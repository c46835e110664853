// Paths and contents of the repository's own test data and schemas. A
// missing file fails the calling test loudly instead of reading as empty.
#pragma once

#include <string>

namespace testsupport {

// tests/data/<relative>
std::string TestDataPath(const std::string &relative);
// nfe/schemas/PL_009_V4/<file>
std::string SchemaPath(const std::string &file);

// The whole file as bytes; raises std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string &path);
// ReadFileBytes(TestDataPath(relative)).
std::string ReadTestData(const std::string &relative);

} // namespace testsupport
