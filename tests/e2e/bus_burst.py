#!/usr/bin/python3
"""bus_burst.py COUNT URI_BYTES: sends COUNT OpenUri calls to the program, each with a URI of
about URI_BYTES that names no file, all written at once before any reply is read, as a client
that pipelines its calls does; then reads until every call has its answer. Prints how many
errors and how many plain returns came back; exits 1 when not all came within 60 s.

Speaks the bus's wire protocol itself (little-endian messages, EXTERNAL authentication), so the
calls go out faster than any per-call tool sends them."""
import os
import socket
import struct
import sys
import time


def padded(data, n):
    return data + b"\0" * (-len(data) % n)


def string(value, size=4):
    data = value.encode()
    return (struct.pack("<I", len(data)) if size == 4 else bytes([len(data)])) + data + b"\0"


def message(serial, path, interface, member, destination, signature=None, body=b""):
    fields = b""
    for code, kind, value in ((1, "o", path), (2, "s", interface), (3, "s", member),
                              (6, "s", destination), (8, "g", signature)):
        if value is not None:
            fields = padded(fields, 8) + bytes([code]) + string(kind, 1) + string(value, 1 if kind == "g" else 4)
    header = b"l\x01\x00\x01" + struct.pack("<III", len(body), serial, len(fields)) + fields
    return padded(header, 8) + body


def socket_path(address):
    for entry in address.split(";")[0].split(":", 1)[1].split(","):
        key, _, value = entry.partition("=")
        if key == "path":
            return value
        if key == "abstract":
            return "\0" + value
    raise SystemExit("bus_burst: no unix socket in " + address)


def main():
    count, size = int(sys.argv[1]), int(sys.argv[2])
    bus = socket.socket(socket.AF_UNIX)
    bus.connect(socket_path(os.environ["DBUS_SESSION_BUS_ADDRESS"]))
    bus.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not bus.recv(4096).startswith(b"OK"):
        raise SystemExit("bus_burst: the bus refused us")
    bus.sendall(b"BEGIN\r\n")
    calls = [message(1, "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", "org.freedesktop.DBus")]
    for serial in range(2, count + 2):
        uri = "file:///nowhere/" + "a" * size + str(serial) + ".mp3"
        calls.append(message(serial, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "OpenUri",
                             "org.mpris.MediaPlayer2.tunaro", "s", string(uri)))
    bus.sendall(b"".join(calls))

    answers = {2: 0, 3: 0}  # method returns, errors (to our calls, the Hello's return included)
    data = b""
    deadline = time.monotonic() + 60
    bus.settimeout(1)
    while answers[2] + answers[3] < count + 1 and time.monotonic() < deadline:
        try:
            chunk = bus.recv(1 << 20)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
        while len(data) >= 16:
            body, fields = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 12)[0]
            total = len(padded(b"\0" * (16 + fields), 8)) + body
            if len(data) < total:
                break
            if data[1] in answers:
                answers[data[1]] += 1
            data = data[total:]
    print("errors %d, returns %d of %d calls" % (answers[3], answers[2] - 1, count))
    return 0 if answers[2] + answers[3] == count + 1 else 1


sys.exit(main())
