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


# ---- ostrel_fuzz_kat: byte 0 is the mode (0 mutate the response, 1 the
# request, 2 raw response, 3 raw request); an operation is kind, line,
# position (LE24), argument; see fuzz/fuzz_kat.cpp.
def kop(kind, line, pos=0, arg=0):
    return struct.pack("<BB", kind, line) + struct.pack("<I", pos)[:3] + bytes([arg])


NEXT_DIGIT = 4
RSP, REQ = b"\x00", b"\x01"
# Response lines: 0 header, 1 blank, then per record count, seed, mlen, msg,
# pk, sk, smlen, sm, blank (record 0 from line 2, record 1 from line 11).
# Request lines: count, seed, mlen, msg, pk =, sk =, smlen =, sm =, blank.
kat_seeds = {
    "rsp_genuine": RSP,
    "rsp_header": RSP + kop(1, 0, 3, ord("X")),
    "rsp_count": RSP + kop(NEXT_DIGIT, 2, 8),
    "rsp_count_record2": RSP + kop(NEXT_DIGIT, 11, 8),
    "rsp_seed": RSP + kop(NEXT_DIGIT, 3, 10),
    "rsp_mlen": RSP + kop(NEXT_DIGIT, 4, 7),
    "rsp_msg": RSP + kop(NEXT_DIGIT, 5, 20),
    "rsp_pk_header": RSP + kop(NEXT_DIGIT, 6, 5),
    "rsp_pk_low_bits": RSP + kop(NEXT_DIGIT, 6, 8),
    "rsp_pk_high_bits": RSP + kop(NEXT_DIGIT, 6, 19),
    "rsp_sk": RSP + kop(NEXT_DIGIT, 7, 100),
    "rsp_smlen": RSP + kop(NEXT_DIGIT, 8, 9),
    "rsp_sm_salt": RSP + kop(NEXT_DIGIT, 9, 6),
    "rsp_sm_low_bits": RSP + kop(NEXT_DIGIT, 9, 154),
    "rsp_sm_high_bits": RSP + kop(NEXT_DIGIT, 9, 165),
    "rsp_lower_case": RSP + kop(7, 3, 7),
    "rsp_dup_line": RSP + kop(5, 4),
    "rsp_del_line": RSP + kop(6, 10),
    "rsp_space": RSP + kop(2, 2, 0, ord(" ")),
    "rsp_crlf": RSP + kop(2, 4, 9, ord("\r")),
    "req_genuine": REQ,
    "req_count": REQ + kop(NEXT_DIGIT, 0, 8),
    "req_seed": REQ + kop(NEXT_DIGIT, 1, 9),
    "req_mlen": REQ + kop(NEXT_DIGIT, 2, 7),
    "req_msg": REQ + kop(NEXT_DIGIT, 3, 6),
    "req_placeholder": REQ + kop(2, 4, 4, ord("0")),
    "req_leading_zero": REQ + kop(2, 2, 7, ord("0")),
    "req_del_record_line": REQ + kop(6, 8),
    # Once made the checker read msg of a damaged request record past its end.
    "req_mlen_line_end": REQ + kop(1, 2, 9, ord("x")),
    # A last line without a line feed, duplicated 40 times: once doubled the
    # text each time, until the target ran out of memory.
    "req_last_line_doubling": REQ + kop(2, 18, 0, ord("x")) + kop(5, 18) * 40,
    "raw_rsp_header": b"\x02# Ostrel-1024\n\n",
    "raw_req_count": b"\x03count = 0\n",
    "raw_empty": b"\x02",
}

# ---- ostrel_fuzz_files: byte 0 even: bits 1-2 kind (0 secret key, 1 public
# key, 2 signature), bit 3 armored, bit 4 format version 1 (else 2), then
# operations kind, position (LE32), argument; byte 0 odd: a raw file. See
# fuzz/fuzz_files.cpp. The seeds below without V1 are version-2 files (the
# compact forms: sk 2561, pk 1793, signature 1360 bytes after the header).
def fop(kind, pos, arg=0):
    return struct.pack("<BIB", kind, pos, arg)


SK, PK, SG, ARM, V1 = 0, 2, 4, 8, 16
H = 17  # header bytes
files_seeds = {
    # Version 1: the raw forms, as ostrel 0.1.0 wrote them.
    "v1_sk_genuine": bytes([SK | V1]),
    "v1_pk_genuine": bytes([PK | V1]),
    "v1_sig_genuine": bytes([SG | V1]),
    "v1_pk_armored": bytes([PK | V1 | ARM]),
    "v1_pk_low_bits": bytes([PK | V1]) + fop(0, H + 1, 1),
    "v1_sk_f_low_bits": bytes([SK | V1]) + fop(0, H + 1, 1),
    "v1_sk_F": bytes([SK | V1]) + fop(0, H + 1 + 2 * 8192 + 55, 0x40),
    "v1_sig_low_bits": bytes([SG | V1]) + fop(0, H + 41, 1),
    "v1_sig_s1": bytes([SG | V1]) + fop(0, H + 41 + 7, 0x40),
    "v1_pk_truncated": bytes([PK | V1]) + fop(4, 8000),
    # Version 2.
    "sig_s1_last": bytes([SG]) + fop(0, H + 1359, 1),
    "sig_tail": bytes([SG]) + fop(1, H + 1300, 0xff),
    "pk_over_q": bytes([PK]) + fop(1, H + 2, 0xff) + fop(1, H + 1, 0xff),
    "sk_G_check": bytes([SK]) + fop(0, H + 1600, 1),
    "arm_pad": bytes([PK | ARM]) + fop(1, 2460, ord("B")),
    "arm_lines": bytes([SK | ARM]) + fop(3, 100) + fop(2, 170, ord("A")),
    "sk_genuine": bytes([SK]),
    "pk_genuine": bytes([PK]),
    "sig_genuine": bytes([SG]),
    "sk_armored": bytes([SK | ARM]),
    "pk_armored": bytes([PK | ARM]),
    "sig_armored": bytes([SG | ARM]),
    "pk_magic": bytes([PK]) + fop(0, 3, 1),
    "pk_version": bytes([PK]) + fop(1, 8, 2),
    "pk_key_id": bytes([PK]) + fop(0, 10, 1),
    "pk_payload": bytes([PK]) + fop(0, H + 100, 0x10),
    "pk_low_bits": bytes([PK]) + fop(0, H + 1, 1),
    "pk_truncated": bytes([PK]) + fop(4, 1500),
    "pk_inserted": bytes([PK]) + fop(2, 50, 7),
    "sk_header": bytes([SK]) + fop(0, H, 1),
    "sk_f_low_bits": bytes([SK]) + fop(0, H + 1, 1),
    "sk_f": bytes([SK]) + fop(0, H + 8, 0x40),
    "sk_F": bytes([SK]) + fop(0, H + 1 + 2 * 768 + 55, 0x40),
    "sig_salt": bytes([SG]) + fop(0, H + 3, 1),
    "sig_low_bits": bytes([SG]) + fop(0, H + 41, 1),
    "sig_s1": bytes([SG]) + fop(0, H + 41 + 7, 0x40),
    "arm_char": bytes([PK | ARM]) + fop(1, 100, ord("Q")),
    "arm_not_base64": bytes([PK | ARM]) + fop(1, 100, ord("*")),
    "arm_crlf": bytes([PK | ARM]) + fop(2, 33, 13),
    "arm_label": bytes([PK | ARM]) + fop(1, 20, ord("X")),
    "arm_deleted": bytes([SG | ARM]) + fop(3, 500),
    "arm_swap": bytes([SK | ARM]) + fop(5, 200),
    "raw_empty": b"\x01",
}


def binary_file(magic, payload_bytes, version=1):
    return magic + bytes([version]) + bytes(range(8)) + bytes(payload_bytes)


def armored_file(label, binary):
    import base64

    b = base64.b64encode(binary).decode()
    body = "".join(b[i:i + 64] + "\n" for i in range(0, len(b), 64))
    text = f"-----BEGIN OSTREL {label}-----\n{body}-----END OSTREL {label}-----\n"
    return text.encode()


files_seeds["raw_pk"] = b"\x01" + binary_file(b"OSTRELPK", 8193)
files_seeds["raw_sig"] = b"\x01" + binary_file(b"OSTRELSG", 16425)
files_seeds["raw_pk_armored"] = b"\x01" + armored_file("PUBLIC KEY", binary_file(b"OSTRELPK", 8193))
files_seeds["raw_pk_v2"] = b"\x01" + binary_file(b"OSTRELPK", 1793, 2)
files_seeds["raw_sig_v2"] = b"\x01" + binary_file(b"OSTRELSG", 1360, 2)
files_seeds["raw_sk_v2_armored"] = b"\x01" + armored_file("SECRET KEY", binary_file(b"OSTRELSK", 2561, 2))

# ---- ostrel_fuzz_stream: flags (bit 0 damage a signature byte, bit 1 a
# message byte), n, n chunk sizes, signature position (LE16) and xor,
# message position (LE16) and xor, then the message.
def stream_seed(flags, sizes, sig=(0, 0), msg=(0, 0), message=b""):
    return (bytes([flags, len(sizes)]) + bytes(sizes) + struct.pack("<HB", *sig) +
            struct.pack("<HB", *msg) + message)


MSG = bytes((7 * i + 3) & 0xFF for i in range(400))
stream_seeds = {
    "empty": b"",
    "one_chunk": stream_seed(0, [], message=b"hello, stream"),
    "chunks": stream_seed(0, [5, 255, 16, 1, 0, 200], message=MSG[:150]),
    "long": stream_seed(0, [13] * 20, message=MSG),
    "damage_sig": stream_seed(1, [7, 9], sig=(300, 0x80), message=MSG[:50]),
    "damage_salt": stream_seed(1, [1], sig=(3, 0x01), message=MSG[:20]),
    "damage_low_bits": stream_seed(1, [2, 2], sig=(41, 0x01), message=MSG[:40]),
    "damage_msg": stream_seed(2, [3], msg=(5, 0x01), message=MSG[:60]),
    "damage_both": stream_seed(3, [30, 30], sig=(9000, 0x10), msg=(70, 0xFF), message=MSG[:90]),
}

for name, data in kat_seeds.items():
    write("kat", name, data)
for name, data in files_seeds.items():
    write("files", name, data)
for name, data in stream_seeds.items():
    write("stream", name, data)
