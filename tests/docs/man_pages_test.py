#!/usr/bin/env python3
"""Checks that the manual page of ruviziziv-cli keeps in step with the command:
every command, option and argument that the command's own help lists is
described in the page, in the section of its command, and the page carries
the version that --version prints.

Usage: man_pages_test.py CLI PAGE   (PAGE: the configured ruviziziv-cli.1)
"""
import re
import subprocess
import sys

cli, page_path = sys.argv[1], sys.argv[2]
with open(page_path, encoding="utf-8") as f:
    # Plain text of the source: hyphens and font changes as they read.
    page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-").replace("\\&", "")


def help_of(command):
    run = subprocess.run([cli] + command + ["--help"], capture_output=True, text=True,
                         timeout=30)
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} --help: exit status {run.returncode}")
    return run.stdout


def sections(text):
    """Help sections ("Options:", "Positionals:", "Subcommands:") -> first words."""
    found, current = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][a-z]+:$", line):
            current = found.setdefault(line[:-1], [])
        elif current is not None and re.match(r"^  \S", line):
            current.append(line.split()[0])
    return found


def section_of(command):
    """The page's text for one command: from its .SS heading to the next."""
    if not command:
        return page
    match = re.search(r"^\.SS " + re.escape(" ".join(command)) + r"\b.*?(?=^\.S[SH] |\Z)", page,
                      re.M | re.S)
    return match.group(0) if match else None


synopsis = page.split(".SH DESCRIPTION")[0]
failures = []
queue = [[]]
while queue:
    command = queue.pop(0)
    listed = sections(help_of(command))
    subcommands = listed.get("Subcommands", [])
    queue += [command + [name] for name in subcommands]
    if subcommands and command:
        continue  # a group such as "table": its commands have the sections
    text = section_of(command)
    where = " ".join(command) or "the program"
    if text is None:
        failures.append(f"no section '.SS {' '.join(command)}'")
        continue
    for option in listed.get("Options", []):
        for name in option.split(","):
            if name in ("-h", "--help") and command:
                continue  # described once for every command
            if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text):
                failures.append(f"{where}: option {name} is not described")
    for argument in listed.get("Positionals", []):
        names = {argument.upper(), argument.upper().rstrip("S")}  # "files" reads FILE...
        if not any(re.search(r"\b" + re.escape(n) + r"\b", text) for n in names):
            failures.append(f"{where}: argument {argument} is not described")
        if not any(re.search(r"\b" + re.escape(n) + r"\b", synopsis) for n in names):
            failures.append(f"{where}: argument {argument} is not in the synopsis")

version = subprocess.run([cli, "--version"], capture_output=True, text=True).stdout.strip()
title = re.search(r"^\.TH .*$", page, re.M)
if not title or f'"{version}"' not in title.group(0):
    failures.append(f"the .TH line does not carry \"{version}\"")
for status in ("0", "1", "2", "64"):
    if not re.search(r"^\.SH EXIT STATUS.*^\.B " + status + r"$", page, re.M | re.S):
        failures.append(f"exit status {status} is not described")

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("the manual page describes every command and option")
