// The habits of Windows console programs for their command line: cmd hands
// `*.kpx` to the program as it was typed, and `/?` asks for help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kpxcheck {

// Whether `name` matches `pattern`: '*' any run of characters, '?' one,
// letters compared without case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The paths `pattern` stands for, in name order at every level: wildcards
// may stand in any part of it ("sub dir\*\*.KPX"); every part but the last
// matches folders only. Empty when nothing matches or it holds no wildcard.
// `\` separates parts on Windows as '/' does everywhere.
std::vector<std::string> MatchingPaths(const std::string& pattern);

// The arguments (the program's name first) as a Windows console program
// takes them: "/?" is --help, and an argument with a wildcard stands for the
// paths it matches, or for itself when none does, so that it gets the error
// a missing file gets. Options ("-...") are left as they are.
std::vector<std::string> ConsoleArgs(std::vector<std::string> args);

}  // namespace kpxcheck
