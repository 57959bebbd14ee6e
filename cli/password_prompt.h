// --password-stdin: the database password from standard input, asked for
// without echo when standard input is a terminal (a console on Windows).
#pragma once

#include <iostream>
#include <string>

namespace kpxcheck {

// At a terminal: "Database password: " on `err`, the line read with echo
// off (and echo back on after it, also when the read is stopped by
// Ctrl-C), then a line end on `err`. Otherwise the first line of `in`, as
// ReadPasswordLine reads it.
std::string ReadPassword(std::istream& in, std::ostream& err);

}  // namespace kpxcheck
