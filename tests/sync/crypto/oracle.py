"""Independent implementations that the sync cryptography is checked against.

Reads one request as JSON from argv[1] and prints one JSON answer. Byte
strings travel as lower-case hex.
"""
import json
import sys

import argon2.low_level as argon2
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305


def derive(request):
    return argon2.hash_secret_raw(
        secret=request["password"].encode("utf-8"),
        salt=bytes.fromhex(request["salt"]),
        time_cost=request["iterations"],
        memory_cost=request["memoryKib"],
        parallelism=request["parallelism"],
        hash_len=32,
        type=argon2.Type.ID,
        version=19,
    ).hex()


def seal(request):
    nonce = bytes.fromhex(request["nonce"])
    sealed = ChaCha20Poly1305(bytes.fromhex(request["key"])).encrypt(
        nonce, bytes.fromhex(request["plaintext"]), bytes.fromhex(request["aad"]))
    return (nonce + sealed).hex()


def open_(request):
    combined = bytes.fromhex(request["combined"])
    try:
        return ChaCha20Poly1305(bytes.fromhex(request["key"])).decrypt(
            combined[:12], combined[12:], bytes.fromhex(request["aad"])).hex()
    except InvalidTag:
        return None


def mac(request):
    import hashlib
    import hmac
    return hmac.new(bytes.fromhex(request["key"]), bytes.fromhex(request["message"]),
                    hashlib.sha256).hexdigest()


def text(request):
    import unicodedata
    return {
        "lower": request["text"].lower(),
        "nfc": unicodedata.normalize("NFC", request["text"]),
    }


OPERATIONS = {"derive": derive, "seal": seal, "open": open_, "mac": mac, "text": text}

request = json.loads(sys.argv[1])
print(json.dumps(OPERATIONS[request["op"]](request)))
