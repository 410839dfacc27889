#!/usr/bin/env python3
"""Every compile command of a build tree keeps floating-point contraction
off: its last -ffp-contract= is "off", and no -ffast-math, -Ofast,
-funsafe-math-optimizations, -mfma or -march= (which may enable FMA)
appears. The FMA check's control object, which must contain a fused
instruction, is the one exception.

usage: check_fp_flags.py BUILD_DIR/compile_commands.json
"""
import json
import re
import shlex
import sys

EXCEPT = re.compile(r"fma_control\.c$")


def main():
    commands = json.load(open(sys.argv[1]))
    bad = []
    for c in commands:
        if EXCEPT.search(c["file"]):
            continue
        args = c.get("arguments") or shlex.split(c["command"])
        contract = [a for a in args if a.startswith("-ffp-contract=")]
        if not contract or contract[-1] != "-ffp-contract=off":
            bad.append(f"{c['file']}: {contract[-1] if contract else 'no -ffp-contract=off'}")
        for a in args:
            if a in ("-ffast-math", "-Ofast", "-mfma", "-funsafe-math-optimizations") or a.startswith("-march="):
                bad.append(f"{c['file']}: {a}")
    if not commands:
        bad.append("no compile commands")
    if bad:
        print("\n".join(bad), file=sys.stderr)
        print(f"floating-point flag check FAILED: {len(bad)}", file=sys.stderr)
        return 1
    print(f"{len(commands)} compile commands, all with -ffp-contract=off")
    return 0


if __name__ == "__main__":
    sys.exit(main())
