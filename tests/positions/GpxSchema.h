#pragma once
// Validation of written GPX files against the GPX 1.1 schema in tests/data.
#include <cstdlib>
#include <string>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace qwtest {

// xmllint --schema on the file: "" when it validates, else its output.
inline std::string GpxSchemaErrors(const ScratchDir& dir, const std::string& path) {
    const std::string log = dir.File("xmllint.log");
    const std::string cmd =
        "xmllint --noout --schema '" QW_TEST_DATA "/gpx-1.1.xsd' '" + path + "' >'" + log + "' 2>&1";
    if (std::system(cmd.c_str()) == 0) return {};
    return "xmllint: " + ReadFile(log);
}

inline bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

}  // namespace qwtest
