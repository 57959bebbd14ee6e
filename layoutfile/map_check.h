// Checks the usage maps against the index trees and against each other.
//
// Every page of an index's tree must be in use in the global map of free
// pages (page 1) and listed in the index's own map (the walk checks that);
// every page an index's map lists must be reached by its tree, or be free
// in the global map and hold nothing; and no page may be claimed by the
// maps of two owners (a table's data, an index, a long-value column). A
// writer that trusts the global map would otherwise hand out a page that
// still holds an index.
#pragma once

#include <vector>

#include "layoutfile/index_check.h"

namespace layoutfile {

class Database;

// Adds what is wrong with the maps of the indexes in `checks` (as
// CheckIndexes left them) to their problems, and returns what concerns no
// single index: pages claimed twice, maps that cannot be read. Reads the
// maps of every table the catalog lists.
std::vector<IndexProblem> CheckUsageMaps(const Database& db, std::vector<IndexCheck>& checks);

}  // namespace layoutfile
