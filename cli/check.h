// kpxcheck check: is every index of the file consistent with its rows, and
// are the usage maps consistent with the index trees and with each other?
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "layoutfile/index_check.h"

namespace kpxcheck {

// What the check found in one file: every real index of every user table
// and of the catalog, then the usage maps (their problems about one index
// go to that index).
struct FileCheck {
  std::vector<layoutfile::IndexCheck> indexes;
  std::vector<layoutfile::IndexProblem> maps;  // pages claimed twice, maps that cannot be read

  size_t ProblemCount() const;
};

FileCheck CheckFile(const layoutfile::Database& db);

// Each problem as an indented line "  TABLE / INDEX: what", with the notes
// of keys not compared.
void PrintProblemLines(const FileCheck& check, std::ostream& out);
// The problems as a JSON array; `with_table` names each one's index.
void PrintProblems(const std::vector<layoutfile::IndexProblem>& problems, bool with_table,
                   std::ostream& out);

// Exit status 0 every index healthy, 1 problems found, 2 error.
int RunCheck(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kpxcheck
