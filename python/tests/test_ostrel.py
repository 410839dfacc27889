"""Tests of the Python binding against the shared library it finds.

Run from python/: python3 -m unittest discover -s tests -v
The library is found as the module documents (OSTREL_LIBRARY, or the
loader's search path). The C header is read from OSTREL_HEADER if set, else
from api/api.h of this source tree.
"""

import array
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.dirname(HERE)
sys.path.insert(0, PACKAGE_ROOT)

import ostrel  # noqa: E402

SALT = 40
SEP = 0x29
POLY = 8192


def header_path():
    return os.environ.get("OSTREL_HEADER") or os.path.join(PACKAGE_ROOT, "..", "api", "api.h")


def header_defines():
    with open(header_path(), encoding="utf-8") as f:
        text = f.read()
    return dict(re.findall(r"^#define (\w+) (.+?)\s*$", text, re.M))


def loaded_library_file():
    """The file the dynamic loader mapped for the binding's library."""
    ostrel.library()
    with open("/proc/self/maps", encoding="utf-8") as f:
        for line in f:
            path = line.split()[-1]
            if "libostrel" in os.path.basename(path):
                return path
    raise AssertionError("libostrel is not mapped into this process")


def run_python(code, env_changes, remove=()):
    env = dict(os.environ)
    for name in remove:
        env.pop(name, None)
    env.update(env_changes)
    env["PYTHONPATH"] = PACKAGE_ROOT
    return subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120
    )


def flip(data, offset, mask=0x40):
    b = bytearray(data)
    b[offset] ^= mask
    return bytes(b)


def top_byte(base, coefficient):
    """Offset of the sign and exponent byte of a little-endian double in a polynomial."""
    return base + 8 * coefficient + 7


class Keys:
    """One key pair shared by the tests (key generation is the slow call)."""

    _pair = None

    @classmethod
    def get(cls):
        if cls._pair is None:
            cls._pair = ostrel.keypair()
        return cls._pair


class LibraryTest(unittest.TestCase):
    def test_version_matches_header(self):
        d = header_defines()
        self.assertEqual(ostrel.version(), d["OSTREL_VERSION_STRING"].strip('"'))
        self.assertEqual(
            ostrel.version(),
            "{}.{}.{}".format(
                d["OSTREL_VERSION_MAJOR"], d["OSTREL_VERSION_MINOR"], d["OSTREL_VERSION_PATCH"]
            ),
        )

    def test_constants_match_header(self):
        d = header_defines()
        self.assertEqual(ostrel.PUBLIC_KEY_BYTES, int(d["CRYPTO_PUBLICKEYBYTES"]))
        self.assertEqual(ostrel.SECRET_KEY_BYTES, int(d["CRYPTO_SECRETKEYBYTES"]))
        self.assertEqual(ostrel.SIGNATURE_BYTES, int(d["CRYPTO_BYTES"]))
        self.assertEqual(ostrel.ALGORITHM, d["CRYPTO_ALGNAME"].strip('"'))

    def test_explicit_path(self):
        path = loaded_library_file()
        lib = ostrel.load(path)
        self.assertEqual(lib.path, path)
        self.assertEqual(lib.version(), ostrel.version())
        pk, sk = lib.keypair()
        lib.verify(lib.sign_detached(b"x", sk), b"x", pk)

    def test_missing_path_names_it(self):
        missing = os.path.join(HERE, "no-such-dir", "libostrel.so")
        with self.assertRaises(ostrel.LibraryError) as cm:
            ostrel.load(missing)
        self.assertIn(missing, str(cm.exception))

    def test_not_the_library(self):
        # A real shared library without ostrel_version().
        libc = "libc.so.6"
        with self.assertRaisesRegex(ostrel.LibraryError, "not the Ostrel library"):
            ostrel.load(libc)

    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler for the stand-in library")
    def test_other_interface_version(self):
        # A stand-in libostrel.so.0.1 that says it is 0.2.0: loading it by
        # path fails with both versions named; the search passes over it to
        # the real library found by a later name.
        with tempfile.TemporaryDirectory() as tmp:
            c_file = os.path.join(tmp, "v.c")
            fake = os.path.join(tmp, "libostrel.so.0.1")
            with open(c_file, "w", encoding="utf-8") as f:
                f.write('const char* ostrel_version(void) { return "0.2.0"; }\n')
            subprocess.run(["cc", "-shared", "-fPIC", "-o", fake, c_file], check=True)
            with self.assertRaises(ostrel.LibraryError) as cm:
                ostrel.load(fake)
            self.assertIn("version 0.2.0", str(cm.exception))
            self.assertIn("needs 0.1.x", str(cm.exception))

            # The real library, later on the path, under the link name only.
            link_dir = os.path.join(tmp, "later")
            os.mkdir(link_dir)
            os.symlink(loaded_library_file(), os.path.join(link_dir, "libostrel.so"))
            code = "import ostrel; print(ostrel.version())"
            r = run_python(code, {"LD_LIBRARY_PATH": tmp + ":" + link_dir}, ("OSTREL_LIBRARY",))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.strip(), ostrel.version())
            r = run_python(code, {"LD_LIBRARY_PATH": tmp}, ("OSTREL_LIBRARY",))
            self.assertEqual(r.returncode, 1)
            self.assertIn("version 0.2.0", r.stderr)

    def test_discovery(self):
        libfile = loaded_library_file()
        libdir = os.path.dirname(libfile)
        code = "import ostrel; print(ostrel.version()); print(ostrel.library().path)"
        cases = [
            # (what, environment changes, names removed, expected exit status, text expected)
            ("OSTREL_LIBRARY", {"OSTREL_LIBRARY": libfile}, ("LD_LIBRARY_PATH",), 0, libfile),
            ("search path", {"LD_LIBRARY_PATH": libdir}, ("OSTREL_LIBRARY",), 0, "libostrel.so"),
            (
                "a wrong OSTREL_LIBRARY is not passed over",
                {"OSTREL_LIBRARY": "/nonexistent/libostrel.so", "LD_LIBRARY_PATH": libdir},
                (),
                1,
                "named by OSTREL_LIBRARY",
            ),
            ("nothing to find", {"LD_LIBRARY_PATH": "/nonexistent"}, ("OSTREL_LIBRARY",), 1,
             "set OSTREL_LIBRARY"),
        ]
        for what, env, remove, status, text in cases:
            with self.subTest(what):
                r = run_python(code, env, remove)
                self.assertEqual(r.returncode, status, r.stderr)
                out = r.stdout if status == 0 else r.stderr
                self.assertIn(text, out)
                if status == 0:
                    self.assertEqual(r.stdout.split()[0], ostrel.version())


class RoundTripTest(unittest.TestCase):
    MESSAGES = [
        ("empty", b""),
        ("one zero byte", b"\x00"),
        ("text", b"hello"),
        ("33 bytes", bytes(range(33))),
        ("nul bytes inside", b"a\x00b\x00\x00c"),
        ("64 KiB", bytes(i * 7 % 251 for i in range(1 << 16))),
    ]

    def test_signed_and_detached(self):
        pk, sk = Keys.get()
        for what, m in self.MESSAGES:
            with self.subTest(what):
                sm = ostrel.sign(m, sk)
                self.assertIsInstance(sm, bytes)
                self.assertEqual(len(sm), len(m) + ostrel.SIGNATURE_BYTES)
                self.assertEqual(sm[SALT : SALT + len(m)], m)
                self.assertEqual(sm[SALT + len(m)], SEP)
                opened = ostrel.open(sm, pk)
                self.assertIsInstance(opened, bytes)
                self.assertEqual(opened, m)

                sig = ostrel.sign_detached(m, sk)
                self.assertEqual(len(sig), ostrel.SIGNATURE_BYTES)
                self.assertIsNone(ostrel.verify(sig, m, pk))

                # The detached signature is the signed message without the
                # message: each form, spliced into the other, verifies.
                spliced = sig[:SALT] + m + sig[SALT:]
                self.assertEqual(ostrel.open(spliced, pk), m)
                cut = sm[:SALT] + sm[SALT + len(m) :]
                self.assertIsNone(ostrel.verify(cut, m, pk))

    def test_bytes_like_inputs(self):
        pk, sk = Keys.get()
        m = b"bytes-like message"
        strided = memoryview(b"xaxbxc")[1::2]  # not contiguous: b"abc"
        cases = [
            ("bytearray", bytearray(m), m),
            ("memoryview", memoryview(m), m),
            ("array of unsigned bytes", array.array("B", m), m),
            ("array of 16-bit items", array.array("H", [1, 2, 3]), array.array("H", [1, 2, 3]).tobytes()),
            ("strided memoryview", strided, b"abc"),
        ]
        for what, given, as_bytes in cases:
            with self.subTest(what):
                sm = ostrel.sign(given, bytearray(sk))
                self.assertEqual(ostrel.open(bytearray(sm), memoryview(pk)), as_bytes)
                sig = ostrel.sign_detached(given, memoryview(sk))
                ostrel.verify(memoryview(sig), as_bytes, bytearray(pk))
                ostrel.verify(sig, given, pk)

    def test_signatures_are_randomised(self):
        pk, sk = Keys.get()
        a, b = ostrel.sign_detached(b"same", sk), ostrel.sign_detached(b"same", sk)
        self.assertNotEqual(a[:SALT], b[:SALT])
        ostrel.verify(a, b"same", pk)
        ostrel.verify(b, b"same", pk)

    def test_public_key_from_secret_key(self):
        pk, sk = Keys.get()
        self.assertEqual(ostrel.public_key(sk), pk)
        pk2, sk2 = ostrel.keypair()
        self.assertNotEqual(pk2, pk)
        self.assertEqual(ostrel.public_key(sk2), pk2)
        self.assertEqual(len(pk2), ostrel.PUBLIC_KEY_BYTES)
        self.assertEqual(len(sk2), ostrel.SECRET_KEY_BYTES)


class RejectionTest(unittest.TestCase):
    M = b"the message that was signed"

    def test_tampered_detached_signature(self):
        pk, sk = Keys.get()
        sig = ostrel.sign_detached(self.M, sk)
        s1, s2 = SALT + 1, SALT + 1 + POLY
        offsets = [
            ("salt, first byte", 0),
            ("salt, last byte", SALT - 1),
            ("separator", SALT),
            ("s1, first coefficient", top_byte(s1, 0)),
            ("s1, last coefficient", top_byte(s1, 1023)),
            ("s2, first coefficient", top_byte(s2, 0)),
            ("s2, last coefficient", top_byte(s2, 1023)),
        ]
        for what, offset in offsets:
            with self.subTest(what):
                with self.assertRaises(ostrel.InvalidSignature):
                    ostrel.verify(flip(sig, offset), self.M, pk)
        ostrel.verify(sig, self.M, pk)  # the untouched one still verifies

    def test_tampered_signed_message(self):
        pk, sk = Keys.get()
        sm = ostrel.sign(self.M, sk)
        n = len(self.M)
        s1 = SALT + n + 1
        cases = [
            ("salt", flip(sm, 5)),
            ("message, first byte", flip(sm, SALT, 0x01)),
            ("message, last byte", flip(sm, SALT + n - 1, 0x01)),
            ("separator", flip(sm, SALT + n)),
            ("s1", flip(sm, top_byte(s1, 17))),
            ("s2", flip(sm, top_byte(s1 + POLY, 17))),
            ("a byte appended", sm + b"\x00"),
            ("a message byte inserted", sm[:SALT] + b"!" + sm[SALT:]),
            ("last byte cut", sm[:-1]),
            ("first byte cut", sm[1:]),
        ]
        for what, bad in cases:
            with self.subTest(what):
                with self.assertRaises(ostrel.InvalidSignature):
                    ostrel.open(bad, pk)

    def test_other_message_or_key(self):
        pk, sk = Keys.get()
        other_pk, _ = ostrel.keypair()
        sig = ostrel.sign_detached(self.M, sk)
        cases = [
            ("message changed", sig, self.M[:-1] + b"?", pk),
            ("message extended", sig, self.M + b"\x00", pk),
            ("message empty", sig, b"", pk),
            ("other public key", sig, self.M, other_pk),
        ]
        for what, s, m, key in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(ostrel.InvalidSignature, "does not verify"):
                    ostrel.verify(s, m, key)
        with self.assertRaises(ostrel.InvalidSignature):
            ostrel.open(ostrel.sign(self.M, sk), other_pk)

    def test_damaged_secret_key_refused(self):
        _, sk = Keys.get()
        f, g, F, G = (1 + i * POLY for i in range(4))
        cases = [
            ("f", flip(sk, top_byte(f, 3))),
            ("g", flip(sk, top_byte(g, 500))),
            ("F", flip(sk, top_byte(F, 1023))),
            ("G", flip(sk, top_byte(G, 0))),
            ("all zero after the marker", b"\x59" + bytes(ostrel.SECRET_KEY_BYTES - 1)),
        ]
        for what, bad in cases:
            with self.subTest(what):
                for call in (
                    lambda: ostrel.sign(self.M, bad),
                    lambda: ostrel.sign_detached(self.M, bad),
                    lambda: ostrel.public_key(bad),
                ):
                    with self.assertRaisesRegex(ostrel.InvalidKey, "refused the secret key"):
                        call()


class ArgumentTest(unittest.TestCase):
    """Bad arguments are refused in Python, before the C library sees them."""

    def setUp(self):
        self.lib = ostrel.load(ostrel.library().path)
        self.pk, self.sk = Keys.get()
        for name in ("_keypair", "_pubkey", "_sign", "_open", "_signature", "_verify"):
            setattr(self.lib, name, self._must_not_run(name))

    def _must_not_run(self, name):
        def call(*args):
            raise AssertionError(f"the C call {name} was reached")

        return call

    def test_wrong_lengths(self):
        L = self.lib
        pk, sk = self.pk, self.sk
        sig = b"\x00" * ostrel.SIGNATURE_BYTES
        cases = [
            # (what, call, exception, words the message must contain)
            ("short public key", lambda: L.verify(sig, b"", pk[:-1]), ostrel.InvalidKey,
             ["public key", "8193", "got 8192"]),
            ("long public key", lambda: L.open(sig, pk + b"\x00"), ostrel.InvalidKey,
             ["public key", "8193", "got 8194"]),
            ("empty public key", lambda: L.verify(sig, b"", b""), ostrel.InvalidKey,
             ["public key", "got 0"]),
            ("short secret key", lambda: L.sign(b"m", sk[:-1]), ostrel.InvalidKey,
             ["secret key", "32769", "got 32768"]),
            ("long secret key", lambda: L.sign_detached(b"m", sk + b"\x00"), ostrel.InvalidKey,
             ["secret key", "32769", "got 32770"]),
            ("public key given as secret key", lambda: L.public_key(pk), ostrel.InvalidKey,
             ["secret key", "got 8193"]),
            ("short signature", lambda: L.verify(sig[:-1], b"m", pk), ostrel.InvalidSignature,
             ["signature", "16425", "got 16424"]),
            ("long signature", lambda: L.verify(sig + b"\x00", b"m", pk), ostrel.InvalidSignature,
             ["signature", "16425", "got 16426"]),
            ("short signed message", lambda: L.open(sig[:-1], pk), ostrel.InvalidSignature,
             ["signed message", "at least 16425", "got 16424"]),
            ("secret key with the public marker", lambda: L.sign(b"m", b"\x09" + sk[1:]),
             ostrel.InvalidKey, ["secret key", "0x59", "got 0x09"]),
            ("public key with the secret marker", lambda: L.verify(sig, b"m", b"\x59" + pk[1:]),
             ostrel.InvalidKey, ["public key", "0x09", "got 0x59"]),
        ]
        for what, call, exc, words in cases:
            with self.subTest(what):
                with self.assertRaises(exc) as cm:
                    call()
                for w in words:
                    self.assertIn(w, str(cm.exception))

    def test_wrong_types(self):
        L = self.lib
        pk, sk = self.pk, self.sk
        sig = b"\x00" * ostrel.SIGNATURE_BYTES
        released = memoryview(bytes(pk))
        released.release()
        cases = [
            ("str message", lambda: L.sign("text", sk), "message", "str"),
            ("released memoryview message", lambda: L.sign(released, sk), "message", "memoryview"),
            ("released memoryview public key", lambda: L.verify(sig, b"m", released),
             "public key", "memoryview"),
            ("int message", lambda: L.sign_detached(5, sk), "message", "int"),
            ("None secret key", lambda: L.sign(b"m", None), "secret key", "NoneType"),
            ("list public key", lambda: L.verify(sig, b"m", list(pk)), "public key", "list"),
            ("str signature", lambda: L.verify("sig", b"m", pk), "signature", "str"),
            ("str signed message", lambda: L.open("sm", pk), "signed message", "str"),
            ("None message to verify", lambda: L.verify(sig, None, pk), "message", "NoneType"),
        ]
        for what, call, name, typename in cases:
            with self.subTest(what):
                with self.assertRaises(TypeError) as cm:
                    call()
                self.assertIn(name, str(cm.exception))
                self.assertIn(typename, str(cm.exception))

    def test_error_hierarchy(self):
        for exc in (ostrel.InvalidKey, ostrel.InvalidSignature, ostrel.LibraryError):
            self.assertTrue(issubclass(exc, ostrel.OstrelError))
        self.assertTrue(issubclass(ostrel.InvalidKey, ValueError))


class ThreadTest(unittest.TestCase):
    def test_threads_sign_at_once(self):
        pk, sk = Keys.get()
        n_threads, per_thread = 6, 4
        start = threading.Barrier(n_threads)
        results, errors = [], []
        lock = threading.Lock()

        def work(t):
            try:
                start.wait()
                own_pk, own_sk = ostrel.keypair()
                for i in range(per_thread):
                    m = b"same message"
                    sig = ostrel.sign_detached(m, sk)
                    ostrel.verify(sig, m, pk)
                    own = ostrel.sign(b"thread %d, %d" % (t, i), own_sk)
                    with lock:
                        results.append((sig, own_pk, own))
            except Exception as err:  # reported below, with the thread's number
                with lock:
                    errors.append((t, repr(err)))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(n_threads)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        self.assertEqual(errors, [])
        self.assertEqual(len(results), n_threads * per_thread)
        for sig, own_pk, own in results:
            ostrel.verify(sig, b"same message", pk)
            self.assertTrue(ostrel.open(own, own_pk).startswith(b"thread "))
        # Each thread draws from its own generator: no two salts, no two keys alike.
        self.assertEqual(len({sig[:SALT] for sig, _, _ in results}), len(results))
        self.assertEqual(len({own_pk for _, own_pk, _ in results}), n_threads)

    def test_interpreter_runs_during_a_call(self):
        # While one thread is inside key generation, another runs Python code:
        # the call does not hold the interpreter lock.
        old = sys.getswitchinterval()
        sys.setswitchinterval(0.0005)
        try:
            calls, ticks = [], []
            done = threading.Event()

            def worker():
                for _ in range(5):
                    t0 = time.perf_counter()
                    ostrel.keypair()
                    calls.append((t0, time.perf_counter()))
                done.set()

            th = threading.Thread(target=worker)
            th.start()
            while not done.is_set():
                ticks.append(time.perf_counter())
            th.join()
        finally:
            sys.setswitchinterval(old)
        self.assertGreater(max(t1 - t0 for t0, t1 in calls), 0.004, "key generation too quick to tell")
        # On a loaded machine the main thread may miss one call's middle; with
        # the lock held it could never step inside any of them.
        def middle_ticks(t0, t1):
            third = (t1 - t0) / 3
            return [t for t in ticks if t0 + third < t < t1 - third]

        inside = [c for c in calls if middle_ticks(*c)]
        self.assertTrue(inside, f"no Python step in the middle of any of {len(calls)} calls")

    def test_small_thread_stack(self):
        code = """
import threading, ostrel
threading.stack_size(512 * 1024)
out = []
def work():
    pk, sk = ostrel.keypair()
    assert ostrel.public_key(sk) == pk
    ostrel.verify(ostrel.sign_detached(b"m", sk), b"m", pk)
    out.append(ostrel.open(ostrel.sign(b"m", sk), pk))
t = threading.Thread(target=work)
t.start(); t.join()
print(out)
"""
        r = run_python(code, {"OSTREL_LIBRARY": loaded_library_file()})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "[b'm']")

    def test_too_small_a_thread_stack_raises(self):
        # 128 KiB: the library refuses key generation and signing (where the
        # interpreter used to die with SIGSEGV); verification fits.
        code = """
import threading, ostrel
pk, sk = ostrel.keypair()
sig = ostrel.sign_detached(b"m", sk)
threading.stack_size(128 * 1024)
out = []
def work():
    for name, call in [("keypair", ostrel.keypair),
                       ("public_key", lambda: ostrel.public_key(sk)),
                       ("sign", lambda: ostrel.sign(b"m", sk)),
                       ("sign_detached", lambda: ostrel.sign_detached(b"m", sk))]:
        try:
            call()
            out.append(name + " ok")
        except ostrel.OstrelError as err:
            out.append(name + " " + type(err).__name__)
    ostrel.verify(sig, b"m", pk)
    out.append("verify ok")
t = threading.Thread(target=work)
t.start(); t.join()
print(out)
"""
        r = run_python(code, {"OSTREL_LIBRARY": loaded_library_file()})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(
            r.stdout.strip(),
            "['keypair StackTooSmall', 'public_key StackTooSmall', 'sign StackTooSmall', "
            "'sign_detached StackTooSmall', 'verify ok']",
        )
        self.assertFalse(issubclass(ostrel.StackTooSmall, ostrel.InvalidKey))

    @unittest.skipUnless(hasattr(os, "fork"), "needs fork")
    def test_forked_child_draws_new_salts(self):
        pk, sk = Keys.get()
        ostrel.sign_detached(b"before", sk)  # the parent's generator is in use
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.close(r)
                os.write(w, ostrel.sign_detached(b"after", sk)[:SALT])
                status = 0
            finally:
                os._exit(status)
        os.close(w)
        child_salt = b""
        while len(child_salt) < SALT:
            chunk = os.read(r, SALT)
            if not chunk:
                break
            child_salt += chunk
        os.close(r)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(status, 0)
        self.assertEqual(len(child_salt), SALT)
        parent_salt = ostrel.sign_detached(b"after", sk)[:SALT]
        self.assertNotEqual(child_salt, parent_salt)


class PreparedKeyTest(unittest.TestCase):
    M = b"signed with a prepared key"

    def test_constants_match_header(self):
        d = header_defines()
        for name, value in [
            ("OSTREL_PREPARED_SECRETKEYBYTES", ostrel.PREPARED_SECRET_KEY_BYTES),
            ("OSTREL_PREPARED_PUBLICKEYBYTES", ostrel.PREPARED_PUBLIC_KEY_BYTES),
            ("OSTREL_PREPARED_ALIGN", ostrel.PREPARED_ALIGNMENT),
        ]:
            self.assertEqual(value, int(d[name]), name)

    def test_interchangeable_with_the_stateless_calls(self):
        pk, sk = Keys.get()
        key = ostrel.prepare_secret_key(bytearray(sk))
        checker = ostrel.prepare_public_key(memoryview(pk))
        for what, m in RoundTripTest.MESSAGES:
            with self.subTest(what):
                sm = key.sign(m)
                self.assertEqual(len(sm), len(m) + ostrel.SIGNATURE_BYTES)
                self.assertEqual(ostrel.open(sm, pk), m)
                self.assertEqual(checker.open(sm), m)
                self.assertEqual(checker.open(ostrel.sign(m, sk)), m)
                sig = key.sign_detached(m)
                ostrel.verify(sig, m, pk)
                checker.verify(sig, m)
                checker.verify(ostrel.sign_detached(m, sk), m)
        # Fresh salts on every call.
        self.assertNotEqual(key.sign_detached(self.M)[:SALT], key.sign_detached(self.M)[:SALT])

    def test_refusals(self):
        pk, sk = Keys.get()
        other_pk, _ = ostrel.keypair()
        key = ostrel.prepare_secret_key(sk)
        sig = key.sign_detached(self.M)
        cases = [
            ("salt", flip(sig, 0), self.M, pk),
            ("separator", flip(sig, SALT), self.M, pk),
            ("s2", flip(sig, top_byte(SALT + 1 + POLY, 9)), self.M, pk),
            ("message", sig, self.M + b"!", pk),
            ("other public key", sig, self.M, other_pk),
        ]
        for what, s, m, public in cases:
            with self.subTest(what):
                checker = ostrel.prepare_public_key(public)
                with self.assertRaisesRegex(ostrel.InvalidSignature, "does not verify"):
                    checker.verify(s, m)
                with self.assertRaisesRegex(ostrel.InvalidSignature, "does not verify"):
                    checker.open(s[:SALT] + m + s[SALT:])
        with self.assertRaises(ostrel.InvalidSignature):
            ostrel.prepare_public_key(pk).verify(sig[:-1], self.M)
        with self.assertRaisesRegex(ostrel.InvalidKey, "refused the secret key"):
            ostrel.prepare_secret_key(flip(sk, top_byte(1, 3)))
        with self.assertRaisesRegex(ostrel.InvalidKey, "refused the public key"):
            ostrel.prepare_public_key(flip(pk, top_byte(1, 5)))
        with self.assertRaisesRegex(ostrel.InvalidKey, "marker"):
            ostrel.prepare_secret_key(pk[:1] + sk[1:])
        with self.assertRaises(TypeError):
            ostrel.prepare_public_key("not bytes")

    def test_wipe(self):
        _, sk = Keys.get()
        with ostrel.prepare_secret_key(sk) as key:
            key.sign_detached(self.M)
            self.assertFalse(key.wiped)
        self.assertTrue(key.wiped)
        # The C object is all zeros, and the calls refuse it.
        start = key._address - ctypes.addressof(key._buf)
        size = ostrel.PREPARED_SECRET_KEY_BYTES
        self.assertEqual(key._buf.raw[start : start + size], bytes(size))
        with self.assertRaisesRegex(ostrel.OstrelError, "wiped"):
            key.sign(self.M)

    def test_threads_share_one_key(self):
        pk, sk = Keys.get()
        key = ostrel.prepare_secret_key(sk)
        checker = ostrel.prepare_public_key(pk)
        n_threads, per_thread = 6, 4
        start = threading.Barrier(n_threads)
        sigs, errors = [], []
        lock = threading.Lock()

        def work(t):
            try:
                start.wait()
                for i in range(per_thread):
                    m = b"thread %d, %d" % (t, i)
                    sig = key.sign_detached(m)
                    checker.verify(sig, m)
                    with lock:
                        sigs.append((sig, m))
            except Exception as err:  # reported below, with the thread's number
                with lock:
                    errors.append((t, repr(err)))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(n_threads)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        self.assertEqual(errors, [])
        self.assertEqual(len(sigs), n_threads * per_thread)
        for sig, m in sigs:
            ostrel.verify(sig, m, pk)
        self.assertEqual(len({sig[:SALT] for sig, _ in sigs}), len(sigs))


if __name__ == "__main__":
    unittest.main()
