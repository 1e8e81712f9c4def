#!/usr/bin/env python3
"""lintian on the Debian package, as a Debian administrator runs it.

Builds the package with CPack into a scratch folder and runs lintian on it
with the informational tags shown. Fails on any error or warning, on an
override that no longer matches what lintian finds, and when the package's
version is not the latest entry of its Debian changelog, or has no section
in CHANGELOG.md.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(*cmd, cwd=None):
    result = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=240)
    return result


def fail(message):
    print(f"FAILED: {message}", flush=True)
    sys.exit(1)


def build_package(build, out):
    result = run("cpack", "-G", "DEB", "--config", f"{build}/CPackConfig.cmake", "-B", out,
                 cwd=build)
    if result.returncode != 0:
        fail(f"cpack failed:\n{result.stdout}{result.stderr}")
    debs = glob.glob(f"{out}/*.deb")
    if len(debs) != 1:
        fail(f"cpack made {debs}, want one .deb")
    return debs[0]


def check_versions(deb, debian_changelog, upstream_changelog):
    version = run("dpkg-deb", "--field", deb, "Version").stdout.strip()
    parsed = run("dpkg-parsechangelog", "-l", debian_changelog, "-S", "Version")
    if parsed.returncode != 0:
        fail(f"dpkg-parsechangelog cannot read {debian_changelog}:\n{parsed.stderr}")
    if parsed.stdout.strip() != version:
        fail(f"the package is {version}, the latest entry of {debian_changelog} is "
             f"{parsed.stdout.strip()}: add an entry for {version}")
    upstream = version.rsplit("-", 1)[0]
    with open(upstream_changelog, encoding="utf-8") as f:
        headings = [line for line in f if line.startswith("## ")]
    if not any(re.search(r"(?<![\d.])" + re.escape(upstream) + r"(?![\d.])", h)
               for h in headings):
        fail(f"{upstream_changelog} has no section for {upstream}")
    print(f"version {version}: the latest Debian changelog entry, and in CHANGELOG.md")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the configured and built build folder")
    parser.add_argument("--debian-changelog", required=True)
    parser.add_argument("--upstream-changelog", required=True)
    args = parser.parse_args()
    for tool in ("cpack", "lintian", "dpkg-deb", "dpkg-parsechangelog"):
        if not shutil.which(tool):
            fail(f"{tool} is not installed (scripts/install-deps.sh installs it)")

    tmp = tempfile.mkdtemp(prefix="nipt-lintian-")
    try:
        deb = build_package(os.path.abspath(args.build), tmp)
        check_versions(deb, args.debian_changelog, args.upstream_changelog)
        # --fail-on needs lintian 2.78 or later; Debian 12 has 2.116.
        result = run("lintian", "--fail-on", "error,warning", "--display-info", "--pedantic", deb)
        output = result.stdout + "\n".join(
            line for line in result.stderr.splitlines()
            if "running with root privileges" not in line)
        print(f"lintian {deb.rsplit('/', 1)[-1]}:\n{output.strip() or '(nothing to report)'}")
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        stale = [line for line in result.stdout.splitlines()
                 if re.search(r"\b(unused|mismatched|malformed)-override\b", line)]
        if result.returncode != 0 or tags or stale:
            fail(f"lintian exited {result.returncode}; errors and warnings: {tags}; "
                 f"overrides that match nothing: {stale}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("PASSED", flush=True)


if __name__ == "__main__":
    main()
