#!/usr/bin/env python3
"""An RFC 2217 server made of pyserial's PortManager, for the network port tests: it serves one
device (a pseudo-terminal) to one client at a time on 127.0.0.1.

Usage: rfc2217server.py DEVICE. Prints the TCP port it listens on, then serves until stdin ends.
The modem lines are polled every 50 ms (a test sets them through the modem-lines shim).
A line "linestate HEX" on stdin sends that NOTIFY-LINESTATE to the client."""

import os
import select
import socket
import sys
import threading

import serial
import serial.rfc2217


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve(conn, port, commands):
    """One client, until it leaves; False when stdin ended."""
    connection = Connection(conn)
    manager = serial.rfc2217.PortManager(port, connection)
    device = port.fileno()
    while True:
        readable, _, _ = select.select([conn, device, commands], [], [], 0.05)
        if conn in readable:
            data = conn.recv(65536)
            if not data:
                return True
            port.write(b"".join(manager.filter(data)))
        if device in readable:
            try:
                data = os.read(device, 65536)
            except OSError:
                data = b""
            if data:
                connection.write(b"".join(manager.escape(data)))
        if commands in readable:
            line = sys.stdin.readline()
            if not line:
                return False
            words = line.split()
            if len(words) == 2 and words[0] == "linestate":
                manager.rfc2217_send_subnegotiation(
                    serial.rfc2217.SERVER_NOTIFY_LINESTATE, bytes([int(words[1], 16)]))
        manager.check_modem_lines()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = serial.Serial(sys.argv[1], timeout=0)
    print(listener.getsockname()[1], flush=True)
    while True:
        readable, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in readable and not sys.stdin.readline():
            return
        if listener in readable:
            conn, _ = listener.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            going_on = serve(conn, port, sys.stdin)
            conn.close()
            if not going_on:
                return


if __name__ == "__main__":
    main()
