#!/usr/bin/env node
// Dumps a Jet file's rows with the independent mdb-reader package, in the
// same JSON Lines conventions as `kpxcheck dump`, so the two can be compared
// value by value.
//
//   mdb-reader-dump.mjs [--password-stdin] FILE [TABLE]
//
// With TABLE: one JSON object per row. Without: for every user table a
// {"table":NAME} line, then its rows. With --password-stdin the database
// password is the first line of standard input. Exit 0 on success, 2 on error.
//
// mdb-reader returns rows in page order but relocated rows where their data
// lives, so compare rows as multisets, not in order. It never checks the
// database password (a wrong one still reads), and it shows a slot flagged
// 0x8000 alone as a live row.

import { readFileSync } from "node:fs";

import MDBReader from "mdb-reader";

const kEpochDays = 25569;  // 1899-12-30 to 1970-01-01
const kDayMs = 86400000;

function pad(n, width) {
  return String(n).padStart(width, "0");
}

// mdb-reader turns the stored day count d into the instant
// (d - 25569) days after 1970 (UTC), to the millisecond. The engine reads a
// negative d as "day trunc(d), time |frac(d)|", so undo mdb-reader's
// arithmetic and apply that rule, then round to the second.
export function formatDate(date) {
  let ms = date.getTime() + kEpochDays * kDayMs;  // ms since 1899-12-30, naive
  if (ms < 0 && ms % kDayMs !== 0) {
    const days = Math.trunc(ms / kDayMs);
    ms = days * kDayMs + Math.abs(ms - days * kDayMs);
  }
  const seconds = Math.round(ms / 1000);
  const d = new Date(seconds * 1000 - kEpochDays * kDayMs);
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)}` +
      `T${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}`;
}

// The five bytes that code page 1252 leaves undefined. The engine reads each
// as the C1 control character of the same number; mdb-reader as U+FFFD.
const kCp1252Undefined = /[\u0081\u008D\u008F\u0090\u009D]/g;

// A text as mdb-reader shows it after decoding code page 1252 (Jet 3).
export function cp1252AsOracle(text) {
  return text.replace(kCp1252Undefined, "\uFFFD");
}

// The shortest decimal that reads back as the same float32, as a Number.
export function shortestSingle(v) {
  if (!Number.isFinite(v) || v === 0) return v;
  for (let p = 1; p <= 9; ++p) {
    const candidate = Number(v.toPrecision(p));
    if (Math.fround(candidate) === v) return candidate;
  }
  return v;
}

// mdb-reader shows a Replication ID as text; the first three groups are
// little-endian on disk.
export function guidToStoredHex(text) {
  const hex = text.replace(/[{}-]/g, "").toLowerCase();
  if (!/^[0-9a-f]{32}$/.test(hex)) return text;
  const swap = (s) => s.match(/../g).reverse().join("");
  return swap(hex.slice(0, 8)) + swap(hex.slice(8, 12)) + swap(hex.slice(12, 16)) + hex.slice(16);
}

function normalise(value, type) {
  if (value === null || value === undefined) return null;
  switch (type) {
    case "datetime":
      return formatDate(value);
    case "float":
      return shortestSingle(value);
    case "repid":
      return guidToStoredHex(value);
    case "binary":
    case "ole":
      return Buffer.from(value).toString("hex");
    case "bigint":
      return value.toString();
    default:
      if (Buffer.isBuffer(value)) return value.toString("hex");
      return value;
  }
}

function stringify(row) {
  // Non-finite doubles have no JSON form; show them as text.
  return JSON.stringify(row, (_key, v) =>
      typeof v === "number" && !Number.isFinite(v) ? String(v) : v);
}

// The table's columns ({name, type} in column order) and its rows, normalised.
export function readTable(reader, name) {
  const table = reader.getTable(name);
  const columns = table.getColumns().map(({ name, type }) => ({ name, type }));
  const rows = table.getData().map((raw) => {
    const row = {};
    for (const column of columns) row[column.name] = normalise(raw[column.name], column.type);
    return row;
  });
  return { columns, rows };
}

function dumpTable(reader, name, out) {
  for (const row of readTable(reader, name).rows) out.push(stringify(row));
}

function readPassword() {
  const text = readFileSync(0, "utf8");
  const newline = text.search(/\r?\n/);
  return newline < 0 ? text : text.slice(0, newline);
}

function main(argv) {
  const positional = [];
  let passwordFromStdin = false;
  for (const arg of argv) {
    if (arg === "--password-stdin") {
      passwordFromStdin = true;
    } else if (arg.startsWith("--")) {
      throw new Error(`unknown option ${arg}`);
    } else {
      positional.push(arg);
    }
  }
  if (positional.length < 1 || positional.length > 2) {
    throw new Error("usage: mdb-reader-dump.mjs [--password-stdin] FILE [TABLE]");
  }
  const [file, tableName] = positional;
  const password = passwordFromStdin ? readPassword() : undefined;
  try {
    const reader = new MDBReader(readFileSync(file), { password });
    const out = [];
    if (tableName !== undefined) {
      dumpTable(reader, tableName, out);
    } else {
      for (const name of reader.getTableNames()) {
        out.push(JSON.stringify({ table: name }));
        dumpTable(reader, name, out);
      }
    }
    process.stdout.write(out.length ? out.join("\n") + "\n" : "");
  } catch (e) {
    // Never let the password reach a message.
    const message = String(e && e.message ? e.message : e);
    throw new Error(password ? message.split(password).join("***") : message);
  }
}

if (import.meta.url === `file://${process.argv[1]}` ||
    process.argv[1]?.endsWith("mdb-reader-dump.mjs")) {
  // A reader that stops early (head) is not an error.
  process.stdout.on("error", (e) => process.exit(e.code === "EPIPE" ? 0 : 2));
  try {
    main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`mdb-reader-dump: error: ${e.message}\n`);
    process.exitCode = 2;
  }
}
