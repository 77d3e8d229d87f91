#!/usr/bin/env python3
"""Writes the manual page of a program from its --help text.

    help2man.py PROGRAM NAME VERSION OUT.1

The --help text has a line for each section title at the left edge (NAME, SYNOPSIS,
DESCRIPTION, ...) and the section's lines indented under it; the page keeps those lines as
they are, so it says exactly what --help says.
"""
import os
import re
import subprocess
import sys


def roff_line(text):
    text = text.replace("\\", "\\e")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def manual_page(help_text, name, version):
    sections = []  # (title, lines)
    for line in help_text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*", line):
            sections.append((line, []))
        elif sections:
            sections[-1][1].append(line[4:] if line.startswith("    ") else line.strip())
    out = ['.TH %s 1 "" "pyx-firmupdate %s" "User Commands"' % (name.upper(), version)]
    for title, lines in sections:
        while lines and not lines[-1]:
            lines.pop()
        out.append('.SH "%s"' % title)
        if title == "NAME":
            # "name - what it does", the form the whatis database reads.
            out += [roff_line(l).replace(" - ", " \\- ", 1) for l in lines if l]
            continue
        out.append(".nf")
        out += [roff_line(l) for l in lines]
        out.append(".fi")
    return "\n".join(out) + "\n"


def main():
    program, name, version, target = sys.argv[1:5]
    env = dict(os.environ)
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(variable, None)
    help_text = subprocess.run([program, "--help"], env=env, check=True,
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout
    page = manual_page(help_text.decode("utf-8"), name, version).encode("utf-8")
    with open(target, "wb") as f:
        f.write(page)


if __name__ == "__main__":
    main()
