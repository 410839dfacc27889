"""Ostrel-1024 signatures from Python, through the shared library libostrel.

    import ostrel

    pk, sk = ostrel.keypair()
    signed = ostrel.sign(b"hello", sk)          # salt, message, separator, signature
    assert ostrel.open(signed, pk) == b"hello"  # raises InvalidSignature if it does not verify
    sig = ostrel.sign_detached(b"hello", sk)    # SIGNATURE_BYTES bytes
    ostrel.verify(sig, b"hello", pk)            # None, or raises InvalidSignature

Messages, keys and signatures may be any bytes-like object (bytes,
bytearray, memoryview, array.array, ...); results are bytes. Wrong types
raise TypeError (a released memoryview too); wrong lengths raise InvalidKey or InvalidSignature before
the library is called.

Finding the library: load(path) opens the given file. The module-level
functions use a library found on first use: the file named by the
environment variable OSTREL_LIBRARY if it is set (and nothing else then),
otherwise ctypes.util.find_library("ostrel"), then the names
libostrel.so.0.1 and libostrel.so through the dynamic loader's search path
(LD_LIBRARY_PATH, the system directories). A library whose ostrel_version()
is not 0.1.x is passed over, since this module is written for that
interface.

Threads: every call may run on any thread at the same time as others. The
library keeps no shared state between calls: each thread draws from a random
generator of its own, seeded from the operating system on first use in that thread and
again in a forked child. The calls run without the global interpreter lock,
so other Python threads keep running and several signatures are computed in
parallel. A call needs up to about 240 KiB of C stack (key generation and
signing); threads get the platform's default stack (8 MiB on Linux), so only
a program that lowers threading.stack_size() has to leave room: 512 KiB is
plenty. On a thread with too little stack left the library refuses the call
and StackTooSmall is raised (not InvalidKey).

Secret keys are returned as bytes, which Python cannot wipe; keypair()
clears its C buffer once the key is copied out.

Prepared keys, for many signatures with one key or many verifications with
one public key: the key is checked once (and for signing, precomputed),
after which each call is quicker, with the same results as the calls above:

    with ostrel.prepare_secret_key(sk) as key:  # InvalidKey if refused
        sigs = [key.sign_detached(m) for m in messages]  # also key.sign(m)
    checker = ostrel.prepare_public_key(pk)
    checker.verify(sigs[0], messages[0])        # also checker.open(signed)

A PreparedSecretKey holds the key in C memory, which wipe() (or leaving the
with block, or the object's collection) overwrites; it may be used from
several threads at once, and wipe() waits for the calls in progress.
"""

import ctypes
import ctypes.util
import errno
import os
import threading

__all__ = [
    "ALGORITHM",
    "PUBLIC_KEY_BYTES",
    "SECRET_KEY_BYTES",
    "SIGNATURE_BYTES",
    "OstrelError",
    "LibraryError",
    "InvalidKey",
    "InvalidSignature",
    "StackTooSmall",
    "Library",
    "load",
    "library",
    "version",
    "keypair",
    "public_key",
    "sign",
    "open",
    "sign_detached",
    "verify",
    "COMPACT_PUBLIC_KEY_BYTES",
    "COMPACT_SECRET_KEY_BYTES",
    "COMPACT_SIGNATURE_BYTES",
    "SEED_BYTES",
    "compact_keypair",
    "compact_public_key",
    "compact_sign",
    "compact_verify",
    "public_key_to_compact",
    "public_key_to_raw",
    "secret_key_to_compact",
    "secret_key_to_raw",
    "signature_to_compact",
    "signature_to_raw",
    "PreparedSecretKey",
    "PreparedPublicKey",
    "prepare_secret_key",
    "prepare_public_key",
]

__version__ = "0.1.0"

ALGORITHM = "Ostrel-1024"
PUBLIC_KEY_BYTES = 8193
SECRET_KEY_BYTES = 32769
SIGNATURE_BYTES = 16425

# The C objects of prepared keys (api.h, "Prepared keys").
PREPARED_SECRET_KEY_BYTES = 131072
PREPARED_PUBLIC_KEY_BYTES = 4096
PREPARED_ALIGNMENT = 64

# The compact forms (api.h, "Compact keys and signatures"): exactly one valid
# byte string per key and per signature.
COMPACT_PUBLIC_KEY_BYTES = 1793
COMPACT_SECRET_KEY_BYTES = 2561
COMPACT_SIGNATURE_BYTES = 1360
SEED_BYTES = 32
_COMPACT_PUBLIC_KEY_MARKER = 0x0A
_COMPACT_SECRET_KEY_MARKER = 0x5A

# First bytes of the serialised keys.
_PUBLIC_KEY_MARKER = 0x09
_SECRET_KEY_MARKER = 0x59

# The library versions this module is written for: before 1.0 the minor
# version may change the interface (the SONAME carries it).
_INTERFACE = (0, 1)
_LIBRARY_NAMES = ("libostrel.so.0.1", "libostrel.so")


class OstrelError(Exception):
    """Base class of this module's errors."""


class LibraryError(OstrelError):
    """The shared library cannot be found, loaded, or has the wrong version."""


class InvalidKey(OstrelError, ValueError):
    """A key of the wrong length or type marker, or one the library refused."""


class InvalidSignature(OstrelError):
    """A signature or signed message that does not verify, or has the wrong length."""


class StackTooSmall(OstrelError):
    """The calling thread's C stack has too little room left for the call.

    The library refuses the call (with errno ENOMEM) instead of overrunning
    the stack; nothing is wrong with the key. Key generation and signing
    need about 240 KiB: raise threading.stack_size() (512 KiB is plenty)."""


def _as_bytes(obj, what):
    if isinstance(obj, bytes):
        return obj
    if isinstance(obj, str):
        raise TypeError(f"{what} must be a bytes-like object, not str (encode it first)")
    try:
        view = memoryview(obj)
    except TypeError:
        raise TypeError(f"{what} must be a bytes-like object, not {type(obj).__name__}") from None
    except ValueError:
        # A released memoryview: a bytes-like type with no bytes to give.
        raise TypeError(
            f"{what} must be a usable bytes-like object, not a released {type(obj).__name__}"
        ) from None
    with view:
        return view.tobytes()


def _key(obj, size, marker, what):
    data = _as_bytes(obj, what)
    if len(data) != size:
        raise InvalidKey(f"{what} must be {size} bytes, got {len(data)}")
    if data[0] != marker:
        raise InvalidKey(
            f"{what} does not begin with the {what} marker 0x{marker:02x} (got 0x{data[0]:02x})"
        )
    return data


def _version_of(cdll):
    fn = cdll.ostrel_version
    fn.argtypes = []
    fn.restype = ctypes.c_char_p
    raw = fn()
    if raw is None:
        raise LibraryError("ostrel_version() returned NULL")
    return raw.decode("ascii", "replace")


def _interface_of(text):
    parts = text.split(".")
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        return None
    return int(parts[0]), int(parts[1])


class Library:
    """One loaded copy of libostrel and the calls on it.

    Library(path) opens the shared library at path (a file name, or a bare
    name for the dynamic loader to look up) and checks its version; it
    raises LibraryError if either fails. The methods are those of the module.
    """

    def __init__(self, path):
        self.path = os.fspath(path)
        try:
            # errno tells a call refused for lack of stack from other failures.
            cdll = ctypes.CDLL(self.path, use_errno=True)
        except OSError as err:
            raise LibraryError(f"cannot load the Ostrel library {self.path!r}: {err}") from None
        try:
            self._version = _version_of(cdll)
        except AttributeError:
            raise LibraryError(f"{self.path!r} has no ostrel_version(): not the Ostrel library") from None
        if _interface_of(self._version) != _INTERFACE:
            raise LibraryError(
                f"{self.path!r} is Ostrel library version {self._version}; "
                f"this module needs {_INTERFACE[0]}.{_INTERFACE[1]}.x"
            )
        self._cdll = cdll

        u8p = ctypes.c_char_p
        ull = ctypes.c_ulonglong
        size = ctypes.c_size_t

        def bind(name, *argtypes):
            fn = getattr(cdll, name)
            fn.argtypes = list(argtypes)
            fn.restype = ctypes.c_int

            # Only a call refused for lack of stack sets errno to ENOMEM; it
            # is cleared first so that nothing earlier can be mistaken for it.
            def call(*args):
                ctypes.set_errno(0)
                result = fn(*args)
                if result == -1 and ctypes.get_errno() == errno.ENOMEM:
                    raise StackTooSmall(
                        f"{name}: the calling thread's C stack is too small for this call "
                        "(key generation and signing need about 240 KiB; raise "
                        "threading.stack_size())"
                    )
                return result

            return call

        self._keypair = bind("ostrel1024_crypto_sign_keypair", u8p, u8p)
        self._pubkey = bind("ostrel1024_crypto_sign_pubkey", u8p, u8p)
        self._sign = bind("ostrel1024_crypto_sign", u8p, ctypes.POINTER(ull), u8p, ull, u8p)
        self._open = bind("ostrel1024_crypto_sign_open", u8p, ctypes.POINTER(ull), u8p, ull, u8p)
        self._signature = bind(
            "ostrel1024_crypto_sign_signature", u8p, ctypes.POINTER(size), u8p, size, u8p
        )
        self._verify = bind("ostrel1024_crypto_sign_verify", u8p, size, u8p, size, u8p)
        vp = ctypes.c_void_p
        self._prepare_sk = bind("ostrel_prepare_secret_key", vp, u8p)
        self._sign_prepared = bind(
            "ostrel_sign_prepared", u8p, ctypes.POINTER(ull), u8p, ull, vp
        )
        self._signature_prepared = bind(
            "ostrel_signature_prepared", u8p, ctypes.POINTER(size), u8p, size, vp
        )
        self._wipe_prepared = cdll.ostrel_wipe_prepared_secret_key
        self._wipe_prepared.argtypes = [vp]
        self._wipe_prepared.restype = None
        self._prepare_pk = bind("ostrel_prepare_public_key", vp, u8p)
        self._open_prepared = bind(
            "ostrel_open_prepared", u8p, ctypes.POINTER(ull), u8p, ull, vp
        )
        self._verify_prepared = bind("ostrel_verify_prepared", u8p, size, u8p, size, vp)
        self._c_keypair = bind("ostrel_compact_keypair", u8p, u8p)
        self._c_keypair_seed = bind("ostrel_compact_keypair_from_seed", u8p, u8p, u8p)
        self._c_pubkey = bind("ostrel_compact_pubkey", u8p, u8p)
        self._c_sign = bind("ostrel_compact_sign", u8p, ctypes.POINTER(size), u8p, size, u8p)
        self._c_verify = bind("ostrel_compact_verify", u8p, size, u8p, size, u8p)
        self._pk_to_compact = bind("ostrel_pk_to_compact", u8p, u8p)
        self._pk_to_raw = bind("ostrel_pk_to_raw", u8p, u8p)
        self._sk_to_compact = bind("ostrel_sk_to_compact", u8p, u8p)
        self._sk_to_raw = bind("ostrel_sk_to_raw", u8p, u8p)
        self._sig_to_compact = bind("ostrel_sig_to_compact", u8p, u8p, u8p, size, u8p)
        self._sig_to_raw = bind("ostrel_sig_to_raw", u8p, u8p, u8p, size, u8p)

    def __repr__(self):
        return f"<ostrel.Library {self.path!r} version {self._version}>"

    def version(self):
        """The library's version string, "MAJOR.MINOR.PATCH"."""
        return self._version

    def keypair(self):
        """A new key pair (public_key, secret_key) as bytes."""
        pk = ctypes.create_string_buffer(PUBLIC_KEY_BYTES)
        sk = ctypes.create_string_buffer(SECRET_KEY_BYTES)
        try:
            if self._keypair(pk, sk) != 0:
                raise OstrelError(
                    "key generation failed: the operating system's random source is unavailable"
                )
            return pk.raw, sk.raw
        finally:
            ctypes.memset(sk, 0, SECRET_KEY_BYTES)

    def public_key(self, secret_key):
        """The public key of a secret key; InvalidKey if the key is refused."""
        sk = _key(secret_key, SECRET_KEY_BYTES, _SECRET_KEY_MARKER, "secret key")
        pk = ctypes.create_string_buffer(PUBLIC_KEY_BYTES)
        if self._pubkey(pk, sk) != 0:
            raise InvalidKey("the library refused the secret key: it is not a valid key (damaged?)")
        return pk.raw

    def _signing_failed(self, sk):
        # The library says only -1. A key that does not yield its public key
        # fails the basis check; otherwise the cause lies elsewhere.
        if self._pubkey(ctypes.create_string_buffer(PUBLIC_KEY_BYTES), sk) != 0:
            return InvalidKey("the library refused the secret key: it is not a valid key (damaged?)")
        return OstrelError(
            "signing failed with a secret key that passes the basis check: the operating "
            "system's random source may be unavailable, or the key cannot be used for signing"
        )

    def sign(self, message, secret_key):
        """The signed message (len(message) + SIGNATURE_BYTES bytes)."""
        m = _as_bytes(message, "message")
        sk = _key(secret_key, SECRET_KEY_BYTES, _SECRET_KEY_MARKER, "secret key")
        expected = len(m) + SIGNATURE_BYTES
        sm = ctypes.create_string_buffer(expected)
        smlen = ctypes.c_ulonglong(0)
        if self._sign(sm, ctypes.byref(smlen), m, len(m), sk) != 0:
            raise self._signing_failed(sk)
        if smlen.value != expected:
            raise OstrelError(f"the library wrote {smlen.value} bytes, expected {expected}")
        return sm.raw

    def open(self, signed_message, public_key):
        """The message carried by a signed message; InvalidSignature if it does not verify."""
        sm = _as_bytes(signed_message, "signed message")
        pk = _key(public_key, PUBLIC_KEY_BYTES, _PUBLIC_KEY_MARKER, "public key")
        if len(sm) < SIGNATURE_BYTES:
            raise InvalidSignature(
                f"signed message must be at least {SIGNATURE_BYTES} bytes, got {len(sm)}"
            )
        expected = len(sm) - SIGNATURE_BYTES
        m = ctypes.create_string_buffer(max(expected, 1))
        mlen = ctypes.c_ulonglong(0)
        if self._open(m, ctypes.byref(mlen), sm, len(sm), pk) != 0:
            raise InvalidSignature("the signed message does not verify under this public key")
        if mlen.value != expected:
            raise OstrelError(f"the library opened {mlen.value} bytes, expected {expected}")
        return m.raw[:expected]

    def sign_detached(self, message, secret_key):
        """A detached signature of SIGNATURE_BYTES bytes: the signed message
        without the message bytes (salt, separator, signature)."""
        m = _as_bytes(message, "message")
        sk = _key(secret_key, SECRET_KEY_BYTES, _SECRET_KEY_MARKER, "secret key")
        sig = ctypes.create_string_buffer(SIGNATURE_BYTES)
        siglen = ctypes.c_size_t(0)
        if self._signature(sig, ctypes.byref(siglen), m, len(m), sk) != 0:
            raise self._signing_failed(sk)
        if siglen.value != SIGNATURE_BYTES:
            raise OstrelError(f"the library wrote {siglen.value} bytes, expected {SIGNATURE_BYTES}")
        return sig.raw

    def verify(self, signature, message, public_key):
        """None if signature is a valid signature of message; InvalidSignature otherwise."""
        sig = _as_bytes(signature, "signature")
        m = _as_bytes(message, "message")
        pk = _key(public_key, PUBLIC_KEY_BYTES, _PUBLIC_KEY_MARKER, "public key")
        if len(sig) != SIGNATURE_BYTES:
            raise InvalidSignature(f"signature must be {SIGNATURE_BYTES} bytes, got {len(sig)}")
        if self._verify(sig, len(sig), m, len(m), pk) != 0:
            raise InvalidSignature("the signature does not verify for this message and public key")

    # ---- Compact keys and signatures ----

    def compact_keypair(self, seed=None):
        """A new compact key pair (public_key, secret_key), or the one of a
        SEED_BYTES seed: the same bytes for the same seed everywhere."""
        pk = ctypes.create_string_buffer(COMPACT_PUBLIC_KEY_BYTES)
        sk = ctypes.create_string_buffer(COMPACT_SECRET_KEY_BYTES)
        try:
            if seed is None:
                ok = self._c_keypair(pk, sk) == 0
            else:
                s = _as_bytes(seed, "seed")
                if len(s) != SEED_BYTES:
                    raise ValueError(f"seed must be {SEED_BYTES} bytes, got {len(s)}")
                ok = self._c_keypair_seed(pk, sk, s) == 0
            if not ok:
                raise OstrelError(
                    "key generation failed: the operating system's random source is unavailable"
                )
            return pk.raw, sk.raw
        finally:
            ctypes.memset(sk, 0, COMPACT_SECRET_KEY_BYTES)

    def compact_public_key(self, secret_key):
        """The compact public key of a compact secret key; InvalidKey if refused."""
        sk = _key(secret_key, COMPACT_SECRET_KEY_BYTES, _COMPACT_SECRET_KEY_MARKER, "secret key")
        pk = ctypes.create_string_buffer(COMPACT_PUBLIC_KEY_BYTES)
        if self._c_pubkey(pk, sk) != 0:
            raise InvalidKey("the library refused the secret key: it is not a valid key (damaged?)")
        return pk.raw

    def compact_sign(self, message, secret_key):
        """A compact detached signature of COMPACT_SIGNATURE_BYTES bytes."""
        m = _as_bytes(message, "message")
        sk = _key(secret_key, COMPACT_SECRET_KEY_BYTES, _COMPACT_SECRET_KEY_MARKER, "secret key")
        sig = ctypes.create_string_buffer(COMPACT_SIGNATURE_BYTES)
        siglen = ctypes.c_size_t(0)
        if self._c_sign(sig, ctypes.byref(siglen), m, len(m), sk) != 0:
            if self._c_pubkey(ctypes.create_string_buffer(COMPACT_PUBLIC_KEY_BYTES), sk) != 0:
                raise InvalidKey("the library refused the secret key: it is not a valid key (damaged?)")
            raise OstrelError("signing failed: the operating system's random source may be unavailable")
        return sig.raw

    def compact_verify(self, signature, message, public_key):
        """None if the compact signature verifies; InvalidSignature otherwise."""
        sig = _as_bytes(signature, "signature")
        m = _as_bytes(message, "message")
        pk = _key(public_key, COMPACT_PUBLIC_KEY_BYTES, _COMPACT_PUBLIC_KEY_MARKER, "public key")
        if len(sig) != COMPACT_SIGNATURE_BYTES:
            raise InvalidSignature(
                f"signature must be {COMPACT_SIGNATURE_BYTES} bytes, got {len(sig)}"
            )
        if self._c_verify(sig, len(sig), m, len(m), pk) != 0:
            raise InvalidSignature("the signature does not verify for this message and public key")

    def _convert(self, fn, data, out_size, what):
        out = ctypes.create_string_buffer(out_size)
        try:
            if fn(out, data) != 0:
                raise InvalidKey(f"the library refused the {what}: it is not a valid key")
            return out.raw
        finally:
            if "secret" in what:
                ctypes.memset(out, 0, out_size)

    def public_key_to_compact(self, public_key):
        """The compact form of a raw public key."""
        pk = _key(public_key, PUBLIC_KEY_BYTES, _PUBLIC_KEY_MARKER, "public key")
        return self._convert(self._pk_to_compact, pk, COMPACT_PUBLIC_KEY_BYTES, "public key")

    def public_key_to_raw(self, public_key):
        """The raw form of a compact public key."""
        pk = _key(public_key, COMPACT_PUBLIC_KEY_BYTES, _COMPACT_PUBLIC_KEY_MARKER, "public key")
        return self._convert(self._pk_to_raw, pk, PUBLIC_KEY_BYTES, "public key")

    def secret_key_to_compact(self, secret_key):
        """The compact form of a raw secret key."""
        sk = _key(secret_key, SECRET_KEY_BYTES, _SECRET_KEY_MARKER, "secret key")
        return self._convert(self._sk_to_compact, sk, COMPACT_SECRET_KEY_BYTES, "secret key")

    def secret_key_to_raw(self, secret_key):
        """The raw form of a compact secret key (the raw bytes it came from)."""
        sk = _key(secret_key, COMPACT_SECRET_KEY_BYTES, _COMPACT_SECRET_KEY_MARKER, "secret key")
        return self._convert(self._sk_to_raw, sk, SECRET_KEY_BYTES, "secret key")

    def _convert_signature(self, fn, signature, size_in, size_out, message, public_key):
        sig = _as_bytes(signature, "signature")
        m = _as_bytes(message, "message")
        pk = _key(public_key, COMPACT_PUBLIC_KEY_BYTES, _COMPACT_PUBLIC_KEY_MARKER, "public key")
        if len(sig) != size_in:
            raise InvalidSignature(f"signature must be {size_in} bytes, got {len(sig)}")
        out = ctypes.create_string_buffer(size_out)
        if fn(out, sig, m, len(m), pk) != 0:
            raise InvalidSignature("the signature does not verify for this message and public key")
        return out.raw

    def signature_to_compact(self, signature, message, compact_public_key):
        """A raw detached signature of message in compact form (verified first)."""
        return self._convert_signature(
            self._sig_to_compact, signature, SIGNATURE_BYTES, COMPACT_SIGNATURE_BYTES,
            message, compact_public_key,
        )

    def signature_to_raw(self, signature, message, compact_public_key):
        """A compact signature of message in raw detached form (verified first)."""
        return self._convert_signature(
            self._sig_to_raw, signature, COMPACT_SIGNATURE_BYTES, SIGNATURE_BYTES,
            message, compact_public_key,
        )

    def prepare_secret_key(self, secret_key):
        """A PreparedSecretKey; InvalidKey if the key is refused."""
        return PreparedSecretKey(self, secret_key)

    def prepare_public_key(self, public_key):
        """A PreparedPublicKey; InvalidKey if the key is not a valid public key."""
        return PreparedPublicKey(self, public_key)


_PREPARED_SIGNING_FAILED = (
    "signing failed with a prepared key: the operating system's random source may be "
    "unavailable, or the thread's stack too small"
)


def _aligned_buffer(size):
    """A zeroed ctypes buffer and the address in it of size bytes aligned as the C calls ask."""
    buf = ctypes.create_string_buffer(size + PREPARED_ALIGNMENT)
    address = ctypes.addressof(buf)
    return buf, address + (-address) % PREPARED_ALIGNMENT


class PreparedSecretKey:
    """A secret key checked and precomputed once, for many signatures.

    sign() and sign_detached() give what ostrel.sign() and
    ostrel.sign_detached() give with the key. wipe() overwrites the key's
    memory (after the calls in progress on other threads have finished);
    the object then refuses to sign. A with block wipes it on exit.
    """

    def __init__(self, lib, secret_key):
        sk = _key(secret_key, SECRET_KEY_BYTES, _SECRET_KEY_MARKER, "secret key")
        self._lib = lib
        self._buf, self._address = _aligned_buffer(PREPARED_SECRET_KEY_BYTES)
        self._state = threading.Condition()
        self._busy = 0
        self._wiped = False
        if lib._prepare_sk(self._address, sk) != 0:
            self._wiped = True
            raise InvalidKey("the library refused the secret key: it is not a valid key (damaged?)")

    def _call(self, fn, *args):
        with self._state:
            if self._wiped:
                raise OstrelError("the prepared secret key has been wiped")
            self._busy += 1
        try:
            return fn(*args, self._address)
        finally:
            with self._state:
                self._busy -= 1
                self._state.notify_all()

    def sign(self, message):
        """The signed message (len(message) + SIGNATURE_BYTES bytes)."""
        m = _as_bytes(message, "message")
        expected = len(m) + SIGNATURE_BYTES
        sm = ctypes.create_string_buffer(expected)
        smlen = ctypes.c_ulonglong(0)
        if self._call(self._lib._sign_prepared, sm, ctypes.byref(smlen), m, len(m)) != 0:
            raise OstrelError(_PREPARED_SIGNING_FAILED)
        if smlen.value != expected:
            raise OstrelError(f"the library wrote {smlen.value} bytes, expected {expected}")
        return sm.raw

    def sign_detached(self, message):
        """A detached signature of SIGNATURE_BYTES bytes."""
        m = _as_bytes(message, "message")
        sig = ctypes.create_string_buffer(SIGNATURE_BYTES)
        siglen = ctypes.c_size_t(0)
        if self._call(self._lib._signature_prepared, sig, ctypes.byref(siglen), m, len(m)) != 0:
            raise OstrelError(_PREPARED_SIGNING_FAILED)
        if siglen.value != SIGNATURE_BYTES:
            raise OstrelError(f"the library wrote {siglen.value} bytes, expected {SIGNATURE_BYTES}")
        return sig.raw

    def wipe(self):
        """Overwrites the key in memory; later signing raises OstrelError."""
        with self._state:
            self._wiped = True
            while self._busy:
                self._state.wait()
            self._lib._wipe_prepared(self._address)

    @property
    def wiped(self):
        return self._wiped

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.wipe()

    def __del__(self):
        # At interpreter exit the library may be gone already: then the
        # process's memory goes with it.
        try:
            if getattr(self, "_address", None) is not None:
                self._lib._wipe_prepared(self._address)
        except Exception:
            pass


class PreparedPublicKey:
    """A public key checked once, for many verifications.

    open() and verify() accept exactly what ostrel.open() and ostrel.verify()
    accept under the key.
    """

    def __init__(self, lib, public_key):
        pk = _key(public_key, PUBLIC_KEY_BYTES, _PUBLIC_KEY_MARKER, "public key")
        self._lib = lib
        self._buf, self._address = _aligned_buffer(PREPARED_PUBLIC_KEY_BYTES)
        if lib._prepare_pk(self._address, pk) != 0:
            raise InvalidKey("the library refused the public key: it is not a valid key (damaged?)")

    def open(self, signed_message):
        """The message carried by a signed message; InvalidSignature if it does not verify."""
        sm = _as_bytes(signed_message, "signed message")
        if len(sm) < SIGNATURE_BYTES:
            raise InvalidSignature(
                f"signed message must be at least {SIGNATURE_BYTES} bytes, got {len(sm)}"
            )
        expected = len(sm) - SIGNATURE_BYTES
        m = ctypes.create_string_buffer(max(expected, 1))
        mlen = ctypes.c_ulonglong(0)
        if self._lib._open_prepared(m, ctypes.byref(mlen), sm, len(sm), self._address) != 0:
            raise InvalidSignature("the signed message does not verify under this public key")
        if mlen.value != expected:
            raise OstrelError(f"the library opened {mlen.value} bytes, expected {expected}")
        return m.raw[:expected]

    def verify(self, signature, message):
        """None if signature is a valid signature of message; InvalidSignature otherwise."""
        sig = _as_bytes(signature, "signature")
        m = _as_bytes(message, "message")
        if len(sig) != SIGNATURE_BYTES:
            raise InvalidSignature(f"signature must be {SIGNATURE_BYTES} bytes, got {len(sig)}")
        if self._lib._verify_prepared(sig, len(sig), m, len(m), self._address) != 0:
            raise InvalidSignature("the signature does not verify for this message and public key")


def load(path=None):
    """A Library: the file at path, or, without one, the one found as the module describes."""
    if path is not None:
        return Library(path)
    env = os.environ.get("OSTREL_LIBRARY")
    if env:
        try:
            return Library(env)
        except LibraryError as err:
            raise LibraryError(f"{err} (named by OSTREL_LIBRARY)") from None
    candidates = []
    found = ctypes.util.find_library("ostrel")
    for name in (found, *_LIBRARY_NAMES):
        if name and name not in candidates:
            candidates.append(name)
    reasons = []
    for name in candidates:
        try:
            return Library(name)
        except LibraryError as err:
            reasons.append(str(err))
    raise LibraryError(
        "cannot find the Ostrel shared library; set OSTREL_LIBRARY to its path. Tried:\n  "
        + "\n  ".join(reasons)
    )


_default = None
_default_lock = threading.Lock()


def library():
    """The Library the module-level functions use, loaded on first use."""
    global _default
    if _default is None:
        with _default_lock:
            if _default is None:
                _default = load()
    return _default


def version():
    """The loaded library's version string, "MAJOR.MINOR.PATCH"."""
    return library().version()


def keypair():
    """A new key pair (public_key, secret_key): PUBLIC_KEY_BYTES and SECRET_KEY_BYTES bytes."""
    return library().keypair()


def public_key(secret_key):
    """The public key of secret_key; InvalidKey if the library refuses the key."""
    return library().public_key(secret_key)


def sign(message, secret_key):
    """The signed message: salt, message, separator and signature."""
    return library().sign(message, secret_key)


def open(signed_message, public_key):  # noqa: A001 (the interface's name for it)
    """The message carried by signed_message; InvalidSignature if it does not verify."""
    return library().open(signed_message, public_key)


def sign_detached(message, secret_key):
    """A detached signature of SIGNATURE_BYTES bytes."""
    return library().sign_detached(message, secret_key)


def verify(signature, message, public_key):
    """None if signature verifies for message under public_key; InvalidSignature otherwise."""
    return library().verify(signature, message, public_key)


def prepare_secret_key(secret_key):
    """A PreparedSecretKey for many signatures; InvalidKey if the key is refused."""
    return library().prepare_secret_key(secret_key)


def prepare_public_key(public_key):
    """A PreparedPublicKey for many verifications; InvalidKey if the key is refused."""
    return library().prepare_public_key(public_key)


def compact_keypair(seed=None):
    """A compact key pair (public_key, secret_key); from seed (SEED_BYTES) if given."""
    return library().compact_keypair(seed)


def compact_public_key(secret_key):
    """The compact public key of a compact secret key."""
    return library().compact_public_key(secret_key)


def compact_sign(message, secret_key):
    """A compact detached signature (COMPACT_SIGNATURE_BYTES) with a compact secret key."""
    return library().compact_sign(message, secret_key)


def compact_verify(signature, message, public_key):
    """None if the compact signature verifies under the compact public key; else InvalidSignature."""
    return library().compact_verify(signature, message, public_key)


def public_key_to_compact(public_key):
    """A raw public key in compact form."""
    return library().public_key_to_compact(public_key)


def public_key_to_raw(public_key):
    """A compact public key in raw form."""
    return library().public_key_to_raw(public_key)


def secret_key_to_compact(secret_key):
    """A raw secret key in compact form."""
    return library().secret_key_to_compact(secret_key)


def secret_key_to_raw(secret_key):
    """A compact secret key in raw form."""
    return library().secret_key_to_raw(secret_key)


def signature_to_compact(signature, message, compact_public_key):
    """A raw detached signature of message in compact form; InvalidSignature if it does not verify."""
    return library().signature_to_compact(signature, message, compact_public_key)


def signature_to_raw(signature, message, compact_public_key):
    """A compact signature of message in raw detached form; InvalidSignature if it does not verify."""
    return library().signature_to_raw(signature, message, compact_public_key)
