#!/usr/bin/env python3
"""Message peer for the transport tests (standard library only).

usage: peer.py MODE ADDRESS READYFILE ACTION...

MODE      tcp-client | tcp-server | pipe-client | pipe-server
ADDRESS   tcp: "HOST:PORT" (a server binds it; port 0 picks a free one); pipe: socket file path
READYFILE a server writes its port (tcp) or "ready" (pipe) here once it listens; "-" for none

Actions, run in order (HEX is the payload in hexadecimal, possibly empty):
  msg:HEX      send one message (tcp: 4-byte little-endian length, then the payload)
  repeat:N:HEX send the message N times
  raw:HEX      tcp only: send the bytes as they are
  trickle:HEX  tcp only: send the bytes one at a time, pausing between them
  drip:MS:HEX  tcp only: send the bytes one at a time, pausing MS milliseconds before each but the first
  recv         receive one message and print "recv HEX", or "eof" when the peer closed
  rawrecv:N    tcp only: receive exactly N raw bytes and print "raw HEX" (or "eof")
  wait_eof     read until the peer closes, print "eof"
  sleep:MS     pause
  shutdown     end the sending side of the connection (the other side sees the end of the stream)
               and keep reading: later actions can still receive
  close        close the connection now (later actions see no connection)

Every socket operation times out after 10 seconds and the whole run after 30, so a test that goes
wrong ends instead of hanging. Exit status 0 when every action ran, 1 otherwise.
"""
import os
import signal
import socket
import struct
import sys
import time

TIMEOUT = 10.0


def connect_tcp(address):
    host, port = address.rsplit(":", 1)
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            return socket.create_connection((host, int(port)), timeout=TIMEOUT)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


def connect_pipe(path):
    deadline = time.monotonic() + TIMEOUT
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.settimeout(TIMEOUT)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


def serve(listener, ready_file, ready_text):
    listener.settimeout(TIMEOUT)
    if ready_file != "-":
        tmp = ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(ready_text)
        os.replace(tmp, ready_file)
    conn, _ = listener.accept()
    conn.settimeout(TIMEOUT)
    listener.close()
    return conn


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def main(argv):
    mode, address, ready_file = argv[1], argv[2], argv[3]
    actions = argv[4:]
    tcp = mode.startswith("tcp")
    if mode == "tcp-client":
        conn = connect_tcp(address)
    elif mode == "tcp-server":
        host, port = address.rsplit(":", 1)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind((host, int(port)))
        listener.listen(1)
        conn = serve(listener, ready_file, str(listener.getsockname()[1]))
    elif mode == "pipe-client":
        conn = connect_pipe(address)
    elif mode == "pipe-server":
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        listener.bind(address)
        listener.listen(1)
        conn = serve(listener, ready_file, "ready")
        os.unlink(address)
    else:
        raise SystemExit("unknown mode " + mode)
    if tcp:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    for action in actions:
        name, _, arg = action.partition(":")
        if name in ("msg", "repeat"):
            count, hex_payload = (1, arg) if name == "msg" else (int(arg.partition(":")[0]), arg.partition(":")[2])
            payload = bytes.fromhex(hex_payload)
            for _ in range(count):
                if tcp:
                    conn.sendall(struct.pack("<i", len(payload)) + payload)
                else:
                    conn.send(payload)
        elif name == "raw":
            conn.sendall(bytes.fromhex(arg))
        elif name == "trickle":
            for b in bytes.fromhex(arg):
                conn.sendall(bytes([b]))
                time.sleep(0.01)
        elif name == "drip":
            pause, _, hex_bytes = arg.partition(":")
            for i, b in enumerate(bytes.fromhex(hex_bytes)):
                if i:
                    time.sleep(int(pause) / 1000.0)
                conn.sendall(bytes([b]))
        elif name == "shutdown":
            conn.shutdown(socket.SHUT_WR)
        elif name == "recv":
            if tcp:
                head = recv_exact(conn, 4)
                body = None if head is None else recv_exact(conn, struct.unpack("<i", head)[0])
            else:
                body = conn.recv(1 << 20)
                body = body if body else None
            print("eof" if body is None else "recv " + body.hex(), flush=True)
        elif name == "rawrecv":
            body = recv_exact(conn, int(arg))
            print("eof" if body is None else "raw " + body.hex(), flush=True)
        elif name == "wait_eof":
            while conn.recv(65536):
                pass
            print("eof", flush=True)
        elif name == "sleep":
            time.sleep(int(arg) / 1000.0)
        elif name == "close":
            conn.close()
        else:
            raise SystemExit("unknown action " + action)
    conn.close()
    return 0


if __name__ == "__main__":
    signal.alarm(30)
    sys.exit(main(sys.argv))
