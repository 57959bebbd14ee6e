#!/usr/bin/env node
// After an in-place write, both independent readers (mdbtools' mdb-json and
// the npm mdb-reader) must read every table exactly as before, apart from
// the changed values.
//
//   oracle-after-write.mjs KPX_SETKEY SAMPLES_DIR
import { execFileSync } from "node:child_process";
import { copyFileSync, chmodSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [setkey, samples] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const dumpScript = path.join(here, "..", "oracle", "mdb-reader-dump.mjs");

const kCases = [
  ["nwind.mdb", "Products", "UnitsInStock", 7],
  ["nwind.mdb", "Order Details", "Quantity", 1],
  ["nwind.mdb", "Products", "ProductID", 0],  // indexed; a zero change writes nothing
  ["DateTestDatabase.mdb", "DateTest", "IDCol", 10],
  ["db-enc.mdb", "Table1", "col2", 50],
];

function tables(file) {
  return execFileSync("mdb-tables", ["-1", file], { encoding: "utf8" }).split("\n").filter(Boolean);
}

// Rows of every table from both readers, as sorted JSON texts per table.
function readAll(file) {
  const out = {};
  for (const t of tables(file)) {
    const json = execFileSync("mdb-json", [file, t], { encoding: "utf8", maxBuffer: 1 << 28 });
    out[`mdbtools:${t}`] = json.split("\n").filter(Boolean).map((l) => JSON.parse(l));
    const lines = execFileSync("node", [dumpScript, file, t], { encoding: "utf8", maxBuffer: 1 << 28 });
    out[`mdb-reader:${t}`] = lines.split("\n").filter(Boolean).map((l) => JSON.parse(l));
  }
  return out;
}

const canon = (rows) => rows.map((r) => JSON.stringify(r)).sort();
let failed = false;
for (const [sample, table, column, delta] of kCases) {
  const dir = mkdtempSync(path.join(tmpdir(), "kpx-oracle-write-"));
  const file = path.join(dir, sample);
  copyFileSync(path.join(samples, sample), file);
  chmodSync(file, 0o600);
  const before = readAll(file);
  execFileSync(setkey, [file, table, column, String(delta)]);
  const after = readAll(file);
  for (const key of Object.keys(before)) {
    const [, t] = key.split(/:(.*)/s);
    const expected = before[key].map((row) => {
      if (t !== table) return row;
      const copy = { ...row };
      for (const name of Object.keys(copy)) {
        if (name.toLowerCase() === column.toLowerCase() && typeof copy[name] === "number") {
          copy[name] += delta;
        }
      }
      return copy;
    });
    const a = canon(expected);
    const b = canon(after[key] ?? []);
    const same = a.length === b.length && a.every((v, i) => v === b[i]);
    console.log(`${same ? "ok  " : "DIFF"} ${sample} ${key} after ${table}.${column} += ${delta}`);
    if (!same) {
      failed = true;
      const firstDiff = a.findIndex((v, i) => v !== b[i]);
      console.log(`  expected ${a[firstDiff]}\n  got      ${b[firstDiff]}`);
    }
  }
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
