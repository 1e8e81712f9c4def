#!/usr/bin/env python3
"""Every option that `nipt_batch --help` lists is described in its manual page.

The options are the words of the help text that start with "-" and a letter.
The manual page is rendered as a reader sees it, on lines too long to break
and without hyphenation, and each option must stand as a whole word in an
item's heading of its OPTIONS section: an item of its own, not a mention in
another option's text.
"""

import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w'-])(--?[A-Za-z][A-Za-z0-9-]*)")
SECTION = re.compile(r"^[A-Z][A-Z ]*$")


def help_options(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    if result.returncode != 0:
        sys.exit(f"FAILED: {program} --help exited {result.returncode}:\n{result.stderr}")
    return result.stdout, sorted(set(OPTION.findall(result.stdout)))


def rendered_sections(manual):
    """The manual page as plain text, by section heading."""
    result = subprocess.run(
        ["groff", "-man", "-Tutf8", "-rLL=1000n", "-rHY=0", "-P-c", "-P-b", "-P-o", "-P-u",
         manual], capture_output=True, text=True, timeout=30,
        env=dict(os.environ, LC_ALL="C.UTF-8", GROFF_SGR=""))
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"FAILED: groff could not render {manual}:\n{result.stderr}")
    sections, name = {}, None
    for line in result.stdout.splitlines():
        if SECTION.match(line):
            name = line.strip()
            sections[name] = ""
        elif name:
            sections[name] += line + "\n"
    return sections


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--manual", required=True)
    args = parser.parse_args()

    help_text, options = help_options(args.program)
    if not options:
        sys.exit(f"FAILED: found no options in the help text:\n{help_text}")
    print(f"--help lists: {' '.join(options)}")

    section = rendered_sections(args.manual).get("OPTIONS")
    if section is None:
        sys.exit(f"FAILED: {args.manual} has no OPTIONS section")
    # Item headings stand at the section's indent; their text is indented further.
    indent = min(len(line) - len(line.lstrip()) for line in section.splitlines() if line.strip())
    described = "\n".join(line for line in section.splitlines()
                          if line.strip() and len(line) - len(line.lstrip()) == indent)
    # groff's UTF-8 output may write "-" as a minus sign or a hyphen.
    described = described.replace("\u2212", "-").replace("\u2010", "-")
    missing = [o for o in options
               if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", described)]
    if missing:
        sys.exit(f"FAILED: the OPTIONS section of {os.path.basename(args.manual)} "
                 f"does not describe {', '.join(missing)}")
    print("PASSED: every option of --help is in the manual page")


if __name__ == "__main__":
    main()
