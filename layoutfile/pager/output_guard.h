// Whether a path may be written as an output (a report, a picture): no
// output ever takes the place of a layout file or any other database.
#pragma once

#include <string>
#include <vector>

namespace layoutfile {

// Empty when `path` may be written; otherwise why not, as a phrase for
// "cannot write ...: <why>". Refused: one of `open_files` (the files the
// run has open), by identity, whatever the spelling or link; an existing
// file whose first page is a database's, whatever its name; an existing
// file that cannot be read to tell. Cheap enough to ask again right
// before a finished output is put into place.
std::string WhyNotOutput(const std::string& path, const std::vector<std::string>& open_files);

}  // namespace layoutfile
