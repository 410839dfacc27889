#!/usr/bin/env python3
"""Checks that vector and bit-manipulation instructions stay in their files.

usage: check_isa.py OBJDUMP NM OBJECTS_FILE

OBJECTS_FILE lists object files, one a line (the library's and the KAT
driver's). An object compiled from NAME_avx2.cpp may use AVX2 and the BMI1,
BMI2, LZCNT and POPCNT instructions but no AVX-512; one from NAME_avx512.cpp
anything. Every other object must be baseline x86-64 (SSE2): no VEX or EVEX
instruction, no ymm/zmm/mask register, none of those bit instructions. The
inline functions and templates an ISA file emits (weak symbols, which the
linker may keep for any caller) must be baseline too. Also checked: the
search finds what it looks for in the first AVX2 object (or there would be
nothing to prove), and at least one ISA object exists.
"""
import re
import subprocess
import sys

VEX = re.compile(r"\t(\{[a-z0-9]+\} )?v[a-z0-9]+\b|%[yz]mm[0-9]|%k[0-7]\b")
# tzcnt is left out: its encoding is `rep bsf`, which processors without BMI1
# run as bsf, and compilers emit it in baseline code where the operand is
# known to be nonzero (where the two agree).
BITS = re.compile(r"\t(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|popcnt)\b")
AVX512 = re.compile(r"%zmm[0-9]|%k[0-7]\b|\{%k[0-7]\}|\{1to[0-9]+\}")
FUNC = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def functions(objdump, obj):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", obj], capture_output=True, text=True, check=True).stdout
    name, body = None, []
    for line in out.splitlines():
        m = FUNC.match(line)
        if m:
            if name is not None:
                yield name, body
            name, body = m.group(1), []
        elif name is not None:
            body.append(line)
    if name is not None:
        yield name, body


def weak_symbols(nm, obj):
    out = subprocess.run([nm, obj], capture_output=True, text=True, check=True).stdout
    return {parts[2] for parts in (l.split() for l in out.splitlines()) if len(parts) == 3 and parts[1] in "WV"}


def main():
    objdump, nm, listing = sys.argv[1:4]
    objects = [l.strip() for l in open(listing) if l.strip()]
    failures, isa_objects, control_seen = [], 0, False
    for obj in objects:
        base = obj.rsplit("/", 1)[-1]
        kind = "avx512" if "_avx512." in base else "avx2" if "_avx2." in base else "baseline"
        weak = weak_symbols(nm, obj) if kind != "baseline" else set()
        isa_objects += kind != "baseline"
        for fn, body in functions(objdump, obj):
            text = "\n".join(body)
            if kind == "baseline" or fn in weak:
                bad = VEX.search(text) or BITS.search(text)
                what = "weak copy in an ISA file" if fn in weak else "baseline file"
            elif kind == "avx2":
                if not control_seen and VEX.search(text):
                    control_seen = True
                bad = AVX512.search(text)
                what = "AVX2 file"
            else:
                bad = None
            if bad:
                line = next(l for l in body if re.search(re.escape(bad.group(0)), l))
                failures.append(f"{base}: {fn} ({what}): {line.strip()}")
    if isa_objects == 0:
        failures.append("no *_avx2 or *_avx512 object among the listed ones")
    elif not control_seen:
        failures.append("no vector instruction found in any AVX2 object: the search proves nothing")
    if failures:
        print("\n".join(failures[:50]), file=sys.stderr)
        print(f"ISA placement check FAILED: {len(failures)} function(s)", file=sys.stderr)
        return 1
    print(f"ISA placement: {len(objects)} objects, {isa_objects} per-ISA; nothing out of place")
    return 0


if __name__ == "__main__":
    sys.exit(main())
