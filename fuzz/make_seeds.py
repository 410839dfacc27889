#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Each seed is a mode byte followed by mutation operations of 12 bytes:
kind, field, index (LE16), argument (LE64); see fuzz/fuzz_common.h.
Run from anywhere; the files are checked in, so this only needs rerunning
when the operation language changes.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def op(kind, field, index=0, arg=0):
    return struct.pack("<BBHQ", kind, field, index, arg & 0xFFFFFFFFFFFFFFFF)


def scaled(mult, exp):
    """Argument of kind 2 / kind 6: mult * 2^exp."""
    return (mult & 0xFFFF) | (((exp + 72) % 96) << 16)


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


S = b"\x00"  # structured mode

# crypto_sign_open: fields 0 salt, 1 message, 2 separator, 3 s1, 4 s2,
# 5 pk header, 6 h, 7 message length.
open_seeds = {
    "genuine": S,
    "s1_ulp": S + op(1, 3, 5, 1),
    "s1_ulps_down": S + op(1, 3, 700, -3),
    "s1_nan": S + op(0, 3, 17, 0),
    "s1_inf": S + op(0, 3, 17, 2),
    "s1_denormal": S + op(0, 3, 1023, 4),
    "s1_huge": S + op(0, 3, 9, 7),
    "s1_noise": S + op(2, 3, 3, scaled(1, -22)),
    "s1_past_tolerance": S + op(2, 3, 3, scaled(1, -19)),
    "s1_plus_one": S + op(2, 3, 100, scaled(1, 0)),
    "s1_all_noise": S + op(6, 3, 0, scaled(-3, -24)),
    "s1_swap": S + op(7, 3, 1, 2),
    "s1_bits": S + op(3, 3, 0, 0x40C8000000000000),
    "s2_ulp": S + op(1, 4, 11, 1),
    "s2_range": S + op(0, 4, 11, 13),
    "s2_minus_q": S + op(0, 4, 12, 14),
    "h_ulp": S + op(1, 6, 0, 1),
    "h_nan": S + op(0, 6, 600, 1),
    "h_all_shift": S + op(6, 6, 0, scaled(1, -30)),
    "h_swap": S + op(7, 6, 3, 515),
    "salt_xor": S + op(4, 0, 7, 0x80),
    "msg_xor": S + op(4, 1, 0, 1),
    "sep": S + op(5, 2, 0, 0x28),
    "pk_header": S + op(5, 5, 0, 0x0A),
    "msg_shorter": S + op(0, 7, 0, -1),
    "msg_longer": S + op(0, 7, 0, 0x0005),
    "msg_empty": S + op(0, 7, 0, -33),
    "two_ops": S + op(1, 3, 1, 1) + op(1, 3, 1, -1),
    "raw_short": b"\x01" + bytes(100),
    "raw_min": b"\x01" + bytes(40) + b"\x29" + bytes(16384),
    "raw_pair": b"\x03" + b"\x09" + bytes(8192) + bytes(40) + b"\x29" + bytes(16384),
}

# crypto_sign: fields 0 header, 1 f, 2 g, 3 F, 4 G, 5 any key byte,
# 6 message byte, 7 message length.
sign_seeds = {
    "genuine": S,
    "msg_empty": S + op(0, 7, 0, -33),
    "msg_byte": S + op(5, 6, 2, 0xFF),
    "header": S + op(5, 0, 0, 0x58),
    "f_ulp": S + op(1, 1, 0, 1),
    "g_noise": S + op(2, 2, 77, scaled(5, -30)),
    "F_nan": S + op(0, 3, 4, 0),
    "G_inf": S + op(0, 4, 4, 3),
    "f_denormal": S + op(0, 1, 513, 5),
    "F_past_tolerance": S + op(2, 3, 8, scaled(1, -10)),
    "G_plus_one": S + op(2, 4, 8, scaled(1, 0)),
    "f_swap": S + op(7, 1, 0, 512),
    "key_byte": S + op(4, 5, 1234, 0x10),
    "G_all_shift": S + op(6, 4, 0, scaled(1, -40)),
    "raw_zero": b"\x01" + b"\x59" + bytes(32768),
    "raw_short": b"\x01" + b"\x59" + bytes(10),
}

for name, data in open_seeds.items():
    write("open", name, data)
for name, data in sign_seeds.items():
    write("sign", name, data)
