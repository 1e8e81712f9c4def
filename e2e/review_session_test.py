#!/usr/bin/env python3
"""A review session in the NiptReview window, by keyboard only.

A run is stored with nipt_batch --archive; in the window the reviewer
decides each line to review, signs the run, and then sees it locked: a
further decision without an amendment reason is refused in a box. The
archive is checked afterwards with nipt_review: the decisions, the
signature, the trail, verify."""

import os
import pwd
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (WAIT, Failure, _end_with_parent, log, poll, run_session,  # noqa: E402
                     session_arguments)

INPUT = ("sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n"
         "A1\t0.5\t2\t30\t0.5\t200\n"
         "A2\t9.0\t2\t30\t0.5\t200\n"
         "A3\t4,0\t2\t30\t0.5\t200\n"
         "A4\t3.1\t4\t12\t0.5\t300\n")
SETTINGS = '[report]\nhigh_risk_percent = "50"\n'


def main():
    args = session_arguments(lambda p: (p.add_argument("--batch", required=True),
                                        p.add_argument("--review", required=True)))

    def review(db, *words, check=True):
        done = subprocess.run([args.review, "--archive", db, *words], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise Failure(f"nipt_review {' '.join(words)}: {done.returncode} {done.stderr}")
        return done

    def body(desktop, work):
        db = os.path.join(work, "runs.sqlite")
        with open(os.path.join(work, "in.tsv"), "w") as f:
            f.write(INPUT)
        with open(os.path.join(work, "lab.toml"), "w") as f:
            f.write(SETTINGS)
        stored = subprocess.run([args.batch, "--settings", "lab.toml", "-o", "out.tsv", "--archive", db,
                                 "in.tsv"], cwd=work, capture_output=True, text=True)
        if stored.returncode != 1 or "stored as run 1" not in stored.stderr:
            raise Failure(f"nipt_batch --archive: {stored.returncode} {stored.stderr}")
        me = pwd.getpwuid(os.geteuid()).pw_name
        review(db, "signers", "add", me)

        log(f"starting {args.program}")
        proc = subprocess.Popen([args.program, "--archive", db], cwd=work, env=desktop.env,
                                preexec_fn=_end_with_parent, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.processes.append(proc)
        title = "NiptReview - " + db
        window = poll("the review window", lambda: desktop.windows(title))[0]
        poll("the review window active", lambda: desktop.active_window() == window)
        desktop.screenshot_window(window, f"{desktop.name}-start")

        def decisions():
            return [e.split("\t") for e in review(db, "audit", "1").stdout.splitlines()[1:]
                    if e.split("\t")[3] == "decide"]

        def focused(w, what):
            poll(f"{what} to have the focus", lambda: desktop.active_window() == w)

        def refusal(picture=None):
            """The refusal box comes and is closed with Escape. Keys go to
            the window that has the focus: under load the window manager
            once gave it back to the review window only after the keys of
            the next decision, so that they were lost."""
            box = poll("the refusal box", lambda: desktop.windows("NiptReview: refused"))[0]
            focused(box, "the refusal box")
            if picture:
                desktop.screenshot_window(box, picture)
            desktop.key("Escape")
            poll("the box closed", lambda: not desktop.windows("NiptReview: refused"))
            focused(window, "the review window")

        # The decision list: low-risk, high-risk, no-call, repeat.
        def decide(keys, comment, count):
            desktop.key("alt+d")
            desktop.key(*keys)
            if comment:
                desktop.key("alt+c")
                desktop.type_text(comment)
            desktop.key("alt+r")
            poll(f"decision {count} in the archive", lambda: len(decisions()) == count)

        # Focus starts on the runs, run 1 chosen; the lines to review are
        # A2 (highlighted), A3 (failed), A4 (discordant), the first selected.
        desktop.key("alt+l")
        # Nothing is chosen ahead: Record alone is refused and stores nothing.
        desktop.key("alt+r")
        refusal()
        if decisions():
            raise Failure(f"a decision was recorded without one being chosen: {decisions()}")
        decide(["Home", "Down"], "refer for amniocentesis", 1)
        desktop.key("Down")
        decide(["End"], "", 2)
        desktop.key("Down")
        decide(["Home", "Down", "Down"], "discordant: ask the laboratory", 3)
        got = [(d[4], d[5]) for d in decisions()]
        want = [("run 1 line 2 A2 -", "high-risk: refer for amniocentesis"),
                ("run 1 line 3 A3 -", "repeat"),
                ("run 1 line 4 A4 -", "no-call: discordant: ask the laboratory")]
        if got != want:
            raise Failure(f"decisions {got}, want {want}")
        if any(d[2] != me for d in decisions()):
            raise Failure(f"decisions not by {me}: {decisions()}")

        desktop.key("alt+i")
        poll("the run signed", lambda: "\tsigned\n" in review(db, "runs").stdout)
        desktop.screenshot_window(window, f"{desktop.name}-signed")

        # Locked: a decision without an amendment reason is refused.
        desktop.key("alt+l")
        desktop.key("alt+d")
        desktop.key("Home")
        desktop.key("alt+r")
        refusal(f"{desktop.name}-locked")
        if len(decisions()) != 3:
            raise Failure(f"a decision went into a signed run: {decisions()}")
        shown = review(db, "show", "1").stdout
        if "signed\tversion 1\tby " + me not in shown:
            raise Failure(f"show after signing:\n{shown}")
        verified = review(db, "verify", check=False)
        if verified.returncode != 0:
            raise Failure(f"verify: {verified.stderr}")

        desktop.key("ctrl+q")
        try:
            status = proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("NiptReview did not end on Ctrl+Q")
        if status != 0:
            raise Failure(f"NiptReview ended with status {status}")
        log("review session: 3 decisions, signed, locked, verified")

    return run_session(args, "review-session", body)


if __name__ == "__main__":
    sys.exit(main())
