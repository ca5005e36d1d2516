#!/usr/bin/env python3
"""Checks the layering of docs/architecture.md over the files git tracks: every
#include "..." names a file of its own layer or of a layer the table lets it use,
every source file belongs to a layer, a header of another folder is named by its
path from the top of the tree, and the portable layers include no Win32 header.

    check_layering.py ROOT          the tree at ROOT (a git work tree)
    check_layering.py --self-test ROOT
                                    the same tree with a bad include planted in a
                                    copy held in memory, once for each kind of fault
"""
import fnmatch
import posixpath
import re
import subprocess
import sys

TABLE_DOCUMENT = "docs/architecture.md"
TABLE_HEADER = "| layer | files | library | may include | portable |"
WIN32_HEADERS = {"windows.h", "winbase.h", "winuser.h", "wingdi.h", "winreg.h", "shlobj.h", "objidl.h",
                 "shellapi.h", "shlwapi.h", "commctrl.h", "commdlg.h"}


class TableError(Exception):
    pass


class Layers:
    """The layer table of docs/architecture.md. Each row names a layer, its files (the
    paths in backquotes: a folder ending in "/" holds everything under it, any other is
    a pattern; the longest pattern that matches a file takes it, so "package/lzhuf/"
    takes the decoder's files from "package/"), the layers its files may include (or
    "nothing") and whether it is portable ("yes", or "headers" for the headers only).
    A file may always include files of its own layer."""

    def __init__(self, document):
        lines = document.splitlines()
        try:
            first = lines.index(TABLE_HEADER) + 2
        except ValueError:
            raise TableError(f"{TABLE_DOCUMENT}: no layer table (a row \"{TABLE_HEADER}\")")
        self.patterns = []  # (pattern, layer)
        self.allowed = {}
        self.portable = {}
        for line in lines[first:]:
            if not line.startswith("|"):
                break
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) != 5:
                raise TableError(f"{TABLE_DOCUMENT}: the row \"{line}\" has {len(cells)} cells, not 5")
            name, files, _, below, portable = cells
            paths = [p for p in re.findall(r"`([^`]+)`", files) if "/" in p]
            if not paths:
                raise TableError(f"{TABLE_DOCUMENT}: the {name} layer names no files")
            self.patterns += [(p + "*" if p.endswith("/") else p, name) for p in paths]
            self.allowed[name] = set() if below == "nothing" else set(below.split(", "))
            if portable not in ("", "yes", "headers"):
                raise TableError(f"{TABLE_DOCUMENT}: the {name} layer is portable \"{portable}\", "
                                 "not yes, headers or nothing")
            self.portable[name] = portable
        for name, below in self.allowed.items():
            for other in sorted(below - set(self.allowed)):
                raise TableError(f"{TABLE_DOCUMENT}: the {name} layer may include \"{other}\", "
                                 "which is no layer of the table")
            below.add(name)
        self.patterns.sort(key=lambda entry: len(entry[0]), reverse=True)

    def layer_of(self, path):
        for pattern, name in self.patterns:
            if fnmatch.fnmatchcase(path, pattern):
                return name
        return None

    def is_portable(self, path, layer):
        kind = self.portable[layer]
        return kind == "yes" or (kind == "headers" and path.endswith(".h"))


SOURCE_PATTERNS = ["*.cpp", "*.h", "*.rc", "*.rc.in"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def is_source(path):
    return any(fnmatch.fnmatchcase(posixpath.basename(path), pattern) for pattern in SOURCE_PATTERNS)


def faults_of(files, document):
    """files: path -> text of every tracked source file; document: the text of
    docs/architecture.md. Returns one line per fault."""
    try:
        layers = Layers(document)
    except TableError as error:
        return [str(error)]
    faults = []
    for path in sorted(files):
        layer = layers.layer_of(path)
        if layer is None:
            faults.append(f"{path}: in no layer (add it to the layer table of {TABLE_DOCUMENT})")
            continue
        portable = layers.is_portable(path, layer)
        for match in INCLUDE.finditer(files[path]):
            kind, name = match.groups()
            line = files[path].count("\n", 0, match.start()) + 1
            if kind == "<":
                if portable and name.lower() in WIN32_HEADERS:
                    faults.append(f"{path}:{line}: includes <{name}>, and the {layer} layer is portable")
                continue
            beside = posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
            if beside in files:
                target = beside
            elif "/" in name and name in files:
                target = name
            else:
                faults.append(f"{path}:{line}: \"{name}\" is no file beside it; a header of another "
                              "folder is named by its path from the top (\"package/file_names.h\")")
                continue
            target_layer = layers.layer_of(target)
            if target_layer not in layers.allowed[layer]:
                faults.append(f"{path}:{line}: includes {target}, of the {target_layer} layer, which "
                              f"the {layer} layer may not use")
    return faults


def tracked_sources(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
    files = {}
    for path in listed.decode("utf-8").split("\0"):
        if path and is_source(path):
            with open(posixpath.join(root, path), encoding="utf-8", errors="replace") as f:
                files[path] = f.read()
    return files


def table_document(root):
    with open(posixpath.join(root, TABLE_DOCUMENT), encoding="utf-8") as f:
        return f.read()


# Planted faults, each of which the check must report (and only it): a copy of the
# tree with one file changed or added.
PLANTED = [
    ("runtime/proceed.h", '#include "setup/driver.h"\n',
     "includes setup/driver.h, of the driver layer, which the runtime layer"),
    ("package/package_format.h", '#include "package/work_page.h"\n', "which the package core layer may not"),
    ("package/lzhuf/lzhuf.cpp", '#include "package/package_format.h"\n', "which the decoder layer may not"),
    ("setup/input_pages.cpp", '#include "package/gathering_page.h"\n', "which the shell layer may not"),
    ("setup/join_path.cpp", '#include "setup/setup_state.h"\n', "which the setup core layer may not"),
    ("integration/shortcut.cpp", '#include "setup/driver.h"\n', "which the integration layer may not"),
    ("tools/common/progress.cpp", '#include "tools/qkunpack/report.h"\n', "which the tools common layer may not"),
    ("tests/native/lzhuf_test.cpp", '#include "bench/mix_corpus.h"\n',
     "of the benchmarks layer, which the tests layer may not"),
    ("bench/lzhuf_bench.cpp", '#include "tools/qkdrive/scenario.h"\n',
     "of the qkdrive layer, which the benchmarks layer may not"),
    ("package/file_names.cpp", "#include <windows.h>\n", "includes <windows.h>, and the package core layer is portable"),
    ("runtime/file_layer.h", "#include <windows.h>\n", "includes <windows.h>, and the runtime layer is portable"),
    ("tests/native/qkunpack_fixture.h", '#include "report.h"\n', '"report.h" is no file beside it'),
    ("newfolder/thing.cpp", "", "newfolder/thing.cpp: in no layer"),
]

# The table of the document changed, the code not: each change must make the check
# fail, with every fault it reports naming what the change broke.
PLANTED_IN_TABLE = [
    ("| package core | `package/` but the work pages | `qk_package` | runtime, decoder |",
     "| package core | `package/` but the work pages | `qk_package` | runtime |",
     "of the decoder layer, which the package core layer may not use"),
    ("`package/*_page.*`", "`package/*g_page.*`, `package/work_page.*`", "package/expansion_page."),
    ("| qkdrive | `tools/qkdrive/` |", "| qkdrive | `tools/qkdrv/` |", "tools/qkdrive/"),
    ("| runtime, decoder, package core, tools common | |\n| qkpack |",
     "| runtime, decoder, package core, tool common | |\n| qkpack |",
     "may include \"tool common\", which is no layer of the table"),
    ("| runtime | `runtime/` | `qk_runtime` | nothing | headers |",
     "| runtime | `runtime/` | `qk_runtime` | nothing | headers | |", "has 6 cells"),
    (TABLE_HEADER, "| layer | files | may include |", "no layer table"),
]


def self_test(files, document):
    failed = []
    if faults_of(files, document):
        failed.append("the tree itself has faults")
    for path, planted, expected in PLANTED:
        copy = dict(files)
        copy[path] = planted + copy.get(path, "")
        faults = faults_of(copy, document)
        if len(faults) != 1 or expected not in faults[0]:
            failed.append(f"planted in {path}: expected one fault with \"{expected}\", got {faults}")
    for row, changed, expected in PLANTED_IN_TABLE:
        if document.count(row) != 1:
            failed.append(f"the table of {TABLE_DOCUMENT} has no row \"{row}\" to change")
            continue
        faults = faults_of(files, document.replace(row, changed))
        if not faults or any(expected not in fault for fault in faults):
            failed.append(f"table changed to \"{changed}\": expected faults with \"{expected}\", got {faults}")
    for line in failed:
        print(line)
    if failed:
        return 1
    print(f"each of the {len(PLANTED)} planted faults and the {len(PLANTED_IN_TABLE)} changes of the "
          "table is found, and nothing else")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(tracked_sources(argv[2]), table_document(argv[2]))
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = faults_of(tracked_sources(argv[1]), table_document(argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults break the layering of {TABLE_DOCUMENT}")
        return 1
    print(f"every include keeps the layering of {TABLE_DOCUMENT}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
