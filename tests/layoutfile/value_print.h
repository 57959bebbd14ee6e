// Readable test output for engine values.
#pragma once

#include <ostream>

#include "layoutfile/value.h"

namespace layoutfile {

inline void PrintTo(const Value& v, std::ostream* os) {
  *os << "Value(" << static_cast<int>(v.kind) << ", \"" << v.AsText() << "\")";
}

}  // namespace layoutfile
