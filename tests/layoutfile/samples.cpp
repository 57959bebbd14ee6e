/*
 * Turns a sample's file name into a database opened read-only and copies whole tables into memory,
 * so that tests can compare values by row and column position.
 */
#include "samples.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lftest {

namespace lf = layoutfile;

std::string SamplePath(const std::string& file) {
  std::string path = std::string(KPX_SAMPLES_DIR) + "/" + file;
  // The first directory wins; the second path is returned without checking that the file exists.
  if (std::filesystem::exists(path)) return path;
  return std::string(KPX_INDEX_SAMPLES_DIR) + "/" + file;
}

std::unique_ptr<lf::Database> OpenSample(const std::string& file, const std::string& password) {
  lf::OpenOptions options;
  options.password = password;
  options.read_only = true;
  return lf::Database::Open(SamplePath(file), options);
}

std::vector<std::vector<lf::Value>> ReadRows(const lf::Database& db, const std::string& table) {
  const lf::TableDef& def = db.Table(table);
  std::vector<std::vector<lf::Value>> rows;
  db.Scan(def, [&](const lf::RowView& row) {
    std::vector<lf::Value> values;
    for (const lf::Column& c : def.columns) values.push_back(row.Get(c));
    rows.push_back(std::move(values));
  });
  return rows;
}

size_t ColumnIndex(const lf::TableDef& table, const std::string& name) {
  for (size_t k = 0; k < table.columns.size(); ++k) {
    if (table.columns[k].name == name) return k;
  }
  // Records a failure without stopping the test, so the caller goes on with column 0.
  ADD_FAILURE() << "table " << table.name << " has no column " << name;
  return 0;
}

}  // namespace lftest
