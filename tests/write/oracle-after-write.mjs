#!/usr/bin/env node
// After an in-place write, both independent readers (mdbtools' mdb-json and
// the npm mdb-reader) must read every table exactly as before, apart from
// the changed values.
//
//   oracle-after-write.mjs KPX_SETKEY SAMPLES_DIR [KPX_MKLAYOUT]
//
// With KPX_MKLAYOUT it also writes layout files with relocated and deleted
// rows beside the re-keyed ones, in both formats, plain and encoded.
import { execFileSync } from "node:child_process";
import { copyFileSync, chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

// mdb-json takes table names such as "Umsätze" as UTF-8 only in a UTF-8
// locale; every tool called below inherits this one, whatever the caller's.
process.env.LC_ALL = "C.UTF-8";

const [setkey, samples, mklayout] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const dumpScript = path.join(here, "..", "oracle", "mdb-reader-dump.mjs");

const kCases = [
  ["nwind.mdb", "Products", "UnitsInStock", 7],
  ["nwind.mdb", "Order Details", "Quantity", 1],
  ["nwind.mdb", "Products", "ProductID", 0],  // indexed; a zero change writes nothing
  ["DateTestDatabase.mdb", "DateTest", "IDCol", 10],
  ["db-enc.mdb", "Table1", "col2", 50],
  // Indexed, with every value v turned into -v-1: each entry moves.
  ["nwind.mdb", "Orders", "EmployeeID", "mirror"],
  ["nwind.mdb", "Products", "ProductID", "mirror"],
  // Its indexes must grow their inline usage maps into reference maps.
  ["nwind.mdb", "Order Details", "OrderID", "mirror"],
  ["nwind.mdb", "Order Details", "ProductID", "mirror"],
  ["compIndexTestV2000.mdb", "Table1", "CD_AGENTE", "mirror"],
  ["testIndexCodesV1997.mdb", "Table2_desc", "data", "mirror"],
];
// Samples kept beside the others, for their index trees.
const kIndexSamples = new Set(["compIndexTestV2000.mdb", "testIndexCodesV1997.mdb"]);
const changed = (v, delta) => (delta === "mirror" ? -v - 1 : v + delta);

// A BUTTONTB of one page with relocated and deleted rows among the rest, and
// keydata indexed.
function layoutDescription(format, encoded) {
  const rows = [];
  for (let i = 0; i < 40; ++i) {
    rows.push([`KP01Front^Desk${i % 3}`, `B${i}.BTN`, i % 7 === 0 ? null : 3 + i, i, 0, i + 5, 10]);
  }
  return {
    format,
    encoded,
    tables: [
      {
        name: "BUTTONTB",
        columns: [
          { name: "pagename", type: "Text", size: 50 },
          { name: "buttonname", type: "Text", size: 50 },
          { name: "keydata", type: "Long" },
          { name: "X1", type: "Integer" },
          { name: "Y1", type: "Integer" },
          { name: "X2", type: "Integer" },
          { name: "Y2", type: "Integer" },
        ],
        rows,
        // Four entries a page: a tree of several leaves, whose entries the
        // re-keying moves past their neighbours.
        indexes: [{ name: "keydata", columns: ["keydata"], page_entries: 4 }],
        relocated: [2, 3, 17, 30],
        deleted: [["KP01Front^Desk1", "GONE.BTN", 12, 0, 0, 1, 1], ["X", "Y", 5, 1, 1, 2, 2]],
      },
    ],
  };
}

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
const cases = kCases.map(([sample, ...rest]) => [sample, ...rest, null]);
if (mklayout) {
  for (const format of ["jet3", "jet4"]) {
    for (const encoded of [false, true]) {
      cases.push([`${format}${encoded ? "-encoded" : ""}.kpx`, "BUTTONTB", "keydata", 2,
                  layoutDescription(format, encoded)]);
    }
  }
}

let failed = false;
for (const [sample, table, column, delta, description] of cases) {
  const dir = mkdtempSync(path.join(tmpdir(), "kpx-oracle-write-"));
  const file = path.join(dir, sample);
  if (description) {
    const json = path.join(dir, "description.json");
    writeFileSync(json, JSON.stringify(description));
    execFileSync(mklayout, [json, file]);
  } else {
    const from = kIndexSamples.has(sample) ? path.join(samples, "..", "jet-index-samples") : samples;
    copyFileSync(path.join(from, sample), file);
  }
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
          copy[name] = changed(copy[name], delta);
        }
      }
      return copy;
    });
    const a = canon(expected);
    const b = canon(after[key] ?? []);
    const same = a.length === b.length && a.every((v, i) => v === b[i]);
    console.log(`${same ? "ok  " : "DIFF"} ${sample} ${key} after ${table}.${column} ${delta === "mirror" ? "mirrored" : `+= ${delta}`}`);
    if (!same) {
      failed = true;
      const firstDiff = a.findIndex((v, i) => v !== b[i]);
      console.log(`  expected ${a[firstDiff]}\n  got      ${b[firstDiff]}`);
    }
  }
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
