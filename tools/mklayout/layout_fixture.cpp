/*
 * Builds table descriptions in memory from lists of buttons and lines, and LayoutSpec joins them
 * with a format and the layout password into one DatabaseSpec. Table and column names are taken
 * from layoutfile::schema, so both sides share one spelling. Cells carry no column name: the
 * values pushed for a row must stay in the order of the column list above them.
 */
#include "tools/mklayout/layout_fixture.h"

#include "layoutfile/queries/schema.h"

namespace mklayout {

namespace s = layoutfile::schema;
using layoutfile::Value;

namespace {

std::string Name(std::string_view v) { return std::string(v); }

}  // namespace

TableSpec ButtonTable(const std::vector<Button>& buttons) {
  TableSpec t;
  t.name = Name(s::kButtonTable);
  t.columns = {
      {Name(s::kPageName), ColumnType::kText, kLayoutTextSize},
      {Name(s::kButtonName), ColumnType::kText, kLayoutTextSize},
      {Name(s::kKeyData), ColumnType::kLong},
      {Name(s::kX1), ColumnType::kInteger},
      {Name(s::kY1), ColumnType::kInteger},
      {Name(s::kX2), ColumnType::kInteger},
      {Name(s::kY2), ColumnType::kInteger},
  };
  t.rows.reserve(buttons.size());
  for (const Button& b : buttons) {
    // An unset name or key becomes a null cell, while a name set to "" stays an empty text and a
    // key of 0 stays 0.
    t.rows.push_back({Value::Text(b.page), b.name ? Value::Text(*b.name) : Value::Null(),
                      b.key ? Value::Int(*b.key) : Value::Null(), Value::Int(b.x1),
                      Value::Int(b.y1), Value::Int(b.x2), Value::Int(b.y2)});
  }
  return t;
}

TableSpec LineTable(const std::vector<Line>& lines) {
  TableSpec t;
  t.name = Name(s::kLineTable);
  t.columns = {
      {Name(s::kPageName), ColumnType::kText, kLayoutTextSize},
      {Name(s::kX1), ColumnType::kInteger},
      {Name(s::kY1), ColumnType::kInteger},
      {Name(s::kXCount), ColumnType::kInteger},
  };
  t.rows.reserve(lines.size());
  for (const Line& l : lines) {
    t.rows.push_back({Value::Text(l.page), Value::Int(l.x1), Value::Int(l.y1), Value::Int(l.xcnt)});
  }
  return t;
}

DatabaseSpec LayoutSpec(const std::vector<Button>& buttons, const std::vector<Line>& lines,
                        Format format) {
  DatabaseSpec spec;
  spec.format = format;
  spec.password = kLayoutPassword;
  // The button table comes first.
  spec.tables = {ButtonTable(buttons), LineTable(lines)};
  return spec;
}

}  // namespace mklayout
