"""Fixtures for the product's tests: the same small tree as 7z and zip, a zip whose entry climbs
out of the destination, a file that is no archive, and four self-signed certificates of their own
(PEM and DER) for the certificate import."""
import os
import subprocess
import sys
import tempfile
import zipfile

out = sys.argv[1]
sevenzip = sys.argv[2]
openssl = sys.argv[3]
os.makedirs(out, exist_ok=True)
tree = {"a.txt": b"alpha\r\n", "sub/b.txt": b"bravo bravo\r\n", "\u6587\u6863/\u8bf4\u660e.txt": "说明".encode("utf-8")}

with tempfile.TemporaryDirectory() as work:
    for name, data in tree.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    target = os.path.join(out, "tree.7z")
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([sevenzip, "a", "-bd", "-bso0", "-t7z", target, "."], cwd=work, check=True)

with zipfile.ZipFile(os.path.join(out, "tree.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("sub/", b"")
    for name, data in tree.items():
        z.writestr(name, data)  # non-ASCII names get the UTF-8 flag

with zipfile.ZipFile(os.path.join(out, "escape.zip"), "w") as z:
    z.writestr("inside.txt", b"in")
    z.writestr("../escape.txt", b"out")

with open(os.path.join(out, "plain.bin"), "wb") as f:
    f.write(b"this is not an archive\r\n" * 4)

with tempfile.TemporaryDirectory() as work:
    for name, form in (("root.pem", "PEM"), ("people.der", "DER"), ("my.pem", "PEM"), ("bridge.der", "DER")):
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                        "-subj", "/CN=Ravlo test " + name, "-keyout", os.path.join(work, "key"),
                        "-out", os.path.join(out, name), "-outform", form],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
