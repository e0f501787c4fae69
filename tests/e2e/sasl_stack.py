"""InspIRCd 3 linked to Anope 2.0 services on loopback, for the SASL tests:
a plain port, a TLS port (server certificate made for the run, client
certificates asked for) and a link port, each a free port of its own. The
services database starts empty; register_account() makes an account with
NickServ as a user would, add_certificate() adds a client certificate's
fingerprint to it (CERT ADD) for SASL EXTERNAL.

Both daemons run in the foreground as children of the test, as the user
"irc" when the test runs as root (InspIRCd will not run as root), and stop()
ends them by their process handles."""

import base64
import hashlib
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time

INSPIRCD = "/usr/sbin/inspircd"
ANOPE = "/usr/sbin/anope"
START_LIMIT = 30.0

INSPIRCD_CONF = """<server name="irc.vimo.test" description="vimo SASL test server" network="VimoTest" id="00A">
<admin name="test" nick="test" email="test@example.org">
<bind address="127.0.0.1" port="{plain}" type="clients">
<bind address="127.0.0.1" port="{tls}" type="clients" sslprofile="Clients">
<bind address="127.0.0.1" port="{link}" type="servers">
<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" hash="sha256" requestclientcert="yes"
            certfile="{run}/server.crt" keyfile="{run}/server.key">
<connect name="main" allow="*" resolvehostnames="no" localmax="1000" globalmax="1000"
         threshold="1000" timeout="30" pingfreq="120" recvq="8192" softsendq="8192" hardsendq="1048576">
<module name="cap">
<module name="ircv3">
<module name="ircv3_capnotify">
<module name="ircv3_servertime">
<module name="services_account">
<module name="hidechans">
<module name="sslinfo">
<module name="sasl">
<sasl target="services.vimo.test" requiressl="no">
<module name="spanningtree">
<link name="services.vimo.test" ipaddr="127.0.0.1" port="{link}" allowmask="127.0.0.0/8"
      sendpass="linkpass" recvpass="linkpass">
<uline server="services.vimo.test" silent="yes">
<files motd="{run}/motd.txt">
<dns server="127.0.0.1" timeout="1">
<pid file="{run}/inspircd.pid">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" flush="1"
     target="{run}/log/inspircd.log">
"""

# Anope needs InspIRCd's case mapping and its hidechans module, or it exits.
SERVICES_CONF = """uplink {{ host = "127.0.0.1"; ipv6 = no; ssl = no; port = {link}; password = "linkpass"; }}
serverinfo
{{
	name = "services.vimo.test"
	description = "vimo test services"
	id = "00B"
	pid = "{run}/anope.pid"
	motd = "{run}/motd.txt"
}}
module {{ name = "inspircd3"; use_server_side_mlock = yes; use_server_side_topiclock = yes; }}
networkinfo {{ networkname = "VimoTest"; nicklen = 30; userlen = 10; hostlen = 64; chanlen = 32; }}
options
{{
	casemap = "rfc1459"
	readtimeout = 5s
	warningtimeout = 4h
	timeoutcheck = 1s
	retrywait = 2s
	updatetimeout = 5m
	expiretimeout = 30m
	badpasslimit = 0
}}
mail {{ usemail = no; }}
log {{ target = "services.log"; admin = "*"; commands = "*"; servers = "*"; other = "*"; }}
module {{ name = "db_flatfile"; database = "anope.db"; }}
module {{ name = "enc_sha256"; }}
service {{ nick = "NickServ"; user = "services"; host = "services.vimo.test"; gecos = "Nickname Registration Service"; }}
module {{ name = "nickserv"; client = "NickServ"; forceemail = no; defaults = "hide_email hide_mask"; regdelay = 0s; }}
command {{ service = "NickServ"; name = "REGISTER"; command = "nickserv/register"; }}
module {{ name = "ns_register"; registration = "none"; }}
module {{ name = "ns_identify"; }}
command {{ service = "NickServ"; name = "IDENTIFY"; command = "nickserv/identify"; }}
module {{ name = "ns_cert"; max = 5; }}
command {{ service = "NickServ"; name = "CERT"; command = "nickserv/cert"; }}
module {{ name = "m_sasl"; }}
"""


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def available():
    return os.access(INSPIRCD, os.X_OK) and os.access(ANOPE, os.X_OK)


class RawClient:
    """A plain or TLS socket that speaks IRC line by line and answers PING."""

    def __init__(self, port, cafile=None, certfile=None):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        if cafile:
            context = ssl.create_default_context(cafile=cafile)
            if certfile:
                context.load_cert_chain(certfile)
            sock = context.wrap_socket(sock, server_hostname="127.0.0.1")
        self.sock, self.buffer, self.lines = sock, b"", []

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def expect(self, *words, timeout=10.0):
        """The first line from now on holding every one of `words`."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\r\n" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\r\n", 1)
                line = raw.decode("utf-8", "replace")
                self.lines.append(line)
                if line.startswith("PING "):
                    self.send("PONG " + line[5:])
                elif all(word in line for word in words):
                    return line
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no line with %r; got:\n%s" % (words, "\n".join(self.lines)))
            self.sock.settimeout(left)
            data = self.sock.recv(4096)
            if not data:
                raise AssertionError("closed before a line with %r" % (words,))
            self.buffer += data

    def register(self, nick):
        self.send("NICK %s" % nick)
        self.send("USER %s 0 * :raw test user" % nick)
        self.expect(" 001 ")

    def login_plain(self, nick, account, password):
        """SASL PLAIN through to the welcome."""
        self.send("CAP LS 302")
        self.send("NICK %s" % nick)
        self.send("USER %s 0 * :raw test user" % nick)
        self.expect(" CAP ", " LS ")
        self.send("CAP REQ :sasl")
        self.expect(" ACK ")
        self.send("AUTHENTICATE PLAIN")
        self.expect("AUTHENTICATE")
        answer = "%s\0%s\0%s" % (account, account, password)
        self.send("AUTHENTICATE " + base64.b64encode(answer.encode()).decode())
        self.expect(" 903 ")
        self.send("CAP END")
        self.expect(" 001 ")

    def close(self):
        try:
            self.send("QUIT")
        except OSError:
            pass
        self.sock.close()


class SaslStack:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vimo-sasl-")
        self.run = self.dir.name
        self.plain, self.tls, self.link = free_port(), free_port(), free_port()
        self.processes = []
        self.server_cert = os.path.join(self.run, "server.crt")
        self.client_pem = os.path.join(self.run, "client.pem")

    # -- starting and stopping --------------------------------------------------
    def start(self):
        try:
            self.write_files()
            self.start_inspircd()
            self.start_anope()
            self.wait_for_sasl()
        except BaseException:
            self.stop()
            raise

    def write_files(self):
        os.mkdir(os.path.join(self.run, "log"))
        os.mkdir(os.path.join(self.run, "db"))
        values = dict(run=self.run, plain=self.plain, tls=self.tls, link=self.link)
        for name, text in (("inspircd.conf", INSPIRCD_CONF), ("services.conf", SERVICES_CONF)):
            with open(os.path.join(self.run, name), "w") as file:
                file.write(text.format(**values))
        open(os.path.join(self.run, "motd.txt"), "w").close()
        self.make_certificate("server", "/CN=localhost",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1")
        self.make_certificate("client", "/CN=vimo-client", None)
        with open(self.client_pem, "wb") as out:
            for part in ("client.crt", "client.key"):
                with open(os.path.join(self.run, part), "rb") as file:
                    out.write(file.read())
        if os.getuid() == 0:
            shutil.chown(self.run, "irc", "irc")
            for root, dirs, files in os.walk(self.run):
                for name in dirs + files:
                    shutil.chown(os.path.join(root, name), "irc", "irc")

    def make_certificate(self, name, subject, extension):
        command = ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", subject, "-keyout", os.path.join(self.run, name + ".key"),
                   "-out", os.path.join(self.run, name + ".crt")]
        if extension:
            command += ["-addext", extension]
        subprocess.run(command, check=True, capture_output=True)

    def spawn(self, command, output):
        if os.getuid() == 0:
            command = ["setpriv", "--reuid=irc", "--regid=irc", "--clear-groups"] + command
        log = open(os.path.join(self.run, "log", output), "w")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        self.processes.append(process)
        return process

    # Anope's first link attempt must find InspIRCd listening, or it waits
    # for its retry.
    def start_inspircd(self):
        process = self.spawn([INSPIRCD, "--nofork", "--config",
                              os.path.join(self.run, "inspircd.conf")], "inspircd.out")
        log = os.path.join(self.run, "log", "inspircd.log")
        self.wait(lambda: os.path.exists(log) and "Startup complete" in open(log).read(),
                  process, "InspIRCd to start")

    def start_anope(self):
        self.spawn([ANOPE, "--nofork", "--confdir=" + self.run,
                    "--dbdir=" + os.path.join(self.run, "db"),
                    "--logdir=" + os.path.join(self.run, "log"), "--modulesdir=/usr/lib/anope",
                    "--localedir=/usr/share/anope/locale"], "anope.out")

    # InspIRCd offers sasl only while the services are linked.
    def wait_for_sasl(self):
        def offered():
            try:
                client = RawClient(self.plain)
                client.send("CAP LS 302")
                line = client.expect(" LS ", timeout=2)
                client.close()
                return "sasl=" in line
            except (OSError, AssertionError):
                return False
        self.wait(offered, self.processes[-1], "the services to offer SASL")

    def wait(self, ready, process, what):
        deadline = time.monotonic() + START_LIMIT
        while not ready():
            if process.poll() is not None:
                raise RuntimeError("%s: it exited; see %s" % (what, self.logs()))
            if time.monotonic() > deadline:
                raise RuntimeError("waited %ds for %s; %s" % (START_LIMIT, what, self.logs()))
            time.sleep(0.1)

    def logs(self):
        text = []
        for name in sorted(os.listdir(os.path.join(self.run, "log"))):
            with open(os.path.join(self.run, "log", name), errors="replace") as file:
                text.append("== %s\n%s" % (name, file.read()[-2000:]))
        return "\n".join(text)

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        self.dir.cleanup()

    # -- accounts -------------------------------------------------------------------
    def register_account(self, account, password):
        client = RawClient(self.plain)
        client.register(account)
        client.send("PRIVMSG NickServ :REGISTER %s vimo@example.org" % password)
        reply = client.expect("NickServ", "NOTICE", "registered")
        client.close()
        assert " registered." in reply, reply

    def add_certificate(self, account, password):
        """The client certificate's fingerprint added to the account, over
        TLS with that certificate while logged in."""
        client = RawClient(self.tls, cafile=self.server_cert, certfile=self.client_pem)
        client.login_plain("certadder", account, password)
        client.send("PRIVMSG NickServ :CERT ADD")
        with open(os.path.join(self.run, "client.crt")) as file:
            der = ssl.PEM_cert_to_DER_cert(file.read())
        reply = client.expect("NickServ", "NOTICE", hashlib.sha256(der).hexdigest())
        client.close()
        assert "added" in reply, reply
