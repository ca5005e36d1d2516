#!/usr/bin/env python3
"""A GoogleTest program under Wine, run whole in one Wine process, with each of its
cases a ctest test of its own that reads the case's result from the run's log
(tests/wine/gtest.cmake says how the three fit together).

    gtest_cases.py list --target TARGET --log LOG --output FILE -- EMULATOR EXE
        lists the program's cases (--gtest_list_tests) and writes FILE, the ctest
        script that adds a test for each case; run after each build of TARGET
    gtest_cases.py run --log LOG --runs N -- EMULATOR EXE
        runs every case N times in a random order, each run in another order, in one
        process (the seed is printed), copying the output to LOG and to stdout;
        passes when the program ran all its cases to the end, whatever their results
    gtest_cases.py check --log LOG NAME
        the result of the case NAME in that log: passes when it passed in every run,
        and prints its output in each run where it failed
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

# What a case test exits with when the case was skipped in every run (the test's
# SKIP_RETURN_CODE).
SKIPPED = 77

ITERATION = re.compile(r"^Repeating all tests \(iteration (\d+)\)")
SEED = re.compile(r"Note: Randomizing tests' orders with a seed of (\d+)")
START = re.compile(r"\[ RUN      \] (\S+)$")
# A case's result line; a parameterised case's name is followed by ", where GetParam() = ...".
RESULT = re.compile(r"\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)(?:,| \()")
# The first line of a log: the command that wrote it.
COMMAND = "command: "
RAN = re.compile(r"^\[==========\] \d+ tests? from \d+ test suites? ran\.")


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        return [line.rstrip("\r\n").replace("\r", "") for line in log]


def case_names(listing):
    """The full names of the cases in the output of --gtest_list_tests, and whether
    each is disabled."""
    names, suite = [], None
    for line in listing:
        text = line.split("  #")[0].rstrip()
        if not text:
            continue
        if not text.startswith(" "):
            suite = text[:-1] if text.endswith(".") else None
        elif suite:
            case = text.strip()
            names.append((f"{suite}.{case}", suite.startswith("DISABLED_") or case.startswith("DISABLED_")))
    return names


def bracket(text):
    return f"[==[{text}]==]"


def list_cases(args):
    command = args.command + ["--gtest_list_tests"]
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        sys.exit(f"{args.target}: --gtest_list_tests did not end within 120 s")
    listing = done.stdout.decode("utf-8", errors="replace").replace("\r", "").splitlines()
    if done.returncode != 0:
        sys.exit(f"{args.target}: --gtest_list_tests failed (exit code {done.returncode}):\n" + "\n".join(listing))
    names = case_names(listing)
    if not names:
        sys.exit(f"{args.target}: --gtest_list_tests lists no case:\n" + "\n".join(listing))
    script = [f"# The cases of {args.target}, from its --gtest_list_tests; written after each build."]
    check = [sys.executable, os.path.abspath(__file__), "check", "--log", args.log]
    for name, disabled in names:
        script.append(f"add_test({bracket(name)} {' '.join(bracket(word) for word in check + [name])})")
        properties = f"FIXTURES_REQUIRED {bracket(args.target)} LABELS {bracket('wine-gtest;' + args.target)}"
        properties += f" SKIP_RETURN_CODE {SKIPPED}"
        if disabled:
            properties += " DISABLED TRUE"
        script.append(f"set_tests_properties({bracket(name)} PROPERTIES {properties})")
    with open(args.output + ".new", "w", encoding="utf-8") as out:
        out.write("\n".join(script) + "\n")
    os.replace(args.output + ".new", args.output)


class Case:
    """What one run printed for a case, from its start line to its result line."""

    def __init__(self, name):
        self.name, self.lines, self.result = name, [], None


def parse_log(lines):
    """The seed, and for each run its cases in the order they ran; and how many runs
    ended with gtest's closing line."""
    seed, runs, ended, current = None, [], 0, None
    for line in lines:
        if match := SEED.search(line):
            seed = seed or match.group(1)
        if ITERATION.match(line):
            runs.append([])
            current = None
            continue
        if match := START.search(line):
            current = Case(match.group(1))
            if not runs:
                runs.append([])
            runs[-1].append(current)
        if current:
            current.lines.append(line)
            if (match := RESULT.search(line)) and match.group(2) == current.name:
                current.result = match.group(1)
                current = None
        elif RAN.match(line):
            ended += 1
    return seed, runs, ended


def run_cases(args):
    log_path = args.log
    if os.path.exists(log_path):
        os.remove(log_path)
    command = args.command + [f"--gtest_repeat={args.runs}", "--gtest_shuffle"]
    with open(log_path, "w", encoding="utf-8") as log:
        log.write(f"{COMMAND}{shlex.join(command)}\n")
        program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for raw in program.stdout:
            line = raw.decode("utf-8", errors="replace").replace("\r", "")
            sys.stdout.write(line)
            log.write(line)
        status = program.wait()
    sys.stdout.flush()
    seed, runs, ended = parse_log(read_lines(log_path))
    program_name = os.path.basename(args.command[-1])
    unfinished = [case.name for run in runs for case in run if case.result is None]
    if status not in (0, 1) or ended != args.runs or unfinished:
        what = f"the case {unfinished[0]} did not end" if unfinished else f"{ended} of {args.runs} runs ended"
        sys.exit(f"{program_name}: the program stopped before its end (exit code {status}; {what}); "
                 "its cases are not reported")
    failed = sorted({case.name for run in runs for case in run if case.result == "FAILED"})
    cases = {case.name for run in runs for case in run}
    summary = f"{program_name}: {len(cases)} cases, each run {args.runs} times in one process (seed {seed})"
    if failed:
        summary += f"; failed: {', '.join(failed)} (each case's own test reports it)"
    print(summary)


def check_case(args):
    if not os.path.exists(args.log):
        sys.exit(f"{args.name}: no log {args.log}: its program's test did not run")
    lines = read_lines(args.log)
    seed, runs, _ = parse_log(lines)
    command = lines[0].removeprefix(COMMAND) if lines and lines[0].startswith(COMMAND) else "the program"
    if not any(case.name == args.name for run in runs for case in run):
        sys.exit(f"{args.name} did not run in any of the {len(runs)} runs of {command}")
    results, failures = [], []
    for number, run in enumerate(runs, 1):
        found = [case for case in run if case.name == args.name]
        if not found:
            failures.append(f"--- run {number} of {len(runs)}: {args.name} did not run")
            continue
        case = found[0]
        results.append(case.result)
        if case.result != "OK" and case.result != "SKIPPED":
            failures.append(f"--- run {number} of {len(runs)}, case {run.index(case) + 1} of {len(run)}:")
            failures.extend(case.lines)
    if failures:
        print("\n".join(failures))
        print(f"{args.name} failed. The cases ran in a random order, seed {seed}; the same order again: "
              f"{command} --gtest_random_seed={seed}")
        sys.exit(1)
    if results and all(result == "SKIPPED" for result in results):
        print(f"{args.name}: skipped in each of the {len(runs)} runs")
        sys.exit(SKIPPED)
    print(f"{args.name}: passed in each of the {len(runs)} runs")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="action", required=True)
    listing = commands.add_parser("list")
    listing.add_argument("--target", required=True)
    listing.add_argument("--log", required=True)
    listing.add_argument("--output", required=True)
    listing.add_argument("command", nargs="+")
    running = commands.add_parser("run")
    running.add_argument("--log", required=True)
    running.add_argument("--runs", type=int, required=True)
    running.add_argument("command", nargs="+")
    checking = commands.add_parser("check")
    checking.add_argument("--log", required=True)
    checking.add_argument("name")
    args = parser.parse_args()
    {"list": list_cases, "run": run_cases, "check": check_case}[args.action](args)


if __name__ == "__main__":
    main()
