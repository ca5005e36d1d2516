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

# The layers, lowest first: a name, the files (patterns over paths from the top, the
# first layer whose pattern matches takes the file) and the layers below it that its
# files may include. A file may always include files of its own layer.
SETUP_SIDE = ["runtime", "decoder", "package core", "setup core", "programs folder", "shell",
              "work pages", "integration", "driver"]
LAYERS = [
    ("runtime", ["runtime/*"], []),
    ("decoder", ["package/lzhuf/*"], ["runtime"]),
    ("work pages", ["package/read_file_table.*", "package/work_page.*", "package/gathering_page.*",
                    "package/expansion_page.*"],
     ["runtime", "decoder", "package core", "setup core", "shell"]),
    ("package core", ["package/*"], ["runtime", "decoder"]),
    ("setup core", ["setup/join_path.*", "setup/backdrop_colours.*", "setup/meter_geometry.*",
                    "setup/destination_pattern.*"], ["runtime"]),
    ("driver", ["setup/driver.*", "setup/main.cpp"],
     ["runtime", "decoder", "package core", "setup core", "programs folder", "shell", "work pages",
      "integration"]),
    ("shell", ["setup/*"], ["runtime", "decoder", "package core", "setup core"]),
    ("programs folder", ["integration/programs_folder.*"], ["runtime"]),
    ("integration", ["integration/*"],
     ["runtime", "decoder", "package core", "setup core", "programs folder", "shell"]),
    ("resources", ["resources/*"], []),
    ("tools common", ["tools/common/*"], ["runtime", "decoder", "package core"]),
    ("qkunpack", ["tools/qkunpack/*"], ["runtime", "decoder", "package core", "tools common"]),
    ("qkpack", ["tools/qkpack/*"], ["runtime", "decoder", "package core", "tools common"]),
    ("qkdrive", ["tools/qkdrive/*"], ["runtime"]),
    ("sample product", ["sample/quillmark/*"], []),
    ("uninstaller", ["sample/uninstaller/*"],
     ["runtime", "decoder", "package core", "setup core", "programs folder"]),
    ("reference decoder", ["tests/reference/*"], ["runtime", "decoder"]),
    ("tests", ["tests/*"],
     SETUP_SIDE + ["resources", "tools common", "qkunpack", "qkpack", "qkdrive", "uninstaller",
                   "reference decoder"]),
    ("benchmarks", ["bench/*"],
     SETUP_SIDE + ["tools common", "qkunpack", "qkpack", "reference decoder"]),
]

# The layers that build on every platform, and so include no Win32 header; for the
# runtime, the interface only (its bodies are per platform).
PORTABLE = ["decoder", "package core", "setup core"]
PORTABLE_PATTERNS = ["runtime/*.h"]
WIN32_HEADERS = {"windows.h", "winbase.h", "winuser.h", "wingdi.h", "winreg.h", "shlobj.h", "objidl.h",
                 "shellapi.h", "shlwapi.h", "commctrl.h", "commdlg.h"}

SOURCE_PATTERNS = ["*.cpp", "*.h", "*.rc", "*.rc.in"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_of(path):
    for name, patterns, _ in LAYERS:
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            return name
    return None


ALLOWED = {name: set(below) | {name} for name, _, below in LAYERS}


def is_source(path):
    return any(fnmatch.fnmatchcase(posixpath.basename(path), pattern) for pattern in SOURCE_PATTERNS)


def faults_of(files):
    """files: path -> text of every tracked source file. Returns one line per fault."""
    faults = []
    for path in sorted(files):
        layer = layer_of(path)
        if layer is None:
            faults.append(f"{path}: in no layer (add it to the table of tests/layering/check_layering.py "
                          "and docs/architecture.md)")
            continue
        portable = layer in PORTABLE or any(fnmatch.fnmatchcase(path, p) for p in PORTABLE_PATTERNS)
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
            target_layer = layer_of(target)
            if target_layer not in ALLOWED[layer]:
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


# Planted faults, each of which the check must report (and only it): a copy of the
# tree with one file changed or added.
PLANTED = [
    ("runtime/proceed.h", '#include "setup/driver.h"\n',
     "includes setup/driver.h, of the driver layer, which the runtime layer"),
    ("package/package_format.h", '#include "package/work_page.h"\n', "which the package core layer may not"),
    ("package/lzhuf/lzhuf.cpp", '#include "package/package_format.h"\n', "which the decoder layer may not"),
    ("setup/input_pages.cpp", '#include "package/gathering_page.h"\n', "which the shell layer may not"),
    ("integration/shortcut.cpp", '#include "setup/driver.h"\n', "which the integration layer may not"),
    ("tools/common/progress.cpp", '#include "tools/qkunpack/report.h"\n', "which the tools common layer may not"),
    ("tests/native/lzhuf_test.cpp", '#include "bench/mix_corpus.h"\n',
     "of the benchmarks layer, which the tests layer may not"),
    ("package/file_names.cpp", "#include <windows.h>\n", "includes <windows.h>, and the package core layer is portable"),
    ("tests/native/qkunpack_fixture.h", '#include "report.h"\n', '"report.h" is no file beside it'),
    ("newfolder/thing.cpp", "", "newfolder/thing.cpp: in no layer"),
]


def self_test(files):
    failed = []
    if faults_of(files):
        failed.append("the tree itself has faults")
    for path, planted, expected in PLANTED:
        copy = dict(files)
        copy[path] = planted + copy.get(path, "")
        faults = faults_of(copy)
        if len(faults) != 1 or expected not in faults[0]:
            failed.append(f"planted in {path}: expected one fault with \"{expected}\", got {faults}")
    for line in failed:
        print(line)
    if failed:
        return 1
    print(f"each of the {len(PLANTED)} planted faults is found, and nothing else")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(tracked_sources(argv[2]))
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = faults_of(tracked_sources(argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes break the layering of docs/architecture.md")
        return 1
    print("every include keeps the layering of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
