/*
 * Places a table's columns once, then encodes its rows to match that placement. LayOutColumns
 * checks the column specs and yields a TableLayout; EncodeRow takes it with one row and a
 * RowContext, gathers a null mask, a fixed area and a list of variable pieces, and joins them in
 * Jet 3 or Jet 4 form. The two must agree on widths: a fixed_offset holds only if EncodeRow emits,
 * for the fixed columns before it, exactly the bytes that LayOutColumns counted.
 */
#include "tools/mklayout/row_encoder.h"

#include <cmath>
#include <cstring>
#include <set>

#include "tools/mklayout/text_codec.h"

namespace mklayout {

namespace lf = layoutfile;
using Kind = lf::Value::Kind;

namespace {

struct TypeInfo {
  uint8_t code;
  uint16_t fixed_size;  // 0 for variable columns (and for Boolean)
  bool fixed;
};

TypeInfo Info(ColumnType t) {
  switch (t) {
    case ColumnType::kBoolean:
      return {lf::col_type::kBoolean, 0, true};
    case ColumnType::kByte:
      return {lf::col_type::kByte, 1, true};
    case ColumnType::kInteger:
      return {lf::col_type::kInteger, 2, true};
    case ColumnType::kLong:
      return {lf::col_type::kLong, 4, true};
    case ColumnType::kSingle:
      return {lf::col_type::kSingle, 4, true};
    case ColumnType::kDouble:
      return {lf::col_type::kDouble, 8, true};
    case ColumnType::kCurrency:
      return {lf::col_type::kCurrency, 8, true};
    case ColumnType::kDateTime:
      return {lf::col_type::kDateTime, 8, true};
    case ColumnType::kText:
      return {lf::col_type::kText, 0, false};
    case ColumnType::kMemo:
      return {lf::col_type::kMemo, 0, false};
    case ColumnType::kOle:
      return {lf::col_type::kOle, 0, false};
  }
  return {0, 0, false};
}

[[noreturn]] void Mismatch(const std::string& where, const ColumnLayout& c, const char* wanted) {
  throw Error(where + ": " + TypeName(c.spec.type) + " column \"" + c.spec.name + "\" needs " +
              wanted);
}

// Accepts kInt only, so a Double is refused even when it is whole. Both bounds are inclusive and
// callers pass the range of the stored type, so their narrowing casts keep the value's bits: 255
// passes for a Byte column, 256 throws.
int64_t WholeNumber(const lf::Value& v, const ColumnLayout& c, const std::string& where, int64_t lo,
                    int64_t hi) {
  if (v.kind != Kind::kInt) Mismatch(where, c, "a whole number");
  if (v.i < lo || v.i > hi) {
    throw Error(where + ": value " + std::to_string(v.i) + " does not fit " +
                TypeName(c.spec.type) + " column \"" + c.spec.name + "\"");
  }
  return v.i;
}

// A kCurrency value falls to the error branch: its `i` is already scaled by 10000 and would come
// out that much too large.
double Number(const lf::Value& v, const ColumnLayout& c, const std::string& where) {
  switch (v.kind) {
    case Kind::kInt:
      return static_cast<double>(v.i);
    case Kind::kSingle:
    case Kind::kDouble:
      return v.d;
    default:
      Mismatch(where, c, "a number");
  }
}

// Must append as many bytes as Info gives for the type, or later fixed offsets go wrong. Booleans
// do not get here, as EncodeRow handles them first.
void AppendFixed(Bytes& out, const lf::Value& v, const ColumnLayout& c, const std::string& where) {
  switch (c.spec.type) {
    case ColumnType::kByte:
      Append8(out, static_cast<uint8_t>(WholeNumber(v, c, where, 0, 255)));
      break;
    case ColumnType::kInteger:
      Append16(out, static_cast<uint16_t>(WholeNumber(v, c, where, INT16_MIN, INT16_MAX)));
      break;
    case ColumnType::kLong:
      Append32(out, static_cast<uint32_t>(WholeNumber(v, c, where, INT32_MIN, INT32_MAX)));
      break;
    case ColumnType::kSingle: {
      float f = static_cast<float>(Number(v, c, where));
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      Append32(out, bits);
      break;
    }
    case ColumnType::kDouble:
      AppendDouble(out, Number(v, c, where));
      break;
    case ColumnType::kCurrency: {
      // Stored as a count of ten-thousandths. A kCurrency value is already in that unit, a whole 3
      // becomes 30000, and 12.5 is scaled and rounded to 125000.
      int64_t scaled;
      if (v.kind == Kind::kCurrency) {
        scaled = v.i;
      } else if (v.kind == Kind::kInt) {
        scaled = v.i * 10000;
      } else {
        scaled = std::llround(Number(v, c, where) * 10000.0);
      }
      Append64(out, static_cast<uint64_t>(scaled));
      break;
    }
    case ColumnType::kDateTime: {
      double days;
      if (v.kind == Kind::kDateTime || v.kind == Kind::kDouble) {
        days = v.d;
      } else if (v.kind == Kind::kText) {
        auto parsed = ParseDate(v.s);
        if (!parsed) Mismatch(where, c, "a date like \"2024-05-01T12:30:00\"");
        days = *parsed;
      } else {
        Mismatch(where, c, "a date");
      }
      AppendDouble(out, days);
      break;
    }
    default:
      throw Error("internal: not a fixed column");
  }
}

}  // namespace

std::string TypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean:
      return "Yes/No";
    case ColumnType::kByte:
      return "Byte";
    case ColumnType::kInteger:
      return "Integer";
    case ColumnType::kLong:
      return "Long";
    case ColumnType::kSingle:
      return "Single";
    case ColumnType::kDouble:
      return "Double";
    case ColumnType::kCurrency:
      return "Currency";
    case ColumnType::kDateTime:
      return "Date/Time";
    case ColumnType::kText:
      return "Text";
    case ColumnType::kMemo:
      return "Memo";
    case ColumnType::kOle:
      return "OLE";
  }
  return "?";
}

Bytes EncodeText(const std::string& utf8, const lf::FormatConstants& format, uint16_t codepage,
                 const std::string& what) {
  if (format.version == lf::JetVersion::kJet4) return EncodeUcs2(utf8, what);
  return EncodeCodePage(utf8, codepage, what);
}

// Walks the columns in spec order with two running counters, a byte offset for fixed columns and
// num_var for the others. Long, Text, Integer gives Long at offset 0, Text at var_index 0, Integer
// at offset 4 with var_index 1, and a fixed_size of 6.
TableLayout LayOutColumns(const TableSpec& table, const lf::FormatConstants& format) {
  const std::string where = "table \"" + table.name + "\"";
  if (table.columns.empty()) throw Error(where + " has no columns");
  // Jet 3 rows hold the column count in one byte. The limit also keeps fixed_offset far from
  // overflow: 255 columns of 8 bytes are 2040.
  if (table.columns.size() > 255) throw Error(where + " has more than 255 columns");
  TableLayout layout;
  std::set<std::string> seen;
  uint16_t fixed_offset = 0;
  for (size_t n = 0; n < table.columns.size(); ++n) {
    const ColumnSpec& spec = table.columns[n];
    if (spec.name.empty() || spec.name.size() > 64) {
      throw Error(where + ": column " + std::to_string(n) + " needs a name of 1 to 64 characters");
    }
    if (!seen.insert(Lower(spec.name)).second) {
      throw Error(where + ": column \"" + spec.name + "\" appears twice");
    }
    TypeInfo info = Info(spec.type);
    ColumnLayout c;
    c.spec = spec;
    c.code = info.code;
    c.number = static_cast<uint16_t>(n);
    c.flags = lf::col_flag::kUpdatable | (info.fixed ? lf::col_flag::kFixed : 0);
    if (spec.autonumber) {
      if (spec.type != ColumnType::kLong) {
        throw Error(where + ": column \"" + spec.name + "\" is " + TypeName(spec.type) +
                    "; only a Long column can be an AutoNumber");
      }
      c.flags |= lf::col_flag::kAutoLong;
    }
    if (spec.compressed) {
      if (spec.type != ColumnType::kText && spec.type != ColumnType::kMemo) {
        throw Error(where + ": column \"" + spec.name + "\" is " + TypeName(spec.type) +
                    "; only Text and Memo can be compressed");
      }
      // Jet 3 accepts the option but leaves ext_flags at 0, so EncodeRow writes plain code page
      // text.
      if (format.version == lf::JetVersion::kJet4) c.ext_flags = lf::col_flag::kCompressedUnicode;
    }
    if (info.fixed) {
      c.var_index = layout.num_var;  // fixed columns carry the count of var columns before them
      // A Boolean takes no room in the fixed area, so it gets offset 0 and does not move the next
      // column, yet its descriptor length is 1.
      c.fixed_offset = info.fixed_size == 0 ? 0 : fixed_offset;
      c.length = info.fixed_size == 0 ? 1 : info.fixed_size;
      fixed_offset = static_cast<uint16_t>(fixed_offset + info.fixed_size);
    } else {
      c.var_index = layout.num_var++;
      if (spec.type == ColumnType::kText) {
        if (spec.size < 1 || spec.size > 255) {
          throw Error(where + ": Text column \"" + spec.name + "\" needs a size of 1 to 255");
        }
        // The size is in characters, the descriptor length in bytes: a size of 50 gives 100 in Jet
        // 4 and 50 in Jet 3. Memo and OLE keep 0.
        c.length = static_cast<uint16_t>(format.version == lf::JetVersion::kJet4 ? 2 * spec.size
                                                                                 : spec.size);
      }
    }
    layout.columns.push_back(c);
  }
  layout.fixed_size = fixed_offset;
  return layout;
}

// Needs a layout made for the same format and an entry in ctx.long_values for each column number.
// The parts are joined as column count, fixed area, variable data, offsets from last to first,
// variable count and null mask.
Bytes EncodeRow(const TableLayout& layout, const Row& row, RowContext& ctx,
                const std::string& where) {
  const auto& f = ctx.format;
  const bool jet4 = f.version == lf::JetVersion::kJet4;
  const size_t nc = layout.columns.size();
  if (row.size() != nc) {
    throw Error(where + ": has " + std::to_string(row.size()) + " values for " +
                std::to_string(nc) + " columns");
  }
  Bytes mask((nc + 7) / 8, 0);
  Bytes fixed;
  std::vector<Bytes> vars(layout.num_var);

  for (const ColumnLayout& c : layout.columns) {
    const lf::Value& v = row[c.number];
    const std::string cell = where + " column \"" + c.spec.name + "\"";
    bool present = !v.IsNull();
    if (!present && c.spec.type == ColumnType::kBoolean) {
      throw Error(cell + ": Yes/No values cannot be null");
    }
    if (!present && !c.spec.nullable) throw Error(cell + ": the column does not take null");
    if (c.spec.type == ColumnType::kBoolean) {
      if (v.kind != Kind::kBool && !(v.kind == Kind::kInt && (v.i == 0 || v.i == 1))) {
        Mismatch(where, c, "true or false");
      }
      // False leaves the bit clear, which for other types means null; that is why a null Yes/No is
      // refused above.
      present = v.i != 0;  // the mask bit is the value
    } else if (c.fixed()) {
      if (present) {
        AppendFixed(fixed, v, c, where);
      } else {
        // Zeros hold the place of a null so that the fixed columns behind it keep their offsets.
        fixed.resize(fixed.size() + c.length, 0);
      }
    } else if (present) {
      Bytes data;
      if (c.spec.type == ColumnType::kOle) {
        if (v.kind != Kind::kBinary) Mismatch(where, c, "binary data");
        data.assign(v.s.begin(), v.s.end());
      } else {
        if (v.kind != Kind::kText) Mismatch(where, c, "text");
        if (c.spec.type == ColumnType::kText &&
            CountChars(v.s) > static_cast<size_t>(c.spec.size)) {
          throw Error(cell + ": text is longer than " + std::to_string(c.spec.size) +
                      " characters");
        }
        data = c.ext_flags & lf::col_flag::kCompressedUnicode
                   ? EncodeCompressed(v.s, cell)
                   : EncodeText(v.s, f, ctx.codepage, cell);
      }
      // Text stays in the row; Memo and OLE bytes go to the column's LongValueWriter, and the row
      // takes what Store returns. A null leaves its piece empty, so its offset equals the next one
      // and the mask bit marks it as missing.
      vars[c.var_index] = c.spec.type == ColumnType::kText
                              ? std::move(data)
                              : ctx.long_values.at(c.number).Store(data);
    }
    if (present) mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
  }

  Bytes out;
  if (jet4) {
    Append16(out, static_cast<uint16_t>(nc));
  } else {
    Append8(out, static_cast<uint8_t>(nc));
  }
  AppendBytes(out, fixed);
  if (layout.num_var == 0) {  // no offset list at all, not even the count
    AppendBytes(out, mask);
    return out;
  }
  const size_t nv = layout.num_var;
  std::vector<size_t> off(nv + 1);
  for (size_t v = 0; v < nv; ++v) {
    // Counted from the start of the row, column count included, whereas fixed_offset starts after
    // that field.
    off[v] = out.size();
    AppendBytes(out, vars[v]);
  }
  off[nv] = out.size();  // EOD
  if (jet4) {
    for (size_t i = nv + 1; i-- > 0;) Append16(out, static_cast<uint16_t>(off[i]));
    Append16(out, static_cast<uint16_t>(nv));
    AppendBytes(out, mask);
    return out;
  }
  // Jet 3: 8-bit offsets; rows of 257 bytes or more get a jump table that
  // supplies the high part of each offset.
  const size_t base = out.size() + (nv + 1) + 1 + mask.size();
  // The table's own length adds to the row length that sizes it, so the loop repeats until the
  // number settles. A base of 512 gives 1, then 2, which holds; a base of 256 needs no table.
  size_t jumps = 0;
  while ((base + jumps - 1) / 256 != jumps) jumps = (base + jumps - 1) / 256;
  // Counts the multiples of 256 that the variable data reaches. The offsets, count and mask behind
  // it may push the row past one more, which leaves a single dummy entry; a larger gap is refused.
  // So are 255 variable columns, because an entry of 255 would read as the dummy.
  const size_t real = off[nv] / 256;
  if (real + 1 < jumps || nv >= 255) throw Error(where + ": row too long for Jet 3");
  for (size_t i = nv + 1; i-- > 0;) Append8(out, static_cast<uint8_t>(off[i] & 0xFF));
  // Entry k (k = 0 next to the count) = first offset that reaches 256(k+1);
  // the entry farthest from the count is a 0xFF dummy when unused.
  for (size_t k = jumps; k-- > 0;) {
    uint8_t value = 0xFF;
    if (k < real) {
      // The search stops at off[nv] at the latest, since k < real puts EOD at 256 * (k + 1) or
      // beyond. Offsets 10, 200 and 300 go out as low bytes 44, 200, 10, and entry 0 is 2, the
      // index of 300.
      size_t i = 0;
      while (off[i] < 256 * (k + 1)) ++i;
      value = static_cast<uint8_t>(i);
    }
    Append8(out, value);
  }
  Append8(out, static_cast<uint8_t>(nv));
  AppendBytes(out, mask);
  if (out.size() != base + jumps) throw Error("internal: Jet 3 row length");
  return out;
}

}  // namespace mklayout
