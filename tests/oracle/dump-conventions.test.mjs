// The conversions in which mdb-reader's output and kpxcheck's conventions
// differ; the samples do not reach all of them (no negative date carries a
// time of day).
import assert from "node:assert/strict";
import test from "node:test";

import { cp1252AsOracle, formatDate, guidToStoredHex, shortestSingle } from "./mdb-reader-dump.mjs";

// The Date mdb-reader builds from a stored day count.
function mdbReaderDate(days) {
  return new Date(Math.round((days - 25569) * 86400 * 1000));
}

test("dates follow the engine's rule for days before 1899-12-30", () => {
  const cases = [
    [0, "1899-12-30T00:00:00"],
    [1.5, "1899-12-31T12:00:00"],
    [-0.5, "1899-12-30T12:00:00"],  // day 0, time 12:00
    [-1.25, "1899-12-29T06:00:00"],  // day -1, time 06:00
    [-657434, "0100-01-01T00:00:00"],
    [2958465 + 86399 / 86400, "9999-12-31T23:59:59"],
    [36526 + 0.4 / 86400, "2000-01-01T00:00:00"],  // rounds to the second
  ];
  for (const [days, text] of cases) assert.equal(formatDate(mdbReaderDate(days)), text, `${days}`);
});

test("Single values print as the shortest float32 text", () => {
  assert.equal(shortestSingle(Math.fround(0.15)), 0.15);
  assert.equal(shortestSingle(Math.fround(444.555)), 444.555);
  assert.equal(shortestSingle(Math.fround(1 / 3)), 0.33333334);
  assert.equal(shortestSingle(Math.fround(16777217)), 16777216);
});

test("Replication IDs become the stored bytes", () => {
  assert.equal(guidToStoredHex("{01020304-0506-0708-090A-0B0C0D0E0F10}"),
               "0403020106050807090a0b0c0d0e0f10");
  assert.equal(guidToStoredHex("01020304-0506-0708-090a-0b0c0d0e0f10"),
               "0403020106050807090a0b0c0d0e0f10");
});

test("the five bytes code page 1252 leaves undefined read as U+FFFD there", () => {
  assert.equal(cp1252AsOracle("A\u0081B\u008D\u008F\u0090\u009D"), "A\uFFFDB\uFFFD\uFFFD\uFFFD\uFFFD");
  assert.equal(cp1252AsOracle("\u0080\u008E\u009F\u20AC"), "\u0080\u008E\u009F\u20AC");
});
