#!/usr/bin/env python3
"""Kills `kpxcheck repair` at random moments and checks what it leaves.

    kill_campaign.py BUILD_DIR [--kills 200] [--pages 2000] [--buttons-per-page 10]
                     [--format jet3|jet4] [--seed 1] [--resume-every 10] [--work DIR]
                     [--commit-every N] [--spread-pages P] [--reindex]

A large synthetic layout file (with `keydata` indexed where kpx-mklayout
offers it) is repaired once without interruption, to learn how long a run
takes and what it writes. Then a fresh copy is repaired again and again and
killed with SIGKILL at a moment drawn evenly from the whole run. After each
kill, `kpxcheck check` opens the copy (which plays back a journal a kill left)
and must find every index consistent; nothing may be left beside the file;
every layout page's buttons must hold all their old keys or all their new
ones. --commit-every N is passed to the repair (default: one commit when the
file is done, as kpxcheck does by default). Every --resume-every rounds the repair is run to its end on the killed
copy, which must then equal the uninterrupted result byte for byte.
--spread-pages P makes the file with kpx-mklayout's option of that name: the
layout tables' pages sit low and the file extends far past them, so that the
repair grows the `keydata` index's usage map (into a reference map) and moves
the free-page map's range.

--reindex kills `kpxcheck reindex` instead, on a file with `keydata` and
(`pagename`, `keydata`) indexed and one key byte of a leaf changed: after
each kill the file (once `check` has played back a journal) must be the
damaged file byte for byte or the healed one, with nothing beside it.

Slow by design; not part of the default test run. Prints the figures.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run(cmd, **kw):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def keys_by_row(kpxcheck, path):
    """(folded page name, keydata) per row, in scan order."""
    out = run([kpxcheck, "dump", path, "BUTTONTB"])
    if out.returncode != 0:
        raise RuntimeError("dump failed: " + out.stderr.decode(errors="replace"))
    rows = []
    for line in out.stdout.decode().splitlines():
        row = {k.lower(): v for k, v in json.loads(line).items()}
        rows.append(((row.get("pagename") or "").casefold(), row.get("keydata")))
    return rows


def damage_a_leaf(path):
    """Changes one key byte of the leaf in the middle of the file's leaves."""
    with open(path, "rb") as f:
        b = bytearray(f.read())
    jet4 = b[0x14] != 0
    size, start = (4096, 0x1E0) if jet4 else (2048, 0xF8)
    leaves = [p for p in range(len(b) // size) if b[p * size] == 4]
    b[leaves[len(leaves) // 2] * size + start + 1] ^= 0x01
    with open(path, "wb") as f:
        f.write(b)


def reindex_campaign(a, kpxcheck, mklayout, work):
    damaged = os.path.join(work, "original.kpx")
    reference = os.path.join(work, "reference.kpx")
    victim = os.path.join(work, "victim.kpx")
    made = run([mklayout, "--synthetic", "--pages", str(a.pages), "--buttons-per-page",
                str(a.buttons_per_page), "--fault-rate", "0.3", "--seed", str(a.seed), "--format",
                a.format, "--index-keydata", "--index-page-keydata", damaged])
    if made.returncode != 0:
        sys.exit("kpx-mklayout failed: " + made.stderr.decode(errors="replace"))
    damage_a_leaf(damaged)
    if run([kpxcheck, "check", damaged]).returncode != 1:
        sys.exit("check does not find the damage")
    with open(damaged, "rb") as f:
        damaged_bytes = f.read()
    shutil.copyfile(damaged, reference)
    start = time.monotonic()
    healed = run([kpxcheck, "reindex", reference])
    full_run = time.monotonic() - start
    if healed.returncode != 0:
        sys.exit("the uninterrupted rebuild failed: " + (healed.stdout + healed.stderr).decode(errors="replace"))
    with open(reference, "rb") as f:
        reference_bytes = f.read()
    rows = keys_by_row(kpxcheck, damaged)
    if keys_by_row(kpxcheck, reference) != rows:
        sys.exit("the rebuild changed the rows")

    rng = random.Random(a.seed)
    stats = dict(kills=0, finished_before_kill=0, left_damaged=0, left_healed=0, neither=0,
                 left_beside=0, rows_changed=0, resumed=0, resumed_equal=0)
    failures = []
    rounds = 0
    while stats["kills"] < a.kills:
        rounds += 1
        shutil.copyfile(damaged, victim)
        delay = rng.uniform(0, full_run)
        proc = subprocess.Popen([kpxcheck, "reindex", victim], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
        time.sleep(delay)
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            stats["kills"] += 1
        else:
            stats["finished_before_kill"] += 1
        proc.wait()
        run([kpxcheck, "check", victim])  # plays back a journal the kill left
        beside = sorted(set(os.listdir(work)) - {"original.kpx", "reference.kpx", "victim.kpx"})
        if beside:
            stats["left_beside"] += 1
            failures.append("round %d: left beside the file: %s" % (rounds, beside))
            for name in beside:
                os.remove(os.path.join(work, name))
        with open(victim, "rb") as f:
            now = f.read()
        if now == damaged_bytes:
            stats["left_damaged"] += 1
        elif now == reference_bytes:
            stats["left_healed"] += 1
        else:
            stats["neither"] += 1
            failures.append("round %d (%.3fs): neither the damaged nor the healed file" % (rounds, delay))
        if keys_by_row(kpxcheck, victim) != rows:
            stats["rows_changed"] += 1
        if a.resume_every and rounds % a.resume_every == 0:
            stats["resumed"] += 1
            run([kpxcheck, "reindex", victim])
            with open(victim, "rb") as f:
                if f.read() == reference_bytes:
                    stats["resumed_equal"] += 1
                else:
                    failures.append("round %d: the resumed rebuild differs from the uninterrupted one" % rounds)

    print("file: %d layout pages x %d buttons, %s, keydata and page_key indexed, one leaf damaged; %d bytes"
          % (a.pages, a.buttons_per_page, a.format, len(reference_bytes)))
    print("uninterrupted rebuild: %.2f s" % full_run)
    print("rounds %d: " % rounds + ", ".join("%s %d" % kv for kv in stats.items()))
    for f in failures[:20]:
        print("FAIL " + f)
    if not a.work:
        shutil.rmtree(work)
    bad = stats["neither"] + stats["left_beside"] + stats["rows_changed"]
    bad += stats["resumed"] - stats["resumed_equal"]
    sys.exit(1 if bad else 0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--pages", type=int, default=2000)
    ap.add_argument("--buttons-per-page", type=int, default=10)
    ap.add_argument("--format", default="jet3")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--resume-every", type=int, default=10)
    ap.add_argument("--work")
    ap.add_argument("--commit-every", type=int, default=0)
    ap.add_argument("--spread-pages", type=int, default=0)
    ap.add_argument("--reindex", action="store_true")
    a = ap.parse_args()

    kpxcheck = os.path.join(a.build, "cli", "kpxcheck")
    mklayout = os.path.join(a.build, "tools", "kpx-mklayout")
    work = a.work or tempfile.mkdtemp(prefix="kpx-kill-")
    os.makedirs(work, exist_ok=True)
    if a.reindex:
        return reindex_campaign(a, kpxcheck, mklayout, work)
    original = os.path.join(work, "original.kpx")
    reference = os.path.join(work, "reference.kpx")
    victim = os.path.join(work, "victim.kpx")

    help_text = run([mklayout, "--help"]).stdout.decode() + run([mklayout, "--help"]).stderr.decode()
    cmd = [mklayout, "--synthetic", "--pages", str(a.pages), "--buttons-per-page",
           str(a.buttons_per_page), "--fault-rate", "0.3", "--seed", str(a.seed),
           "--format", a.format]
    indexed = "--index-keydata" in help_text
    if indexed:
        cmd.append("--index-keydata")
    if a.spread_pages:
        cmd += ["--spread-pages", str(a.spread_pages)]
    cmd.append(original)
    made = run(cmd)
    if made.returncode != 0:
        sys.exit("kpx-mklayout failed: " + made.stderr.decode(errors="replace"))

    shutil.copyfile(original, reference)
    start = time.monotonic()
    grouping = ["--commit-every", str(a.commit_every)] if a.commit_every else []
    ref_run = run([kpxcheck, "repair"] + grouping + [reference])
    full_run = time.monotonic() - start
    if ref_run.returncode not in (0, 1):
        sys.exit("the uninterrupted repair failed: " + ref_run.stderr.decode(errors="replace"))
    if run([kpxcheck, "check", reference]).returncode != 0:
        sys.exit("the uninterrupted repair left an inconsistent index")
    old = keys_by_row(kpxcheck, original)
    new = keys_by_row(kpxcheck, reference)
    with open(reference, "rb") as f:
        reference_bytes = f.read()
    changed_pages = {page for (page, k), (_, n) in zip(old, new) if k != n}

    rng = random.Random(a.seed)
    stats = dict(kills=0, finished_before_kill=0, check_failed=0, left_beside=0, torn_pages=0,
                 foreign_keys=0, pages_all_new=0, pages_all_old=0, resumed=0, resumed_equal=0)
    failures = []
    rounds = 0
    while stats["kills"] < a.kills:
        rounds += 1
        shutil.copyfile(original, victim)
        delay = rng.uniform(0, full_run)
        proc = subprocess.Popen([kpxcheck, "repair"] + grouping + [victim], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
        time.sleep(delay)
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            stats["kills"] += 1
        else:
            stats["finished_before_kill"] += 1
        proc.wait()

        check = run([kpxcheck, "check", victim])
        if check.returncode != 0:
            stats["check_failed"] += 1
            failures.append("round %d (%.3fs): check exit %d: %s" % (
                rounds, delay, check.returncode, (check.stdout + check.stderr).decode(errors="replace")[:500]))
        beside = sorted(set(os.listdir(work)) - {"original.kpx", "reference.kpx", "victim.kpx"})
        if beside:
            stats["left_beside"] += 1
            failures.append("round %d: left beside the file: %s" % (rounds, beside))
            for name in beside:
                os.remove(os.path.join(work, name))
        now = keys_by_row(kpxcheck, victim)
        state = {}
        for (page, k_old), (_, k_new), (_, k_now) in zip(old, new, now):
            if k_old == k_new:
                if k_now != k_old:
                    stats["foreign_keys"] += 1
                continue
            if k_now == k_old:
                state.setdefault(page, set()).add("old")
            elif k_now == k_new:
                state.setdefault(page, set()).add("new")
            else:
                stats["foreign_keys"] += 1
        for page, seen in state.items():
            if len(seen) > 1:
                stats["torn_pages"] += 1
                failures.append("round %d: layout page %r half repaired" % (rounds, page))
            elif "new" in seen:
                stats["pages_all_new"] += 1
            else:
                stats["pages_all_old"] += 1
        if a.resume_every and rounds % a.resume_every == 0:
            stats["resumed"] += 1
            run([kpxcheck, "repair"] + grouping + [victim])
            with open(victim, "rb") as f:
                if f.read() == reference_bytes:
                    stats["resumed_equal"] += 1
                else:
                    failures.append("round %d: the resumed repair differs from the uninterrupted one" % rounds)

    print("file: %d layout pages x %d buttons, %s, keydata %s; %d bytes; %d layout pages repaired" % (
        a.pages, a.buttons_per_page, a.format, "indexed" if indexed else "not indexed",
        len(reference_bytes), len(changed_pages)))
    print("uninterrupted repair: %.2f s" % full_run)
    print("rounds %d: " % rounds + ", ".join("%s %d" % kv for kv in stats.items()))
    for f in failures[:20]:
        print("FAIL " + f)
    if not a.work:
        shutil.rmtree(work)
    bad = stats["check_failed"] + stats["left_beside"] + stats["torn_pages"] + stats["foreign_keys"]
    bad += stats["resumed"] - stats["resumed_equal"]
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
