#!/usr/bin/env python3
"""A scriptable HTTP service on 127.0.0.1 that stands in for the real peers.

Started by the tests. It prints its port on the first line of standard output,
then reads commands from standard input, one JSON object per line, and answers
each with one JSON line:

  {"script": {"GET /user": reply, ...}}   replaces the replies (ack: {"ok": true})
  {"requests": true}                      the requests received since the last script

A reply is an object: "status" (default 200), "headers" (list of [name, value]),
(or an object of them), and a body given as "body" (text), "body_base64" or "body_size" (that many
bytes of "x"). "content_length" overrides the length announced (a larger one
with the connection closed early makes an unreadable body; null announces
none, so the body ends with the connection); "stall" waits that
many seconds before answering anything. Unscripted paths answer 404 "Not Found".
"""
import base64
import http.server
import json
import sys
import threading
import time

lock = threading.Lock()
replies = {}
requests = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        key = f"{self.command} {self.path}"
        with lock:
            requests.append({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            })
            reply = replies.get(key)
        if reply is None:
            reply = {"status": 404, "body": "Not Found"}
        if reply.get("stall"):
            time.sleep(reply["stall"])
            return
        if "body_base64" in reply:
            data = base64.b64decode(reply["body_base64"])
        elif "body_size" in reply:
            data = b"x" * reply["body_size"]
        else:
            data = reply.get("body", "").encode("utf-8")
        self.send_response_only(reply.get("status", 200))
        headers = reply.get("headers", [])
        if isinstance(headers, dict):
            headers = headers.items()
        for name, value in headers:
            self.send_header(name, value)
        length = reply.get("content_length", len(data))
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        with lock:
            if "script" in command:
                replies.clear()
                replies.update(command["script"])
                requests.clear()
                answer = {"ok": True}
            else:
                answer = {"requests": list(requests)}
        print(json.dumps(answer), flush=True)


main()
