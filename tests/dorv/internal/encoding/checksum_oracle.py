# Prints the xxHash32 (seed "DORV") and the MD5 of a blob's bytes 20 on,
# given the blob in hex as the only argument: "<xxh32 hex> <md5 hex>".
import hashlib
import sys

import xxhash

blob = bytes.fromhex(sys.argv[1])
covered = blob[20:]
print(xxhash.xxh32(covered, seed=0x56524F44).hexdigest(), hashlib.md5(covered).hexdigest())
