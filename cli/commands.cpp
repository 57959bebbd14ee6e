/*
 * Carries out the tables, dump and info commands, which only read. Each checks its argument count
 * before touching a file, opens the database through OpenReadOnly and writes its result to `out`,
 * while notes and errors go to `err`, so that the result can be piped on. A layoutfile::Error from
 * the open or from any later read ends in the same function's catch, where Report turns it into
 * the exit status. The database belongs to the try block and is already closed by then.
 */
#include "cli/commands.h"

#include <map>

#include "cli/json_writer.h"
#include "inspection/inspect_run.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/index_check.h"

namespace kpxcheck {
namespace {

using layoutfile::Database;

int Report(const layoutfile::Error& e, std::ostream& err) {
  err << "kpxcheck: error " << e.number() << ": " << e.text() << "\n";
  return kFailed;
}

// Returns the status so that a caller can print the message and leave in one statement.
int Usage(std::ostream& err, const char* what) {
  err << "kpxcheck: " << what << " (see kpxcheck --help)\n";
  return kFailed;
}

}  // namespace

std::unique_ptr<Database> OpenReadOnly(const Options& o, const std::string& path,
                                       std::ostream& err) {
  layoutfile::OpenOptions open;
  open.password = o.password;
  open.read_only = true;
  std::unique_ptr<Database> db = Database::Open(path, open);
  // Goes to `err`, so the JSON on `out` stays parseable; the note does not change the exit status.
  if (db->rolled_back()) err << "kpxcheck: note: " << inspection::RolledBackMessage(path) << "\n";
  return db;
}

int RunTables(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) return Usage(err, "tables takes one FILE");
  try {
    auto db = OpenReadOnly(o, o.args[0], err);
    for (const std::string& name : db->TableNames()) out << name << "\n";
    return kOk;
  } catch (const layoutfile::Error& e) {
    return Report(e, err);
  }
}

int RunDump(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 2) return Usage(err, "dump takes FILE TABLE");
  try {
    auto db = OpenReadOnly(o, o.args[0], err);
    const layoutfile::TableDef& table = db->Table(o.args[1]);
    // Kept outside the callback so that its memory is reused from row to row. A row is written
    // only once its line is complete, so an Error while reading a value leaves no half line
    // behind; rows already printed stay, and status 2 says the dump is not whole.
    std::string line;
    db->Scan(table, [&](const layoutfile::RowView& row) {
      line = "{";
      for (size_t k = 0; k < table.columns.size(); ++k) {
        if (k) line += ", ";
        line += JsonString(table.columns[k].name);
        line += ": ";
        line += JsonValue(row.Get(table.columns[k]));
      }
      line += "}\n";
      out << line;
    });
    return kOk;
  } catch (const layoutfile::Error& e) {
    return Report(e, err);
  }
}

// Writes the object piece by piece as it reads, so the output is complete only when the status is
// 0.
int RunInfo(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 1) return Usage(err, "info takes one FILE");
  try {
    auto db = OpenReadOnly(o, o.args[0], err);
    out << "{\"file\": " << JsonString(db->name()) << ", \"format\": \""
        << (db->version() == layoutfile::JetVersion::kJet3 ? "jet3" : "jet4")
        << "\", \"code_page\": " << db->code_page() << ", \"tables\": [";
    bool first_table = true;
    for (const std::string& name : db->TableNames()) {
      const layoutfile::TableDef& t = db->Table(name);
      // The row count is the one stored in the table's definition; no rows are counted here.
      out << (first_table ? "" : ", ") << "{\"name\": " << JsonString(t.name)
          << ", \"rows_stored\": " << t.num_rows << ", \"columns\": [";
      first_table = false;
      for (size_t k = 0; k < t.columns.size(); ++k) {
        out << (k ? ", " : "") << "{\"name\": " << JsonString(t.columns[k].name)
            << ", \"type\": " << JsonString(layoutfile::ColumnTypeName(t.columns[k].type)) << "}";
      }
      out << "], \"indexes\": [";
      // A flag, not a loop counter as for the columns: entries can be skipped below, and a skipped
      // first one must not leave a leading comma.
      bool first_index = true;
      // Keyed by position in t.real_indexes, which means something only within one table, hence a
      // new map for each.
      std::map<uint32_t, layoutfile::IndexCheck> shapes;
      for (const layoutfile::LogicalIndex& li : t.indexes) {
        // Passes over an entry that points beyond the table's real indexes; the lookup after it
        // would read out of bounds.
        if (li.real_index >= t.real_indexes.size()) continue;
        const layoutfile::RealIndex& ri = t.real_indexes[li.real_index];
        out << (first_index ? "" : ", ") << "{\"name\": " << JsonString(li.name)
            << ", \"columns\": [";
        first_index = false;
        for (size_t c = 0; c < ri.columns.size(); ++c) {
          // Stands when no column has that number: 3 without a match prints as "#3". Columns are
          // matched by their number, not by their position.
          std::string col = "#" + std::to_string(ri.columns[c].column_number);
          for (const auto& column : t.columns) {
            if (column.number == ri.columns[c].column_number) col = column.name;
          }
          out << (c ? ", " : "") << JsonString(col);
        }
        out << "], \"descending\": [";
        // Runs parallel to "columns", with the sense turned round: ascending true, false prints as
        // [false, true].
        for (size_t c = 0; c < ri.columns.size(); ++c) {
          out << (c ? ", " : "") << (ri.columns[c].ascending ? "false" : "true");
        }
        // Types other than 1 and 2 leave both "primary" and "foreign_key" false. The cast makes
        // the flags print as a number even if their type is a character type.
        out << "], \"unique\": " << (ri.unique() ? "true" : "false")
            << ", \"primary\": " << (li.type == 1 ? "true" : "false")
            << ", \"foreign_key\": " << (li.type == 2 ? "true" : "false")
            << ", \"flags\": " << static_cast<int>(ri.flags)
            << ", \"ignore_nulls\": "
            << ((ri.flags & layoutfile::index_flag::kIgnoreNulls) ? "true" : "false")
            << ", \"required\": "
            << ((ri.flags & layoutfile::index_flag::kRequired) ? "true" : "false")
            << ", \"real_index\": " << li.real_index << ", \"root_page\": " << ri.root_page;
        // The tree's shape, from one walk per real index.
        auto shape = shapes.find(li.real_index);
        // Logical indexes that share a real index reuse the first one's result.
        if (shape == shapes.end()) {
          shape = shapes.emplace(li.real_index, layoutfile::CheckIndex(*db, t, li.real_index)).first;
        }
        out << ", \"depth\": " << shape->second.depth << ", \"pages\": "
            << shape->second.page_count << ", \"entries\": " << shape->second.entries
            << ", \"consistent\": " << (shape->second.healthy() ? "true" : "false") << "}";
      }
      out << "]}";
    }
    out << "]}\n";
    return kOk;
  } catch (const layoutfile::Error& e) {
    return Report(e, err);
  }
}

}  // namespace kpxcheck
