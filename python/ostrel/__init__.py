"""Ostrel-1024 signatures from Python, through the shared library libostrel.

    import ostrel

    pk, sk = ostrel.keypair()
    signed = ostrel.sign(b"hello", sk)          # salt, message, separator, signature
    assert ostrel.open(signed, pk) == b"hello"  # raises InvalidSignature if it does not verify
    sig = ostrel.sign_detached(b"hello", sk)    # SIGNATURE_BYTES bytes
    ostrel.verify(sig, b"hello", pk)            # None, or raises InvalidSignature

Messages, keys and signatures may be any bytes-like object (bytes,
bytearray, memoryview, array.array, ...); results are bytes. Wrong types
raise TypeError; wrong lengths raise InvalidKey or InvalidSignature before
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
plenty.

Secret keys are returned as bytes, which Python cannot wipe; keypair()
clears its C buffer once the key is copied out.
"""

import ctypes
import ctypes.util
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
]

__version__ = "0.1.0"

ALGORITHM = "Ostrel-1024"
PUBLIC_KEY_BYTES = 8193
SECRET_KEY_BYTES = 32769
SIGNATURE_BYTES = 16425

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


def _as_bytes(obj, what):
    if isinstance(obj, bytes):
        return obj
    if isinstance(obj, str):
        raise TypeError(f"{what} must be a bytes-like object, not str (encode it first)")
    try:
        view = memoryview(obj)
    except TypeError:
        raise TypeError(f"{what} must be a bytes-like object, not {type(obj).__name__}") from None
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
            cdll = ctypes.CDLL(self.path)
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
            return fn

        self._keypair = bind("ostrel1024_crypto_sign_keypair", u8p, u8p)
        self._pubkey = bind("ostrel1024_crypto_sign_pubkey", u8p, u8p)
        self._sign = bind("ostrel1024_crypto_sign", u8p, ctypes.POINTER(ull), u8p, ull, u8p)
        self._open = bind("ostrel1024_crypto_sign_open", u8p, ctypes.POINTER(ull), u8p, ull, u8p)
        self._signature = bind(
            "ostrel1024_crypto_sign_signature", u8p, ctypes.POINTER(size), u8p, size, u8p
        )
        self._verify = bind("ostrel1024_crypto_sign_verify", u8p, size, u8p, size, u8p)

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
