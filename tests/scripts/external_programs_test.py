#!/usr/bin/env python3
"""Every external program that the test run calls comes from a package that
an install script installs (or from the minimal Debian system itself).

The run's scripts, test sources and CMake files are scanned for the words in
command position (shell: a line's or pipeline's first word, `command -v X`;
CMake: COMMAND X; C++, Python and JavaScript: the first word of a string
literal). A word that names a program on this machine, or one in the table
below, must be in the table, and its package in a package list of
scripts/install-deps.sh or scripts/install-windows-deps.sh. So a test that
starts calling a new tool fails here, on the machine where the tool happens
to be installed, rather than on a fresh one. Not a shell parser: a word the
scan mistakes for a command goes into WORDS.

    external_programs_test.py SOURCE_DIR [--list]   (--list: each program found)
"""
import pathlib
import re
import shutil
import sys

# Program -> the Debian package that has it.
PROGRAMS = {
    # built by this project
    "kpxcheck": None, "kpxcheck-render": None, "kpxrepair": None, "kpx-mklayout": None,
    "kpx-setkey": None, "fuzz_open": None, "jet-holder": None, "damage_test": None,
    # the minimal system (debootstrap --variant=minbase)
    "bash": "bash", "sh": "dash", "cat": "coreutils", "cp": "coreutils", "mv": "coreutils",
    "rm": "coreutils", "mkdir": "coreutils", "rmdir": "coreutils", "ln": "coreutils",
    "ls": "coreutils", "chmod": "coreutils", "chown": "coreutils", "touch": "coreutils",
    "head": "coreutils", "tail": "coreutils", "wc": "coreutils", "sort": "coreutils",
    "uniq": "coreutils", "cut": "coreutils", "tr": "coreutils", "tee": "coreutils",
    "mktemp": "coreutils", "dirname": "coreutils", "basename": "coreutils",
    "realpath": "coreutils", "readlink": "coreutils", "stat": "coreutils", "du": "coreutils",
    "df": "coreutils", "date": "coreutils", "sleep": "coreutils", "timeout": "coreutils",
    "nproc": "coreutils", "id": "coreutils", "env": "coreutils", "sha256sum": "coreutils",
    "md5sum": "coreutils", "truncate": "coreutils", "dd": "coreutils", "seq": "coreutils",
    "yes": "coreutils", "nice": "coreutils", "printenv": "coreutils", "install": "coreutils", "od": "coreutils",
    "cmp": "diffutils", "diff": "diffutils", "grep": "grep", "sed": "sed", "awk": "mawk",
    "find": "findutils", "xargs": "findutils", "tar": "tar", "gzip": "gzip",
    "gunzip": "gzip", "zcat": "gzip", "which": "debianutils", "mount": "mount",
    "valgrind": "valgrind", "debootstrap": "debootstrap", "umount": "mount", "setpriv": "util-linux", "unshare": "util-linux", "flock": "util-linux",
    "script": "bsdutils", "useradd": "passwd", "userdel": "passwd", "perl": "perl-base",
    "iconv": "libc-bin", "localedef": "libc-bin", "locale": "libc-bin", "getent": "libc-bin",
    "readelf": "binutils", "objdump": "binutils", "strip": "binutils",
    "dpkg": "dpkg", "dpkg-deb": "dpkg", "dpkg-query": "dpkg", "apt-get": "apt",
    "apt": "apt", "apt-cache": "apt", "hostname": "hostname", "tput": "ncurses-bin",
    # installed by the install scripts
    "file": "file", "cmake": "cmake", "ctest": "cmake", "cpack": "cmake",
    "ninja": "ninja-build", "g++": "g++", "gcc": "g++", "c++": "g++", "pkg-config": "pkg-config",
    "git": "git", "clang": "clang", "clang++": "clang", "xvfb-run": "xvfb", "Xvfb": "xvfb",
    "xauth": "xauth", "mdb-export": "mdbtools", "mdb-json": "mdbtools",
    "mdb-tables": "mdbtools", "mdb-ver": "mdbtools", "mdb-schema": "mdbtools",
    "mdb-count": "mdbtools", "mdb-queries": "mdbtools", "hyperfine": "hyperfine", "jq": "jq",
    "time": "time", "xdg-mime": "xdg-utils", "xdg-open": "xdg-utils", "locale-gen": "locales",
    "pdftotext": "poppler-utils", "pdfinfo": "poppler-utils", "pdftoppm": "poppler-utils",
    "dpkg-shlibdeps": "dpkg-dev", "dpkg-architecture": "dpkg-dev",
    "desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream",
    "update-mime-database": "shared-mime-info", "groff": "groff-base", "nroff": "groff-base",
    "python3": "python3-debian", "node": "nodejs", "npm": "npm",
    "x86_64-w64-mingw32-g++": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-g++-posix": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-gcc": "gcc-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-gcc-posix": "gcc-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-objdump": "binutils-mingw-w64-x86-64",
    "x86_64-w64-mingw32-strip": "binutils-mingw-w64-x86-64",
    "x86_64-w64-mingw32-windres": "binutils-mingw-w64-x86-64",
    "wine": "wine64", "wine64": "wine64", "wineserver": "wine64", "wineboot": "wine64",
    "makensis": "nsis", "zip": "zip", "convert": "imagemagick", "compare": "imagemagick",
    "xdotool": "xdotool",
}

# Programs that a called program runs itself: CPack's Debian generator
# runs `file` on every file it packs and, with SHLIBDEPS, dpkg-shlibdeps.
RUNS_TOO = {"cpack": ["file", "dpkg-shlibdeps", "strip"]}

# Packages that a listed one depends on, so installed with it.
PULLED_IN = {"binutils": "g++", "libc-bin": "g++"}

# Used only where present (`command -v X && ...`): no package needed.
OPTIONAL = {"ccache"}

# Packages of the minimal system: no install script needs to list them.
BASE = {"bash", "dash", "coreutils", "diffutils", "grep", "sed", "mawk", "findutils", "tar",
        "gzip", "debianutils", "mount", "util-linux", "bsdutils", "passwd", "perl-base",
        "libc-bin", "dpkg", "apt", "hostname", "ncurses-bin"}

# Words in command position that are not programs run here: shell builtins and
# keywords, and words of texts and code that happen to name a program.
WORDS = {
    "cd", "echo", "printf", "test", "[", "read", "set", "export", "local", "source", "exit",
    "return", "shift", "trap", "wait", "kill", "true", "false", "eval", "exec", "declare",
    "readonly", "unset", "command", "type", "hash", "ulimit", "umask", "break", "continue",
    "getopts", "pushd", "popd", "mapfile", "let", "builtin", "if", "then", "else", "elif", "fi",
    "for", "while", "until", "do", "done", "case", "esac", "in", "function", "select",
    # words of messages and code
    "import", "more", "free", "size", "paste", "last", "w", "as", "column",
}

# Programs named like common words: counted as calls in shell and CMake code
# only, not where a string of other code starts with them.
PLAIN_WORDS = {"file", "time", "yes", "which", "id", "env", "script", "install", "locale", "dd",
               "stat", "cut", "sort", "head", "tail", "find", "join", "su", "pager"}

# What the test run calls, relative to the source folder; tests/ and the
# scripts are scanned whole but for NOT_RUN. (bench/ and fuzz/'s other
# scripts are run by hand, not by the test run.)
SCANNED = ["tests", "scripts", "packaging", "fuzz/run-fuzz.sh", "fuzz/make-corpus.sh",
           "fuzz/CMakeLists.txt", "CMakeLists.txt", "cmake"]
NOT_RUN = {  # not called by the test run
    "tests/kill", "tests/oracle/node_modules", "scripts/run.sh", "scripts/fresh-machine-test.sh",
    "scripts/build-deb.sh",
    "tests/scripts/external_programs_test.py",  # its tables name programs and packages
}

SHELL_SPLIT = re.compile(r"\|\||&&|[|;`]|\$\(|\(|\{|\bthen\b|\bdo\b|\belse\b")
# Words that run the program after them (and their options).
WRAPPERS = {"exec", "time", "xvfb-run", "timeout", "nohup", "env", "sudo", "setpriv", "unshare",
            "chroot", "xargs", "command"}
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=(\"[^\"]*\"|'[^']*'|\S*)\s*")
WORD = re.compile(r"^[A-Za-z][A-Za-z0-9._+-]*$")
STRING_HEAD = re.compile(r"[\"']([A-Za-z][A-Za-z0-9._+-]*)(?=[\"' ])")
PATH_PROGRAM = re.compile(r"/usr/s?bin/([A-Za-z][A-Za-z0-9._+-]*)")


def shell_commands(line):
    line = re.sub(r"(^|\s)#.*", "", line)
    words = []
    for part in SHELL_SPLIT.split(line):
        tokens = part.replace("!", " ").split()
        i = 0
        while i < len(tokens):
            if ASSIGNMENT.match(tokens[i]):
                i += 1
                continue
            word = tokens[i].strip("\"'")
            if word in ("if", "while", "until", "elif", "then", "do", "else"):
                i += 1
                continue
            if word.startswith(("/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/")):
                word = word.rsplit("/", 1)[1]
            words.append(word)
            if word not in WRAPPERS:
                break
            # The wrapper's options and their values (a duration, a folder).
            i += 1
            while i < len(tokens) and (tokens[i].startswith("-") or tokens[i][:1].isdigit()):
                i += 1
    return words


def commands_in(path, text):
    name = path.name
    found = []  # (line number, word)
    shell = name.endswith(".sh") or text.startswith("#!/usr/bin/env bash") or \
        text.startswith("#!/bin/sh") or text.startswith("#!/bin/bash")
    for number, line in enumerate(text.splitlines(), 1):
        words = []
        if shell:
            words = shell_commands(line)
        elif name == "CMakeLists.txt" or name.endswith(".cmake"):
            words = re.findall(r"\bCOMMAND\s+([A-Za-z][\w.+-]*)", line)
            words += re.findall(r"find_program\(\s*\w+\s+(?:NAMES\s+)?([A-Za-z][\w.+-]*)", line)
        elif name.endswith((".cpp", ".h", ".py", ".mjs", ".js")):
            words = [w for w in STRING_HEAD.findall(line) if w not in PLAIN_WORDS]
        words += PATH_PROGRAM.findall(line)
        found += [(number, w) for w in words if w and WORD.match(w)]
    return found


def scanned_files(root):
    for entry in SCANNED:
        base = root / entry
        files = [base] if base.is_file() else sorted(p for p in base.rglob("*") if p.is_file())
        for f in files:
            rel = f.relative_to(root).as_posix()
            if any(rel == n or rel.startswith(n + "/") for n in NOT_RUN):
                continue
            if f.suffix in (".sh", ".py", ".mjs", ".js", ".cpp", ".h", ".cmake") or \
                    f.name == "CMakeLists.txt":
                yield f, rel


def installed_packages(root):
    packages = set()
    for script in ("scripts/install-deps.sh", "scripts/install-windows-deps.sh"):
        text = (root / script).read_text()
        for block in re.findall(r"\bpackages=\(([^)]*)\)", text):
            for line in block.splitlines():
                packages.update(re.sub(r"#.*", "", line).split())
        packages.update(re.findall(r"missing\+=\(([\w.+-]+)\)", text))
    return packages


def check(root):
    """The problems found under `root`, and each program found with its first caller."""
    packages = installed_packages(root)
    problems = set()
    seen = {}
    for f, rel in scanned_files(root):
        try:
            text = f.read_text(encoding="utf-8")
        except UnicodeDecodeError:
            continue
        # The script's own functions are no programs.
        functions = set(re.findall(r"^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)", text, re.M))
        calls = commands_in(f, text)
        calls += [(n, also) for n, w in calls for also in RUNS_TOO.get(w, [])]
        for number, word in calls:
            if word in WORDS or word in functions or word in OPTIONAL:
                continue
            if word not in PROGRAMS:
                if shutil.which(word):
                    problems.add(f"{rel}:{number}: calls '{word}', which is not in the table "
                                 "of programs: add it with its package (or to WORDS)")
                continue
            seen.setdefault(word, rel)
            package = PROGRAMS[word]
            if package in PULLED_IN and PULLED_IN[package] in packages:
                continue
            if package is not None and package not in BASE and package not in packages:
                problems.add(f"{rel}:{number}: calls '{word}' of package '{package}', which "
                             "no install script installs")
    return sorted(problems), seen


def self_test():
    """The check itself, on a small tree: a call of each kind whose package
    is missing is found, and none once the packages are listed."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "scripts").mkdir()
        (root / "tests").mkdir()
        (root / "tests" / "a.sh").write_text(
            "#!/usr/bin/env bash\n"
            "set -e  # jq in a comment is no call\n"
            "out=\"$(mdb-export \"$f\" t | sort)\"\n"
            "if ! command -v hyperfine >/dev/null; then exit 1; fi\n"
            "LANG=C xvfb-run -a pdftoppm x.pdf\n")
        (root / "tests" / "b.cpp").write_text('std::system("desktop-file-validate x");\n')
        (root / "tests" / "CMakeLists.txt").write_text("add_test(NAME n COMMAND makensis x)\n")
        (root / "scripts" / "pack.sh").write_text("(cd build && cpack -G DEB)\n")
        (root / "scripts" / "install-windows-deps.sh").write_text("packages=(\n  zip\n)\n")
        expected = {"mdb-export": "mdbtools", "hyperfine": "hyperfine", "xvfb-run": "xvfb",
                    "pdftoppm": "poppler-utils", "desktop-file-validate": "desktop-file-utils",
                    "makensis": "nsis", "file": "file", "cpack": "cmake"}
        listed = ["dpkg-dev", "g++"]
        failures = []
        for round_ in ("missing", "listed"):
            (root / "scripts" / "install-deps.sh").write_text(
                "packages=(\n" + "".join(f"  {p}\n" for p in listed) + ")\n")
            problems, _ = check(root)
            if round_ == "missing":
                for program, package in expected.items():
                    if not any(f"'{program}' of package '{package}'" in p for p in problems):
                        failures.append(f"missed '{program}' without '{package}'")
                if any("'jq'" in p or "'sort'" in p or "'set'" in p for p in problems):
                    failures.append(f"found what is no missing program: {problems}")
                listed += list(expected.values())
            elif problems:
                failures.append(f"problems with every package listed: {problems}")
    for f in failures:
        print("self-test: " + f)
    return not failures


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    if not self_test():
        return 1
    problems, seen = check(root)
    if "--list" in sys.argv:
        for word in sorted(seen):
            print(f"{word}\t{PROGRAMS[word] or 'built here'}\t{seen[word]}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    print(f"{len(seen)} programs called; each one's package is installed by an install script")
    return 0


if __name__ == "__main__":
    sys.exit(main())
