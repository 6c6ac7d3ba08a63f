#!/usr/bin/env python3
"""Runs `ruviziziv-cli prepare --json` through the outcomes support staff meet
(success, dry run, problems, errors) and validates every summary against
docs/prepare-summary.schema.json.

Usage: prepare_schema_test.py CLI SCHEMA EXAMPLE_INSTALLATION
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

cli, schema_path, example = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
schema = json.loads(schema_path.read_text(encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

scratch = Path(tempfile.mkdtemp(prefix="prepare-schema-"))
env = dict(os.environ)
for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"):
    env[name] = str(scratch / name.lower())
env["XDG_DATA_DIRS"] = str(scratch / "common")
(scratch / "common").mkdir()


def small_installation(name):
    """An old installation with a Shared tree, a yearly file and a document folder."""
    old = scratch / name
    for path, text in (("Shared/Data/FT2010.dat", "ft2010"),
                       ("Shared/Data/AltroFatture.DAT", "altro"),
                       ("Shared/FT/a.txt", "a")):
        (old / path).parent.mkdir(parents=True, exist_ok=True)
        (old / path).write_text(text)
    return old


def with_links(name):
    old = small_installation(name)
    os.symlink("nowhere", old / "Shared/broken")
    os.symlink("..", old / "Shared/FT/loop")
    os.mkfifo(old / "Shared/pipe")
    # A name that is not UTF-8 must still give valid JSON.
    (old / "Shared").joinpath(os.fsdecode(b"nome-\xe8.txt")).write_text("x")
    return old


def many_problems(name):
    old = small_installation(name)
    for i in range(205):
        os.symlink(f"missing-{i}", old / f"Shared/broken-{i}")
    return old


def unreadable_table(name):
    old = small_installation(name)
    (old / "Shared/Data/Ditta.dat").write_bytes(b"not a table file\x00" * 8)
    return old


def unreadable_value(name):
    """The example with a colour that the new Integer field cannot read."""
    old = scratch / name
    shutil.copytree(example, old, symlinks=True)
    table = old / "Shared/Data/Ditta.dat"
    data = table.read_bytes()
    assert data.count(b"255") == 1, "the example's colour 255 is no longer there"
    table.write_bytes(data.replace(b"255", b"blu"))
    return old


def empty_folder(name):
    """An old installation's folder without a Shared folder."""
    (scratch / name).mkdir(parents=True)
    return scratch / name


def custom(target):
    return ["--type", "custom", "--custom", str(scratch / target)]


def field(summary, *path):
    for key in path:
        summary = summary[key]
    return summary


# name, old installation, arguments after --origin DIR, status, checks (path, value)
cases = [
    ("example", lambda n: example, ["--name", "ESEMPIO"] + custom("example"), 0,
     [(("companyTable", "registered"), True), (("companyTable", "upgraded"), True),
      (("dryRun",), False)]),
    ("example dry run", lambda n: example, ["--name", "ESEMPIO", "--dry-run"] + custom("plan"), 0,
     [(("dryRun",), True), (("companyTable", "fileExisted"), True)]),
    ("example again over the first run", lambda n: example,
     ["--name", "ESEMPIO"] + custom("example"), 0,
     [(("companyTable", "registered"), True), (("shared", "replacedFiles"), 15),
      (("companyTable", "previousShortName"), "BIANCHI"),
      (("companyTable", "replacesShortName"), True)]),
    ("current user, no company table", small_installation, ["--name", "ACME", "--type", "user"],
     0, [(("type",), 0), (("companyTable", "fileExisted"), False)]),
    ("all users", small_installation, ["--name", "ROSSI", "--type", "1"], 0,
     [(("type",), 1), (("shortName",), "ROSSI"), (("regrouped", "years", "first"), 2006)]),
    ("empty name", small_installation, ["--name", ""] + custom("empty"), 2,
     [(("stop", "step"), "refused"), (("root",), "")]),
    ("data root that cannot be created", small_installation,
     ["--name", "ACME", "--type", "custom", "--custom", "FILE"], 2,
     [(("stop", "step"), "data-root"), (("stop", "cause"), "c'è già un file con questo nome")]),
    ("no Shared folder", empty_folder, ["--name", "ACME"] + custom("noshared"), 1,
     [(("problems", 0, "kind"), "shared-missing"), (("shared", "found"), False)]),
    ("links, pipe, odd name", with_links, ["--name", "ACME"] + custom("links"), 1, []),
    ("links, pipe, odd name, dry run", with_links,
     ["--name", "ACME", "--dry-run"] + custom("links-plan"), 1, []),
    ("more problems than are named", many_problems, ["--name", "ACME"] + custom("many"), 1,
     [(("problemCount",), 205)]),
    ("empty origin", lambda n: None, ["--name", "ACME"] + custom("no-origin"), 2,
     [(("stop", "step"), "refused"), (("root",), ""), (("origin",), "")]),
    ("origin that does not exist", lambda n: scratch / n, ["--name", "ACME"] + custom("gone"), 2,
     [(("stop", "step"), "refused"), (("root",), "")]),
    ("refused short name", small_installation, ["--name", "../x"] + custom("refused"), 2,
     [(("companyTable",), None), (("root",), "")]),
    ("data root inside the old installation", small_installation,
     ["--name", "ACME", "--type", "custom", "--custom", "INSIDE"], 2,
     [(("stop", "step"), "refused")]),
    ("unreadable value", unreadable_value, ["--name", "ACME"] + custom("blu"), 2,
     [(("companyTable", "values", 0, "unreadable"), True),
      (("companyTable", "registered"), False)]),
    ("unreadable value, dry run", unreadable_value,
     ["--name", "ACME", "--dry-run"] + custom("blu-plan"), 2,
     [(("companyTable", "values", 0, "unreadable"), True)]),
    ("unreadable company table", unreadable_table, ["--name", "ACME"] + custom("unreadable"), 2,
     [(("companyTable", "failedStep"), "read")]),
    ("unreadable company table, dry run", unreadable_table,
     ["--name", "ACME", "--dry-run"] + custom("unreadable-plan"), 2,
     [(("companyTable", "failedStep"), "read")]),
]

failures = []
for number, (name, make_origin, args, status, checks) in enumerate(cases):
    (scratch / f"case{number}").mkdir()
    origin = make_origin(f"case{number}/old")
    (scratch / f"case{number}" / "file").write_text("in the way")
    args = [str(origin / "Shared/Data") if a == "INSIDE" else
            str(scratch / f"case{number}" / "file") if a == "FILE" else a for a in args]
    run = subprocess.run([cli, "prepare", "--origin", "" if origin is None else str(origin),
                          "--json"] + args, env=env,
                         capture_output=True, timeout=120)
    try:
        summary = json.loads(run.stdout.decode("utf-8"))
    except ValueError as error:
        failures.append(f"{name}: not one JSON object ({error}): {run.stdout[:300]!r} "
                        f"{run.stderr[:300]!r}")
        continue
    problems = [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
                for e in validator.iter_errors(summary)]
    if run.returncode != status:
        problems.append(f"exit status {run.returncode}, expected {status}: {run.stderr[:300]!r}")
    if summary.get("status") != run.returncode:
        problems.append(f"field status {summary.get('status')} but exit status {run.returncode}")
    for path, value in checks:
        try:
            actual = field(summary, *path)
        except (KeyError, IndexError, TypeError):
            actual = "(missing)"
        if actual != value:
            problems.append(f"{'/'.join(map(str, path))} is {actual!r}, expected {value!r}")
    if problems:
        failures.append(f"{name}:\n    " + "\n    ".join(problems))
    else:
        print(f"ok: {name} (status {run.returncode})")

shutil.rmtree(scratch, ignore_errors=True)
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
