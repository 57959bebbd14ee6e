#!/usr/bin/env python3
"""Runs every kpxcheck command with two builds on the same inputs and reports
every difference in output, exit status or repaired bytes.

    python3 bench/compare_behaviour.py OLD_BUILD NEW_BUILD [--work DIR]
                                       [--seeds N] [--no-render]

The inputs: the bundled examples, the real-engine files beside the checkout
(KPX_SHARED_DIR, default ../shared), variants of the examples (both formats,
RC4-encoded) and synthetic layout files of several sizes, fault rates and
index shapes, all written by OLD_BUILD's kpx-mklayout so that both builds
read the same bytes. For each file: tables, info, check --json, dump of every
table, inspect (text and --json), repair --dry-run, repair and repair --json
on fresh copies (the repaired files compared byte for byte), repair
--commit-every 1, and (with the renderer) render of the first faulty page and
the text of a --report PDF. Exit 0 when nothing differs.
"""
import argparse
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHARED = pathlib.Path(os.environ.get("KPX_SHARED_DIR", ROOT.parent / "shared"))
if not (SHARED / "jet-samples").is_dir() and pathlib.Path("/work/shared/jet-samples").is_dir():
    SHARED = pathlib.Path("/work/shared")

# Real files whose stored password is not the built-in one: the password is
# read from the sample folder's README, passed on standard input, and never
# printed.
PASSWORD_FILES = {"nwind-pw.mdb", "password_data_V2003_with-password.mdb"}


def sample_password(path):
    readme = (path.parent / "README.md").read_text(encoding="utf-8")
    for line in readme.splitlines():
        if line.startswith("| " + path.name + " ") or line.startswith("| `" + path.name + "`"):
            found = re.findall(r"`([^`]+)`\s*\|\s*$", line)
            if found:
                return found[-1]
    return None


class Build:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder).resolve()
        self.kpxcheck = self.folder / "cli" / "kpxcheck"
        self.mklayout = self.folder / "tools" / "kpx-mklayout"
        self.render = self.folder / "cli" / "kpxcheck-render"
        if not self.kpxcheck.exists():
            sys.exit(f"compare_behaviour: no {self.kpxcheck}")

    def run(self, args, password=None, cwd=None):
        full = [str(self.kpxcheck)] + (["--password-stdin"] if password else []) + args
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", QT_QPA_PLATFORM="offscreen")
        done = subprocess.run(full, input=(password + "\n").encode() if password else None,
                              capture_output=True, cwd=cwd, env=env, timeout=600)
        return done.returncode, done.stdout, done.stderr


def make_inputs(old, work):
    """Writes the generated inputs into work/in and lists every input."""
    out = work / "in"
    out.mkdir(parents=True, exist_ok=True)
    files = []
    for example in sorted((ROOT / "examples").glob("*.kpx")):
        files.append((example, None))
    for folder in ("jet-samples", "jet-index-samples", "jet4-index-samples"):
        for f in sorted((SHARED / folder).glob("*")):
            if f.suffix.lower() in (".mdb", ".accdb"):
                files.append((f, sample_password(f) if f.name in PASSWORD_FILES else None))
    for description in sorted((ROOT / "examples").glob("*.json")):
        base = json.loads(description.read_text(encoding="utf-8"))
        for fmt in ("jet3", "jet4"):
            for encoded in (False, True):
                d = dict(base, format=fmt, encoded=encoded)
                name = f"{description.stem}-{fmt}{'-enc' if encoded else ''}"
                spec = out / (name + ".json")
                spec.write_text(json.dumps(d), encoding="utf-8")
                target = out / (name + ".kpx")
                subprocess.run([str(old.mklayout), str(spec), str(target)], check=True,
                               capture_output=True)
                files.append((target, None))
    return files, out


def synthetic_inputs(old, out, seeds):
    files = []
    shapes = [(3, 5), (30, 12), (120, 40), (400, 10)]
    for fmt in ("jet3", "jet4"):
        for index in ([], ["--index-keydata"], ["--index-page-keydata"]):
            for pages, buttons in shapes:
                for rate in ("0.05", "0.3"):
                    for seed in range(1, seeds + 1):
                        name = f"syn-{fmt}-{'-'.join(a[8:] for a in index) or 'plain'}-{pages}x{buttons}-{rate}-{seed}.kpx"
                        target = out / name
                        subprocess.run([str(old.mklayout), "--synthetic", "--pages", str(pages),
                                        "--buttons-per-page", str(buttons), "--fault-rate", rate,
                                        "--seed", str(seed), "--format", fmt] + index + [str(target)],
                                       check=True, capture_output=True)
                        files.append((target, None))
    return files


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest() if path.exists() else "absent"


def first_faulty_page(build, path, password):
    status, out, _ = build.run(["inspect", "--json", str(path)], password)
    try:
        report = json.loads(out.decode("utf-8").splitlines()[0])
    except (ValueError, IndexError):
        return None
    for page in report.get("pages", []):
        if isinstance(page, dict) and page.get("page"):
            return page["page"]
    return None


def observe(build, path, password, scratch, render):
    """Everything one build says about one file, as (label, bytes) pairs."""
    seen = []

    def record(label, result):
        status, out, err = result
        seen.append((label, b"exit %d\n" % status + out + b"\n--stderr--\n" + err))

    p = str(path)
    record("tables", build.run(["tables", p], password))
    status, out, _ = build.run(["tables", p], password)
    record("info", build.run(["info", p], password))
    record("check", build.run(["check", "--json", p], password))
    if status == 0:
        for table in out.decode("utf-8", "replace").splitlines()[:12]:
            record("dump " + table, build.run(["dump", p, table], password))
    record("inspect", build.run(["inspect", p], password))
    record("inspect --json", build.run(["inspect", "--json", p], password))
    record("repair --dry-run", build.run(["repair", "--dry-run", "--json", p], password))
    for label, extra in (("repair", []), ("repair --json", ["--json"]),
                         ("repair --commit-every 1", ["--commit-every", "1"])):
        copy = scratch / ("copy" + path.suffix)
        shutil.copyfile(path, copy)
        record(label, build.run(["repair"] + extra + [str(copy)], password, cwd=scratch))
        seen.append((label + " bytes", digest(copy).encode()))
        seen.append((label + " left beside", " ".join(sorted(
            f.name for f in scratch.iterdir() if f.name.startswith("copy") and f != copy)).encode()))
        for f in scratch.iterdir():
            f.unlink()
    if render and build.render.exists():
        page = first_faulty_page(build, path, password)
        if page:
            png = scratch / "page.png"
            record("render", build.run(["render", p, page, "-o", str(png)], password))
            seen.append(("render png", digest(png).encode()))
            copy = scratch / ("copy" + path.suffix)
            shutil.copyfile(path, copy)
            pdf = scratch / "report.pdf"
            record("repair --report", build.run(["repair", "--report", str(pdf), str(copy)], password,
                                                cwd=scratch))
            if pdf.exists():
                text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True).stdout
                # The first sheet carries the date and time of the run.
                text = re.sub(rb"\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2})?", b"DATE", text)
                seen.append(("report text", text))
            for f in scratch.iterdir():
                f.unlink()
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--work")
    parser.add_argument("--seeds", type=int, default=4)
    parser.add_argument("--no-render", action="store_true")
    args = parser.parse_args()
    old, new = Build(args.old), Build(args.new)
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="kpx-compare-"))
    files, out = make_inputs(old, work)
    files += synthetic_inputs(old, out, args.seeds)
    # One scratch folder for both builds, so that the paths they print agree.
    scratch = work / "scratch"
    scratch.mkdir(exist_ok=True)
    differences = 0
    observations = 0
    for path, password in files:
        a = observe(old, path, password, scratch, not args.no_render)
        b = observe(new, path, password, scratch, not args.no_render)
        observations += len(a)
        if a != b:
            for (la, va), (lb, vb) in zip(a, b):
                if la != lb or va != vb:
                    differences += 1
                    print(f"DIFFERS: {path.name}: {la}")
                    if la == lb:
                        print("  old: " + va[:300].decode("utf-8", "replace").replace("\n", "\n       "))
                        print("  new: " + vb[:300].decode("utf-8", "replace").replace("\n", "\n       "))
            if len(a) != len(b):
                differences += 1
                print(f"DIFFERS: {path.name}: {len(a)} observations against {len(b)}")
    print(f"compare_behaviour: {len(files)} files, {observations} observations each side, "
          f"{differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
