"""The binding's compact calls: sizes against the C header, seed
determinism, conversions both ways, and refusals of changed bytes."""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.dirname(HERE)
sys.path.insert(0, PACKAGE_ROOT)

import ostrel  # noqa: E402


def header_defines():
    path = os.environ.get("OSTREL_HEADER") or os.path.join(PACKAGE_ROOT, "..", "api", "api.h")
    with open(path, encoding="utf-8") as f:
        return dict(re.findall(r"^#define (\w+) (.+?)\s*$", f.read(), re.M))


class CompactTest(unittest.TestCase):
    def test_sizes_are_the_headers(self):
        d = header_defines()
        self.assertEqual(ostrel.COMPACT_PUBLIC_KEY_BYTES, int(d["OSTREL_COMPACT_PUBLICKEYBYTES"]))
        self.assertEqual(ostrel.COMPACT_SECRET_KEY_BYTES, int(d["OSTREL_COMPACT_SECRETKEYBYTES"]))
        self.assertEqual(ostrel.COMPACT_SIGNATURE_BYTES, int(d["OSTREL_COMPACT_BYTES"]))
        self.assertEqual(ostrel.SEED_BYTES, int(d["OSTREL_SEEDBYTES"]))

    def test_seed_sign_verify_and_conversions(self):
        seed = bytes(range(32))
        pk, sk = ostrel.compact_keypair(seed)
        self.assertEqual((pk, sk), ostrel.compact_keypair(bytearray(seed)))
        self.assertNotEqual(pk, ostrel.compact_keypair(bytes(31) + b"\x01")[0])
        self.assertEqual(ostrel.compact_public_key(sk), pk)
        with self.assertRaises(ValueError):
            ostrel.compact_keypair(seed[:31])

        sig = ostrel.compact_sign(b"hello", sk)
        self.assertEqual(len(sig), ostrel.COMPACT_SIGNATURE_BYTES)
        self.assertIsNone(ostrel.compact_verify(sig, b"hello", pk))
        with self.assertRaises(ostrel.InvalidSignature):
            ostrel.compact_verify(sig, b"hellO", pk)
        changed = bytearray(sig)
        changed[-1] ^= 1  # the zero tail
        with self.assertRaises(ostrel.InvalidSignature):
            ostrel.compact_verify(bytes(changed), b"hello", pk)

        raw_pk = ostrel.public_key_to_raw(pk)
        raw_sk = ostrel.secret_key_to_raw(sk)
        self.assertEqual(ostrel.public_key_to_compact(raw_pk), pk)
        self.assertEqual(ostrel.secret_key_to_compact(raw_sk), sk)
        raw_sig = ostrel.signature_to_raw(sig, b"hello", pk)
        self.assertIsNone(ostrel.verify(raw_sig, b"hello", raw_pk))
        self.assertEqual(ostrel.signature_to_compact(raw_sig, b"hello", pk), sig)
        other = ostrel.sign_detached(b"raw", raw_sk)
        self.assertIsNone(ostrel.compact_verify(ostrel.signature_to_compact(other, b"raw", pk), b"raw", pk))
        with self.assertRaises(ostrel.InvalidSignature):
            ostrel.signature_to_compact(other, b"not it", pk)

    def test_damaged_keys_are_refused(self):
        pk, sk = ostrel.compact_keypair(bytes(32))
        bad = bytearray(sk)
        bad[2000] ^= 0x10  # a bit of F: the recomputed G is not small
        with self.assertRaises(ostrel.InvalidKey):
            ostrel.compact_sign(b"m", bytes(bad))
        with self.assertRaises(ostrel.InvalidKey):
            ostrel.secret_key_to_raw(bytes(bad))
        bad = bytearray(pk)
        bad[1], bad[2] = 0xFF, 0xFF  # h[0] = 16383 >= Q
        with self.assertRaises(ostrel.InvalidKey):
            ostrel.public_key_to_raw(bytes(bad))
        with self.assertRaises(ostrel.InvalidKey):
            ostrel.compact_sign(b"m", pk)  # a public key in place of the secret key


if __name__ == "__main__":
    unittest.main()
