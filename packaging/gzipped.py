#!/usr/bin/env python3
"""gzipped.py IN OUT.gz: IN compressed at the highest level, without a name or a time in the
header (as Debian ships its documentation), so that the same file gives the same bytes."""
import gzip
import os
import sys

source, target = sys.argv[1:3]
with open(source, "rb") as f:
    data = f.read()
with open(target + ".tmp", "wb") as raw:
    with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as z:
        z.write(data)
os.replace(target + ".tmp", target)
