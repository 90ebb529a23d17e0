#!/usr/bin/env python3
"""Smart-HTTP Git on 127.0.0.1 for the tests: `git http-backend` run as CGI.

Usage: git_http_server.py ROOT [[--user NAME] --token TOKEN] [--redirect PORT]

It prints its port on the first line of standard output, then reads commands
from standard input, one JSON object per line, and answers each with one JSON
line:

  {"seen": true}                      the user names of the Authorization
                                      headers received so far (a request
                                      without one adds null)
  {"before_receive": "shell command"} runs the command (in ROOT) once, just
                                      before the next receive-pack request is
                                      handed to git

With --user and --token every request must carry Basic credentials for that
user and token; otherwise it is answered 401 with a Basic challenge. With
--token alone any user name goes with that token, as a code-hosting service
takes an access token. With --redirect every request is answered 302 to the same path on that port.
The server ends when its input closes.
"""
import base64
import http.server
import json
import os
import subprocess
import sys
import threading

lock = threading.Lock()
seen = []
before_receive = []
args = sys.argv[1:]
root = args[0]
user = token = redirect = None
i = 1
while i < len(args):
    if args[i] == "--user":
        user = args[i + 1]
    elif args[i] == "--token":
        token = args[i + 1]
    elif args[i] == "--redirect":
        redirect = int(args[i + 1])
    i += 2


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().strip().split(b";")[0], 16)
            if size == 0:
                while handler.rfile.readline().strip():
                    pass
                return body
            body += handler.rfile.read(size)
            handler.rfile.readline()
    length = int(handler.headers.get("Content-Length") or 0)
    return handler.rfile.read(length) if length else b""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def authorised(self):
        header = self.headers.get("Authorization")
        name = None
        password = None
        if header and header.startswith("Basic "):
            decoded = base64.b64decode(header[6:]).decode("utf-8", "replace")
            name, _, password = decoded.partition(":")
        with lock:
            seen.append(name)
        if user is None and token is None:
            return True
        return (user is None or name == user) and password == token

    def answer(self, status, headers, body=b""):
        # The head and the body in one write, so that a client never sees a
        # head whose body is still on its way.
        lines = [f"HTTP/1.1 {status} {self.responses.get(status, ('',))[0]}"]
        lines += [f"{key}: {value}" for key, value in headers]
        lines.append(f"Content-Length: {len(body)}")
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        self.wfile.flush()

    def handle_any(self):
        body = read_body(self)
        if redirect is not None:
            self.answer(302, [("Location", f"http://127.0.0.1:{redirect}{self.path}")])
            return
        if not self.authorised():
            # Without a body: libgit2 1.5 misreads the answer that follows a
            # refusal with one.
            self.answer(401, [("WWW-Authenticate", 'Basic realm="git"')])
            return
        path, _, query = self.path.partition("?")
        if self.command == "POST" and path.endswith("/git-receive-pack"):
            with lock:
                pending = before_receive[:]
                before_receive.clear()
            for command in pending:
                subprocess.run(command, shell=True, cwd=root, check=False)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/"),
            "GIT_PROJECT_ROOT": root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "GIT_CONFIG_NOSYSTEM": "1",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_USER": user or "anonymous",
            "REMOTE_ADDR": "127.0.0.1",
        }
        result = subprocess.run(["git", "http-backend"], input=body, env=env,
                                capture_output=True, check=False)
        head, _, payload = result.stdout.partition(b"\r\n\r\n")
        if not _:
            head, _, payload = result.stdout.partition(b"\n\n")
        status = 200
        headers = []
        for line in head.decode("latin-1").splitlines():
            key, _, value = line.partition(":")
            if key.lower() == "status":
                status = int(value.strip().split()[0])
            elif key:
                headers.append((key, value.strip()))
        self.answer(status, headers, payload)

    do_GET = handle_any
    do_POST = handle_any


def control():
    for line in sys.stdin:
        command = json.loads(line)
        with lock:
            if "seen" in command:
                answer = {"seen": seen[:]}
            elif "before_receive" in command:
                before_receive.append(command["before_receive"])
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command"}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
    os._exit(0)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
sys.stdout.write(f"{server.server_address[1]}\n")
sys.stdout.flush()
threading.Thread(target=control, daemon=True).start()
server.serve_forever()
