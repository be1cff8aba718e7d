#!/usr/bin/env python3
"""Runs a command with its standard error a pseudo-terminal, as a user's terminal would be, and its
standard output a file (which never fills up while the terminal is read).

Usage: RunOnTerminal.py OUT TERMINAL COMMAND...
Writes the command's standard output to OUT and all it wrote to the terminal to TERMINAL; exits
with the command's status.
"""
import os
import pty
import subprocess
import sys


def main():
    out_name, terminal_name, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    master, slave = pty.openpty()
    with open(out_name, "wb") as out:
        run = subprocess.Popen(command, stdout=out, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            piece = os.read(master, 4096)
        except OSError:
            break
        if not piece:
            break
        shown += piece
    with open(terminal_name, "wb") as terminal:
        terminal.write(shown)
    sys.exit(run.wait())


if __name__ == "__main__":
    main()
