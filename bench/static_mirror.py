#!/usr/bin/env python3
"""A plain static file server for bench/build_over_delay_line.sh: HTTP/1.1 with connections kept
(as the publisher's servers keep them), one thread per connection, files from a folder.

    static_mirror.py FOLDER ADDRESS PORT
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps the connection; the default, HTTP/1.0, closes it
    # Headers and body leave in separate writes: with Nagle's algorithm the last piece of each
    # answer would wait for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128  # eight clients connect at once: a dropped SYN costs a second
    daemon_threads = True


def main():
    folder, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = Server((address, port), functools.partial(Handler, directory=folder))
    print("serving", folder, "at", address, port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
