#!/usr/bin/env python3
"""The manual pages against the tools' own help, so that neither drifts from the
other: every option, positional argument and command that --help lists has an
item or a subsection of its own in the page, every long option the page names is
one the tool has, and the page's EXIT STATUS has every exit code of the tool.
Then man renders each page at 80 columns without a warning of groff and without
a line wider than the screen.

    man_pages_test.py QKPACK QKUNPACK MAN_FOLDER
"""
import os
import re
import subprocess
import sys

qkpack, qkunpack, man_folder = sys.argv[1:4]
failures = []


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def help_of(command):
    result = run(command + ["--help"])
    if result.returncode != 0:
        failures.append(f"{' '.join(command)} --help: exit code {result.returncode}")
    return result.stdout


def help_items(text):
    """The options, positionals and commands of a --help text, and its exit codes
    (each with its line)."""
    options, names, codes, section = set(), set(), {}, None
    for line in text.splitlines():
        if re.fullmatch(r"\S.*:", line):
            section = line
        elif section in ("Positionals:", "Subcommands:") and line.startswith("  "):
            names.add(line.split()[0])
        elif section and section.startswith("Exit codes") and re.match(r"  \d+ ", line):
            codes[line.split()[0]] = line
        elif line.startswith("  -"):
            options.update(line.split()[0].split(","))
    return options, names, codes


def page_text(page):
    """The page's source with the escapes of its hyphens and fonts undone."""
    with open(page, encoding="utf-8") as source:
        text = source.read()
    return re.sub(r"\\f[BIRP]|\\c|\\&", "", text.replace("\\-", "-"))


def described_items(text):
    """The words of the page's item headings (the line after each .TP) and of its
    subsection headings: where an option, an argument or a command is described."""
    headings = re.findall(r"^\.TP\n(.*)$", text, re.M) + re.findall(r"^\.SS (.*)$", text, re.M)
    return set(re.findall(r"[-\w]+", " ".join(headings)))


def exit_status_section(text):
    match = re.search(r"^\.SH EXIT STATUS\n(.*?)^\.SH ", text, re.M | re.S)
    return match.group(1) if match else ""


def check_page(tool, helps, own_code):
    page = os.path.join(man_folder, f"{tool}.1")
    text = page_text(page)
    options, names, codes = set(), set(), {}
    for help_text in helps:
        more_options, more_names, more_codes = help_items(help_text)
        options |= more_options
        names |= more_names
        codes.update(more_codes)
    if not options or not codes:
        failures.append(f"{tool}: no options or exit codes read from --help")
    described = described_items(text)
    for item in sorted(options | names):
        if item not in described:
            failures.append(f"{tool}.1 does not describe {item}, which {tool} --help lists")
    for option in sorted(set(re.findall(r"(?<![-\w])--[a-z][-a-z]*", text)) - {"--opt"}):
        if option not in options:
            failures.append(f"{tool}.1 names {option}, which {tool} --help does not list")
    status = exit_status_section(text)
    for code, line in codes.items():
        if own_code(line) and not re.search(r"^\.TP\n\.B " + code + r"\n", status, re.M):
            failures.append(f"{tool}.1 EXIT STATUS lacks {code} ({line.strip()})")

    # Rendered: no warning of groff, and every line within 80 columns.
    render = run(["groff", "-man", "-Tutf8", "-ww", "-z", page])
    if render.stderr:
        failures.append(f"groff warns about {tool}.1:\n{render.stderr}")
    shown = run(["man", "-l", page], env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8", "MANPAGER": "cat"})
    if shown.returncode != 0 or not shown.stdout.startswith(tool.upper() + "(1)"):
        failures.append(f"man -l {tool}.1 shows no page: {shown.stderr}")
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"):
        if not re.search("^" + heading + "$", shown.stdout, re.M):
            failures.append(f"man -l {tool}.1 has no {heading} section")
    for line in shown.stdout.splitlines():
        if len(line) > 80:
            failures.append(f"man -l {tool}.1 has a line of {len(line)} columns: {line}")


check_page("qkpack", [help_of([qkpack])], lambda line: True)
check_page(
    "qkunpack",
    [help_of([qkunpack])] + [help_of([qkunpack, command]) for command in ("list", "test", "extract")],
    lambda line: "qkpack:" not in line.split(None, 1)[1][:8],
)
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
