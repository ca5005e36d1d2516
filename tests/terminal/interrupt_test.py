#!/usr/bin/env python3
"""Ctrl+C on a terminal: qkpack runs on a pseudo-terminal of a given width, and
once its progress bar shows, the terminal's interrupt character is typed, as a
user does (the terminal echoes "^C" after the bar and sends SIGINT). qkpack must
end with exit code 130, leave none of its files, and leave its line on the screen
holding nothing but its last message: no remains of the bar, nor of the "^C".

    interrupt_test.py QKPACK
"""
import fcntl
import os
import pty
import random
import re
import shutil
import struct
import sys
import tempfile
import termios

qkpack = sys.argv[1]
failures = []


class Screen:
    """What a terminal shows of the bytes written to it: printable characters, CR,
    LF, backspace, and "ESC [ K" (erase to the end of the line); a character
    written past the last column wraps onto the next line, as xterm does."""

    def __init__(self, columns):
        self.columns, self.rows, self.row, self.column = columns, [[]], 0, 0
        self.unknown = []

    def put(self, character):
        if self.column == self.columns:
            self.line_feed()
            self.column = 0
        line = self.rows[self.row]
        line.extend(" " * (self.column + 1 - len(line)))
        line[self.column] = character
        self.column += 1

    def line_feed(self):
        self.row += 1
        if self.row == len(self.rows):
            self.rows.append([])

    def feed(self, data):
        text, at = data.decode("utf-8", "replace"), 0
        while at < len(text):
            character = text[at]
            if character == "\r":
                self.column = 0
            elif character == "\n":
                self.line_feed()
            elif character == "\b":
                self.column = max(0, self.column - 1)
            elif character == "\x1b":
                end = at + 1
                while end < len(text) and not text[end].isalpha():
                    end += 1
                sequence = text[at : end + 1]
                if sequence in ("\x1b[K", "\x1b[0K"):
                    del self.rows[self.row][self.column :]
                else:
                    self.unknown.append(sequence)
                at = end
            elif character >= " ":
                self.put(character)
            at += 1

    def lines(self):
        return ["".join(line).rstrip() for line in self.rows]


def read_all(fd, until=None):
    """Reads the terminal until the pattern until matches what has come, or until
    the other side has closed it."""
    data = b""
    while until is None or not re.search(until, data):
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: every process on the terminal has ended
            break
        if not chunk:
            break
        data += chunk
    return data


def interrupted_pack(root, columns):
    output = os.path.join(root, f"medium-{columns}")
    pid, terminal = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        attributes = termios.tcgetattr(0)
        attributes[3] |= termios.ECHO | termios.ECHOCTL | termios.ISIG
        termios.tcsetattr(0, termios.TCSANOW, attributes)
        inputs = os.path.join(root, "in")
        os.execv(qkpack, [qkpack, "--no-uninstaller", "--setup", os.path.join(inputs, "Setup.exe"), "--main",
                          os.path.join(inputs, "Big.Exe"), "-o", output, os.path.join(inputs, "README.TXT")])
    # A percentage of two digits: the line is then at its longest short of 100 %.
    shown = read_all(terminal, until=rb"compressing \[[# ]*\] [1-9][0-9]%")
    interrupt = termios.tcgetattr(terminal)[6][termios.VINTR]
    os.write(terminal, interrupt)
    shown += read_all(terminal)
    os.close(terminal)
    _, status = os.waitpid(pid, 0)
    return output, os.waitstatus_to_exitcode(status), shown


def check(root, columns):
    output, code, shown = interrupted_pack(root, columns)
    what = f"{columns} columns"
    if b"^C" not in shown:
        failures.append(f"{what}: the terminal echoed no ^C, so the test shows nothing: {shown!r}")
    if code != 130:
        failures.append(f"{what}: exit code {code}, not 130: {shown!r}")
    if os.path.exists(output):
        failures.append(f"{what}: the output folder is left: {os.listdir(output)}")
    for folder, _, files in os.walk(root):
        for name in files:
            if "partial" in name:
                failures.append(f"{what}: {os.path.join(folder, name)} is left")
    screen = Screen(columns)
    screen.feed(shown)
    lines = [line for line in screen.lines() if line]
    if screen.unknown:
        failures.append(f"{what}: sequences the terminal is not asked for: {screen.unknown}")
    # The last line qkpack wrote, from the line's start: the screen's line must hold
    # it and nothing that an earlier drawing left beyond it.
    message = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", shown.decode().rstrip("\r\n").split("\r")[-1])
    if not message.startswith("qkpack: interrupted"):
        failures.append(f"{what}: qkpack's last line is {message!r}: {shown!r}")
    if not lines or lines[-1] != message:
        failures.append(f"{what}: the screen ends {lines[-1:]!r}, not with the message alone: {shown!r}")
    for line in lines:
        if "compressing" in line or "^C" in line or "#" in line:
            failures.append(f"{what}: the screen still shows {line!r}: {shown!r}")


root = tempfile.mkdtemp()
try:
    inputs = os.path.join(root, "in")
    os.mkdir(inputs)
    noise = random.Random(5).randbytes(4 << 20)
    files = {
        "Setup.exe": b"MZ setup image, no table\0QuillmarkSetup.DiskCount=1;\0",
        "Big.Exe": b"MZ" + b" " * 58 + b"\x40\0\0\0PE\0\0" + noise,
        "README.TXT": b"Read me.\r\n",
    }
    for name, content in files.items():
        with open(os.path.join(inputs, name), "wb") as file:
            file.write(content)
    # 50 columns: the bar reaches the last columns, where the echoed "^C" wraps
    # the terminal's pending line end; 80: a bar with room after it.
    for columns in (50, 80):
        check(root, columns)
finally:
    shutil.rmtree(root)
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
