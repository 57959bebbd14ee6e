// Databases that exercise each part of the writer; shared by the oracle and
// engine read-back tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/mklayout/description.h"

namespace mklayout::testing {

struct NamedCase {
  std::string name;
  DatabaseSpec spec;
};

// gtest prints parameters; a case shows only its name (never the password).
inline void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

std::vector<NamedCase> WriterCases();

// Convenience for literal rows.
layoutfile::Value Date(const std::string& text);
layoutfile::Value Dbl(double d);

}  // namespace mklayout::testing
