/*
 * Joins relative names to root folders fixed at compile time and reads whole files, raising when
 * one does not open.
 */
#include "test_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string TestDataPath(const std::string &relative) {
    return std::string(QUORVEL_TEST_DATA_ROOT) + "/" + relative;
}

std::string SchemaPath(const std::string &file) {
    return std::string(QUORVEL_SCHEMA_DIR) + "/" + file;
}

std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("test data missing: " + path);
    std::ostringstream out;
    // An empty file sets failbit on out here, which nothing checks, so the result is an empty
    // string.
    out << in.rdbuf();
    return out.str();
}

std::string ReadTestData(const std::string &relative) {
    return ReadFileBytes(TestDataPath(relative));
}

} // namespace testsupport
