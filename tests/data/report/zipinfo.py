#!/usr/bin/env python3
"""Lists a ZIP archive the way Python's zipfile reads it and extracts its
stored entries (zipfile checks their CRC-32). zipfile has no Shrink decoder, so
shrunk entries are listed only.

usage: zipinfo.py ARCHIVE FOLDER
"""
import os
import sys
import zipfile

archive, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        name = info.filename
        date = "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time
        print(name, info.compress_type, "%08x" % info.CRC, info.file_size, info.compress_size,
              date, info.create_version, info.create_system, info.extract_version,
              "%x" % info.external_attr)
        if info.compress_type == zipfile.ZIP_STORED:
            with z.open(info) as source, open(os.path.join(folder, name), "wb") as target:
                target.write(source.read())
