#!/usr/bin/env node
// Reads every user table of every sample with kpxcheck and with mdb-reader
// and compares them cell by cell, rows as multisets (mdb-reader returns
// relocated rows out of order). Also checks kpxcheck's row count against
// the count stored in the table definition.
//
// Where the two readers follow different conventions, kpxcheck's value is
// put in mdb-reader's before the comparison: in Jet 3 text the five bytes
// that code page 1252 leaves undefined (mdb-reader: U+FFFD). Dates before
// 1899-12-30 are put right on mdb-reader's side (mdb-reader-dump.mjs).
//
//   compare-samples.mjs KPXCHECK SAMPLES_DIR...
//
// Prints one line per table and a short diff where the readers disagree;
// exits 1 if any table differs.

import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import MDBReader from "mdb-reader";

import { cp1252AsOracle, readTable, shortestSingle } from "./mdb-reader-dump.mjs";

// Passwords of the samples that have one; the rest open with any.
const kPasswords = {
  "nwind-pw.mdb": "Geheim97",
  "password_data_V2003_with-password.mdb": "password",
};
const kMaxDiffLines = 6;

function kpxcheck(exe, args, password) {
  const result = spawnSync(exe, [...args, "--password-stdin"], {
    input: `${password ?? ""}\n`,
    encoding: "utf8",
    maxBuffer: 1 << 30,
  });
  if (result.error) throw new Error(`cannot run kpxcheck: ${result.error.message}`);
  if (result.status !== 0) {
    // kpxcheck keeps the password out of its messages; this guards the log anyway.
    const message = password ? result.stderr.split(password).join("***") : result.stderr;
    throw new Error(`kpxcheck ${args[0]} exited ${result.status}: ${message.trim()}`);
  }
  return result.stdout;
}

// One canonical text per cell, so that equal values compare equal whatever
// the printing: Single as float32, everything else as its JSON text.
function cell(value, type) {
  if (value === null || value === undefined) return "null";
  if (type === "float" && typeof value === "number") {
    return String(shortestSingle(Math.fround(value)));
  }
  return JSON.stringify(value);
}

function rowKey(row, columns) {
  return JSON.stringify(columns.map((c) => cell(row[c.name], c.type)));
}

function countRows(rows, columns) {
  const counts = new Map();
  for (const row of rows) {
    const key = rowKey(row, columns);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

// Rows present more often on one side than the other, in sorted order.
function surplus(a, b) {
  const out = [];
  for (const [key, n] of a) {
    for (let i = (b.get(key) ?? 0); i < n; ++i) out.push(key);
  }
  return out.sort();
}

function shorten(text) {
  return text.length > 60 ? `${text.slice(0, 57)}...` : text;
}

// Pairs the unmatched rows in sorted order and lists the first differing
// cells, which points at the column a decoder gets wrong.
function describeDiff(columns, onlyKpx, onlyOracle) {
  const lines = [];
  const pairs = Math.min(onlyKpx.length, onlyOracle.length);
  for (let i = 0; i < pairs && lines.length < kMaxDiffLines; ++i) {
    const a = JSON.parse(onlyKpx[i]);
    const b = JSON.parse(onlyOracle[i]);
    columns.forEach((c, j) => {
      if (a[j] !== b[j] && lines.length < kMaxDiffLines) {
        lines.push(`  ${c.name}: kpxcheck ${shorten(a[j])}, mdb-reader ${shorten(b[j])}`);
      }
    });
  }
  for (const key of onlyKpx.slice(pairs, pairs + 2)) lines.push(`  only kpxcheck: ${shorten(key)}`);
  for (const key of onlyOracle.slice(pairs, pairs + 2)) {
    lines.push(`  only mdb-reader: ${shorten(key)}`);
  }
  return lines;
}

function asOracle(row, jet3) {
  if (!jet3) return row;
  for (const [name, value] of Object.entries(row)) {
    if (typeof value === "string") row[name] = cp1252AsOracle(value);
  }
  return row;
}

function compareTable(exe, file, password, reader, info, name) {
  const problems = [];
  const oracle = readTable(reader, name);
  const jet3 = info.format === "jet3";
  const rows = kpxcheck(exe, ["dump", file, name], password)
      .split("\n")
      .filter((line) => line.length > 0)
      .map((line) => asOracle(JSON.parse(line), jet3));

  const wantColumns = oracle.columns.map((c) => c.name);
  for (const row of rows) {
    const got = Object.keys(row);
    if (JSON.stringify(got) !== JSON.stringify(wantColumns)) {
      problems.push(`columns: kpxcheck [${got.join(", ")}], mdb-reader [${wantColumns.join(", ")}]`);
      break;
    }
  }

  const tableInfo = info.tables.find((t) => t.name === name);
  if (!tableInfo) {
    problems.push("missing from kpxcheck info");
  } else if (tableInfo.rows_stored !== rows.length) {
    problems.push(`kpxcheck dump gave ${rows.length} rows, rows_stored is ${tableInfo.rows_stored}`);
  }

  const kpxCounts = countRows(rows, oracle.columns);
  const oracleCounts = countRows(oracle.rows, oracle.columns);
  const onlyKpx = surplus(kpxCounts, oracleCounts);
  const onlyOracle = surplus(oracleCounts, kpxCounts);
  if (onlyKpx.length || onlyOracle.length) {
    problems.push(`rows: kpxcheck ${rows.length}, mdb-reader ${oracle.rows.length}, ` +
                  `${onlyKpx.length} / ${onlyOracle.length} unmatched`);
    problems.push(...describeDiff(oracle.columns, onlyKpx, onlyOracle));
  }
  return { rows: rows.length, problems };
}

function compareFile(exe, file) {
  const password = kPasswords[path.basename(file)];
  const reader = new MDBReader(readFileSync(file), { password });
  const info = JSON.parse(kpxcheck(exe, ["info", file], password));
  const tables = kpxcheck(exe, ["tables", file], password).split("\n").filter((t) => t.length);
  const oracleTables = reader.getTableNames();
  let failed = false;
  if (JSON.stringify([...tables].sort()) !== JSON.stringify([...oracleTables].sort())) {
    console.log(`FAIL ${path.basename(file)}: tables kpxcheck [${tables.join(", ")}], ` +
                `mdb-reader [${oracleTables.join(", ")}]`);
    failed = true;
  }
  for (const name of oracleTables) {
    let result;
    try {
      result = compareTable(exe, file, password, reader, info, name);
    } catch (e) {
      result = { rows: 0, problems: [e.message] };
    }
    const label = `${path.basename(file)} / ${name}`;
    if (result.problems.length) {
      failed = true;
      console.log(`FAIL ${label}`);
      for (const p of result.problems) console.log(`  ${p}`);
    } else {
      console.log(`ok   ${label}: ${result.rows} rows`);
    }
  }
  return !failed;
}

function main([exe, ...samplesDirs]) {
  if (!exe || samplesDirs.length === 0) {
    console.error("usage: compare-samples.mjs KPXCHECK SAMPLES_DIR...");
    return 2;
  }
  const files = [];
  for (const dir of samplesDirs) {
    const found = readdirSync(dir)
        .filter((f) => f.toLowerCase().endsWith(".mdb"))
        .sort()
        .map((f) => path.join(dir, f));
    if (found.length === 0) {
      console.error(`no .mdb samples in ${dir}`);
      return 2;
    }
    files.push(...found);
  }
  let ok = true;
  for (const file of files) {
    try {
      ok = compareFile(exe, file) && ok;
    } catch (e) {
      console.log(`FAIL ${path.basename(file)}: ${e.message}`);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

process.exitCode = main(process.argv.slice(2));
