#!/usr/bin/python3
"""HTTPS and HTTP server for the HTTP client's tests, on loopback ports chosen at run time.

  test_server.py start <folder>   makes a test CA and certificates in <folder>, starts the server
                                  in the background, waits until it answers and writes
                                  <folder>/info.txt with its facts
  test_server.py stop <folder>    ends the server that start left running

Listeners: "https" (certificate of the test CA for localhost, update.test and 127.0.0.1), "http",
"untrusted" (a self-signed certificate for the same names), "silent" (accepts connections and
never answers), "proxy" (a plain HTTP proxy that reaches the others under the name update.test
and records each request it is asked, one line each, in proxy-record.txt: "GET <address>" or
"CONNECT <host>:<port>", followed by " with credentials" when the request carried a
Proxy-Authorization header) and "auth_proxy" (the same proxy, but one that lets a request through
only with Basic credentials, the user and password that info.txt gives, and otherwise answers 407;
its lines in proxy-record.txt begin with "auth-proxy " and, for a request it refused, "refused ").

Routes of the http, https and untrusted listeners (the query part of a path is ignored):
  /files/<name>         the bytes of <folder>/root/<name>; 404 when missing
  /status/<code>        that status with a short body
  /bytes/<n>            n bytes, byte i being i % 251, streamed in chunks
  /redirect/<n>         302 to /redirect/<n-1>; /redirect/0 answers 200 "arrived"
  /to/<scheme>/<host>/<rest>  302 to <scheme>://<host>:<port of that scheme's listener>/<rest>
  /slow/<n>/<ms>        n bytes, one every ms milliseconds
  /slow-head/<ms>       the answer's head only after ms milliseconds
  /slow-redirect/<n>/<ms>  like /redirect/<n>, each answer after ms milliseconds
  /cut/<n>              announces n bytes, sends half of them and closes the connection
  /headers              the request's header lines as the body
  /endless/<name>       the bytes of <folder>/root/<name> (none without a name), then "A" without
                        end, in chunks: no length is announced and the body never ends
  /loop/<anything>      302 to the very same address, for ever
  /endless-redirect     302 to /redirect/0 with a body that never ends
  /requests/<path>      how many requests the listeners have had for /<path>, with the query that
                        this request has (such as /requests/status/503?storm), as decimal text
  /resumable/<mode>/<name>  the bytes of <folder>/root/<name> with an ETag and a Last-Modified, and
                        the part that a Range of "bytes=<n>-" or "bytes=<n>-<m>" asks for (206)
                        while its If-Range, if any, names either; mode "plain" does just that;
                        "norange" always ignores Range (200, the whole); "10mbit" sends no faster
                        than a line of 10 Mbit/s; "cut" sends half of what the
                        first request for the address asks and closes; "cut-norange" does that and
                        then ignores Range (200, the whole); "cut-newetag" cuts the first and then
                        gives another ETag, so that no If-Range of the first matches; "weak"
                        gives a weak ETag (W/"..."), which never matches an If-Range, as a
                        strict server compares them; "weak-nodate" gives that and no
                        Last-Modified; "cut-weak" and "cut-weak-nodate" cut the first as "cut"
  /sent/<path>          how many bytes of body the listeners have sent for /<path>, with the query
                        that this request has, as decimal text
"""

import base64
import hashlib
import http.server
import os
import re
import select
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

CHUNK = 251 * 256
PATTERN = bytes(i % 251 for i in range(CHUNK + 251))
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# The credentials of the auth_proxy listener: blanks, ":", "@" and "%" show whether a client
# decodes the percent-encoded credentials of a proxy address, and decodes them once.
PROXY_USER = "proxy user"
PROXY_PASSWORD = "s:cr@t%41 pw"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_certificates(folder):
    """The test CA, a server certificate signed by it, and a self-signed one nobody trusts."""
    j = lambda name: os.path.join(folder, name)
    names = "DNS:localhost,DNS:update.test,IP:127.0.0.1"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Launcher Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", j("ca-key.pem"), "-out", j("ca.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", j("server-key.pem"),
            "-out", j("server.csr"))
    write(j("server.ext"), "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n"
          "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", j("server.csr"), "-CA", j("ca.pem"), "-CAkey", j("ca-key.pem"),
            "-CAcreateserial", "-days", "30", "-extfile", j("server.ext"), "-out", j("server.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=" + names, "-keyout", j("untrusted-key.pem"), "-out", j("untrusted.pem"))
    # The CA as a hashed certificate folder, as SSL_CERT_DIR names one.
    ca_dir = j("ca-dir")
    os.makedirs(ca_dir, exist_ok=True)
    for old in os.listdir(ca_dir):
        os.remove(os.path.join(ca_dir, old))
    digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", j("ca.pem")], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(j("ca.pem"), encoding="ascii") as f:
        ca_text = f.read()
    write(os.path.join(ca_dir, digest + ".0"), ca_text)
    # The system's bundle with the test CA added: what a test process trusts.
    system = ""
    if os.path.exists(SYSTEM_BUNDLE):
        with open(SYSTEM_BUNDLE, encoding="ascii", errors="replace") as f:
            system = f.read()
    write(j("trusted-bundle.pem"), system + ca_text)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The TLS handshake happens on the connection's own thread, so a client that never
        # finishes it holds up no one else.
        if self.server.tls:
            self.request.settimeout(30)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def proxy_admits(self, request):
        """Records a request to the proxy; false, with 407 answered, when the proxy refuses it."""
        given = self.headers.get("Proxy-Authorization")
        if self.server.credentials is None:
            self.server.record(request + (" with credentials" if given else ""))
            return True
        wanted = "Basic " + base64.b64encode(self.server.credentials.encode("utf-8")).decode("ascii")
        if given == wanted:
            self.server.record("auth-proxy " + request)
            return True
        self.server.record("auth-proxy refused " + request)
        self.answer(407, b"proxy credentials needed\n",
                    headers=[("Proxy-Authenticate", 'Basic realm="test proxy"')])
        return False

    def do_GET(self):
        target = self.path
        if self.server.proxy:
            if not self.proxy_admits("GET " + target):
                return
            parts = urllib.parse.urlsplit(target)
            if parts.scheme != "http" or not parts.hostname:
                return self.answer(400, b"a proxy needs an absolute http address\n")
            target = parts.path or "/"
        self.server.counts.add(target)
        self.route(urllib.parse.urlsplit(target).path)

    def do_CONNECT(self):
        if not self.server.proxy:
            return self.answer(405)
        if not self.proxy_admits("CONNECT " + self.path):
            return
        host, _, port = self.path.rpartition(":")
        if host not in self.server.loopback_names or not port.isdigit():
            return self.answer(403, b"not a test host\n")
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        except OSError:
            return self.answer(502, b"cannot connect\n")
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        relay(self.connection, upstream)

    def route(self, path):
        parts = path.strip("/").split("/")
        name, args = parts[0], parts[1:]
        routes = {
            "files": self.files, "status": self.status, "bytes": self.bytes, "redirect": self.redirect,
            "to": self.to, "slow": self.slow, "slow-head": self.slow_head, "slow-redirect": self.slow_redirect,
            "cut": self.cut,
            "endless": self.endless, "loop": self.loop, "requests": self.requests,
            "endless-redirect": self.endless_redirect,
            "headers": self.headers_echo, "resumable": self.resumable, "sent": self.sent,
        }
        handler = routes.get(name)
        try:
            if handler is None:
                return self.answer(404, b"no such route\n")
            handler(*args)
        except (TypeError, ValueError):
            self.answer(400, b"bad arguments\n")

    def files(self, *names):
        name = "/".join(names)
        path = os.path.join(self.server.root, name)
        if ".." in names or not os.path.isfile(path):
            return self.answer(404, b"not found\n")
        with open(path, "rb") as f:
            self.answer(200, f.read(), "application/octet-stream")

    def status(self, code):
        code = int(code)
        self.answer(code, b"status %d\n" % code)

    def bytes(self, n):
        n = int(n)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        sent = 0
        while sent < n:
            size = min(CHUNK, n - sent)
            start = sent % 251
            self.wfile.write(PATTERN[start:start + size])
            sent += size

    def redirect(self, n):
        n = int(n)
        if n <= 0:
            return self.answer(200, b"arrived")
        self.answer(302, b"on\n", headers=[("Location", "/redirect/%d" % (n - 1))])

    def to(self, scheme, host, *rest):
        port = self.server.ports[{"http": "http", "https": "https"}[scheme]]
        location = "%s://%s:%d/%s" % (scheme, host, port, "/".join(rest))
        self.answer(302, b"elsewhere\n", headers=[("Location", location)])

    def slow(self, n, ms):
        n, pause = int(n), int(ms) / 1000
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        self.wfile.flush()
        for i in range(n):
            time.sleep(pause)
            self.wfile.write(PATTERN[i % 251:i % 251 + 1])
            self.wfile.flush()

    def slow_head(self, ms):
        time.sleep(int(ms) / 1000)
        self.answer(200, b"late\n")

    def slow_redirect(self, n, ms):
        time.sleep(int(ms) / 1000)
        n = int(n)
        if n <= 0:
            return self.answer(200, b"arrived")
        self.answer(302, b"on\n", headers=[("Location", "/slow-redirect/%d/%s" % (n - 1, ms))])

    def cut(self, n):
        n = int(n)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        self.wfile.write(PATTERN[:n // 2])
        self.wfile.flush()
        self.close_connection = True

    def endless(self, *names):
        start = b""
        if names:
            path = os.path.join(self.server.root, "/".join(names))
            if ".." in names or not os.path.isfile(path):
                return self.answer(404, b"not found\n")
            with open(path, "rb") as f:
                start = f.read()
        self.send_endless(200, start)

    def endless_redirect(self):
        self.send_endless(302, b"on\n", [("Location", "/redirect/0")])

    def send_endless(self, code, start, headers=()):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        filler = b"A" * CHUNK
        if start:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(start), start))
        # Ends only when the client goes away, which makes the write fail.
        while True:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(filler), filler))

    def loop(self, *rest):
        self.answer(302, b"again\n", headers=[("Location", self.path)])

    def requests(self, *path):
        query = urllib.parse.urlsplit(self.path).query
        counted = "/" + "/".join(path) + ("?" + query if query else "")
        self.answer(200, b"%d" % self.server.counts.get(counted))

    def resumable(self, mode, *names):
        if mode not in ("plain", "norange", "10mbit", "cut", "cut-norange", "cut-newetag", "weak", "weak-nodate",
                        "cut-weak", "cut-weak-nodate"):
            return self.answer(404, b"no such mode\n")
        path = os.path.join(self.server.root, "/".join(names))
        if ".." in names or not os.path.isfile(path):
            return self.answer(404, b"not found\n")
        size = os.path.getsize(path)
        first = self.server.counts.get(self.path) == 1
        etag = '"%s-%s"' % (file_digest(path)[:16], "b" if mode == "cut-newetag" and not first else "a")
        weak = "weak" in mode
        if weak:
            etag = "W/" + etag
        modified = None if mode.endswith("nodate") else "Wed, 16 Dec 2026 10:00:00 GMT"
        start, end = 0, size
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if_range = self.headers.get("If-Range")
        # A weak ETag is never the same resource for a range.
        validators = [v for v in (None if weak else etag, modified) if v is not None]
        ranged = wanted and mode not in ("norange", "cut-norange") and (if_range is None or if_range in validators)
        if ranged:
            start = int(wanted.group(1))
            if wanted.group(2):
                end = min(end, int(wanted.group(2)) + 1)
            if start >= size or start >= end:
                return self.answer(416, b"", headers=[("Content-Range", "bytes */%d" % size)])
        # Only the part asked for is read: a release's archive is large, and a range small.
        with open(path, "rb") as f:
            f.seek(start)
            body = f.read(end - start)
        headers = [("ETag", etag), ("Accept-Ranges", "bytes")]
        if modified:
            headers.append(("Last-Modified", modified))
        if ranged:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size)))
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        cut = mode.startswith("cut") and first
        sent = body[:len(body) // 2] if cut else body
        if mode == "10mbit":
            self.send_paced(sent, 10_000_000 // 8)
        else:
            self.wfile.write(sent)
        self.wfile.flush()
        self.server.counts.add_bytes(self.path, len(sent))
        if cut:
            self.close_connection = True

    def send_paced(self, data, per_second):
        """Sends data in small pieces, each when a line of that many bytes a second would have
        carried the ones before."""
        began = time.monotonic()
        for at in range(0, len(data), 16384):
            ahead = began + at / per_second - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
            self.wfile.write(data[at:at + 16384])

    def sent(self, *path):
        query = urllib.parse.urlsplit(self.path).query
        counted = "/" + "/".join(path) + ("?" + query if query else "")
        self.answer(200, b"%d" % self.server.counts.get_bytes(counted))

    def headers_echo(self):
        lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
        self.answer(200, lines.encode("utf-8"))


DIGESTS = {}
DIGESTS_LOCK = threading.Lock()


def file_digest(path):
    """The SHA-256 of a file, hashed once for each version of it (by its size and time), as a
    web server's ETag costs it nothing per request."""
    stat = os.stat(path)
    key = (path, stat.st_size, stat.st_mtime_ns)
    with DIGESTS_LOCK:
        if key in DIGESTS:
            return DIGESTS[key]
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    with DIGESTS_LOCK:
        DIGESTS[key] = h.hexdigest()
    return DIGESTS[key]


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 60)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        b.close()


class RequestCounts:
    """How many requests each path, with its query, has had on all listeners together."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.bytes = {}

    def add(self, target):
        with self.lock:
            self.counts[target] = self.counts.get(target, 0) + 1

    def add_bytes(self, target, n):
        with self.lock:
            self.bytes[target] = self.bytes.get(target, 0) + n

    def get_bytes(self, target):
        with self.lock:
            return self.bytes.get(target, 0)

    def get(self, target):
        with self.lock:
            return self.counts.get(target, 0)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, shared, tls=None, proxy=False, credentials=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.tls, self.proxy, self.credentials = tls, proxy, credentials
        self.root, self.ports, self.record = shared["root"], shared["ports"], shared["record"]
        self.counts = shared["counts"]
        self.loopback_names = ("update.test", "localhost", "127.0.0.1")

    def handle_error(self, request, client_address):
        # Clients that refuse a certificate, give up or time out end connections mid-way.
        pass


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def silent_listener():
    """Accepts connections and never says anything on them."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def serve(folder):
    j = lambda name: os.path.join(folder, name)
    record_lock = threading.Lock()

    def record(line):
        with record_lock, open(j("proxy-record.txt"), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    shared = {"root": j("root"), "ports": {}, "record": record}
    shared["counts"] = RequestCounts()
    servers = {
        "https": Server(shared, tls=tls_context(j("server.pem"), j("server-key.pem"))),
        "http": Server(shared),
        "untrusted": Server(shared, tls=tls_context(j("untrusted.pem"), j("untrusted-key.pem"))),
        "proxy": Server(shared, proxy=True),
        "auth_proxy": Server(shared, proxy=True, credentials=PROXY_USER + ":" + PROXY_PASSWORD),
    }
    for name, server in servers.items():
        shared["ports"][name] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = dict(shared["ports"], silent=silent_listener())
    facts = ["pid=%d" % os.getpid()]
    facts += ["%s_port=%d" % (name, port) for name, port in ports.items()]
    facts += ["ca_file=" + j("ca.pem"), "ca_dir=" + j("ca-dir"), "bundle=" + j("trusted-bundle.pem"),
              "root=" + j("root"), "proxy_record=" + j("proxy-record.txt"), "proxy_user=" + PROXY_USER,
              "proxy_password=" + PROXY_PASSWORD]
    write(j("info.tmp"), "\n".join(facts) + "\n")
    os.replace(j("info.tmp"), j("info.txt"))
    signal.sigwait([signal.SIGTERM, signal.SIGINT])
    # Open connections and their threads end with the process.
    os._exit(0)


def read_info(folder):
    facts = {}
    with open(os.path.join(folder, "info.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            facts[key] = value
    return facts


def ours(pid, folder):
    """Whether the process is this folder's server, and not another that got its pid since."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return False
    return b"serve" in words and os.fsencode(folder) in words


def stop(folder):
    try:
        pid = int(read_info(folder)["pid"])
    except (OSError, KeyError, ValueError):
        return 0
    if not ours(pid, folder):
        os.remove(os.path.join(folder, "info.txt"))
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    # An ended server may stay a zombie, with no command line, when nobody reaps it.
    for _ in range(100):
        if not ours(pid, folder):
            break
        time.sleep(0.05)
    os.remove(os.path.join(folder, "info.txt"))
    return 0


def answers(facts):
    address = "http://127.0.0.1:%s/status/200" % facts["http_port"]
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        return opener.open(address, timeout=2).status == 200
    except OSError:
        return False


def start(folder):
    stop(folder)
    os.makedirs(os.path.join(folder, "root"), exist_ok=True)
    make_certificates(folder)
    write(os.path.join(folder, "proxy-record.txt"), "")
    log = open(os.path.join(folder, "server.log"), "w")
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", folder], stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log, start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if child.poll() is not None:
            sys.exit("test server ended at start, see " + os.path.join(folder, "server.log"))
        try:
            if answers(read_info(folder)):
                print("test server answers, facts in " + os.path.join(folder, "info.txt"))
                return 0
        except OSError:
            pass
        time.sleep(0.1)
    child.kill()
    sys.exit("test server did not answer within 30 s")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "serve":
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
        serve(folder)
        return 0
    return {"start": start, "stop": stop}[sys.argv[1]](folder)


if __name__ == "__main__":
    sys.exit(main())
