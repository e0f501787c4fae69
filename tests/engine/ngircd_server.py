#!/usr/bin/python3
"""Runs a private ngircd for one test on a free 127.0.0.1 port.

  ngircd_server.py start DIR OWNER_PID [OPTION...]
                                         start it; DIR/port names the port
  ngircd_server.py stop DIR              stop it and wait until it is gone

Options shape the server as a test needs it:
  no-motd              no message of the day (it then sends numeric 422)
  oper=NAME:PASSWORD   an IRC operator who may KILL
  moderated=CHANNEL    a channel that exists from the start, moderated (+m)
  throttled            its flood throttle on, as out of the box (off otherwise,
                       so that tests run at full speed)
  port=N               on this port (a server started again where it was)
                       instead of a free one

The server runs under a small keeper process that stops it when asked, and
also when the owning test process is gone (so a crashed test leaves no
server behind).
"""
import os
import signal
import socket
import subprocess
import sys
import time

NGIRCD = "/usr/sbin/ngircd"
START_TIMEOUT_S = 10
STOP_TIMEOUT_S = 10


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_config(run_dir, port, options):
    include_dir = os.path.join(run_dir, "conf.d")
    os.makedirs(include_dir, exist_ok=True)
    # Without a phrase ngircd reads its MotdFile; one that does not exist
    # leaves it without a message of the day.
    motd = ("MotdFile = " + os.path.join(run_dir, "no-such-motd") if "no-motd" in options
            else 'MotdPhrase = "Welcome to the vimo test server"')
    config = f"""[Global]
Name = irc.vimo.test
Info = vimo test server
Listen = 127.0.0.1
Ports = {port}
{motd}
PidFile = {run_dir}/ngircd.pid
ServerUID = {os.getuid()}
ServerGID = {os.getgid()}
[Limits]
{"" if "throttled" in options else "MaxPenaltyTime = 0"}
MaxConnectionsIP = 0
[Options]
DNS = no
Ident = no
PAM = no
ConnectIPv6 = no
RequireAuthPing = no
IncludeDir = {include_dir}
"""
    for option in options:
        name, _, value = option.partition("=")
        if name == "oper":
            user, _, password = value.partition(":")
            config += f"[Operator]\nName = {user}\nPassword = {password}\n"
        elif name == "moderated":
            config += f"[Channel]\nName = {value}\nModes = +m\n"
    path = os.path.join(run_dir, "ngircd.conf")
    with open(path, "w") as f:
        f.write(config)
    return path


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def keep(run_dir, owner_pid, port, options):
    """The keeper: runs ngircd until asked to stop or the owner is gone."""
    os.setsid()
    out = open(os.path.join(run_dir, "ngircd.out"), "w")
    server = subprocess.Popen([NGIRCD, "-n", "-f", write_config(run_dir, port, options)],
                              stdin=subprocess.DEVNULL, stdout=out, stderr=out)
    with open(os.path.join(run_dir, "server.pid"), "w") as f:
        f.write(str(server.pid))
    stop_file = os.path.join(run_dir, "stop")
    while server.poll() is None:
        if os.path.exists(stop_file) or not alive(owner_pid):
            server.terminate()
            try:
                server.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
            break
        time.sleep(0.1)
    with open(os.path.join(run_dir, "stopped"), "w") as f:
        f.write(str(server.returncode))


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start(run_dir, owner_pid, options):
    if not os.access(NGIRCD, os.X_OK):
        print(f"ngircd_server: {NGIRCD} is not installed; run scripts/install-deps",
              file=sys.stderr)
        return 1
    os.makedirs(run_dir, exist_ok=True)
    for name in ("port", "stop", "stopped", "server.pid"):
        if os.path.exists(os.path.join(run_dir, name)):
            os.remove(os.path.join(run_dir, name))
    asked = [int(o.partition("=")[2]) for o in options if o.startswith("port=")]
    port = asked[0] if asked else free_port()
    if os.fork() == 0:
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        try:
            keep(run_dir, owner_pid, port, options)
        finally:
            os._exit(0)
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(run_dir, "stopped")):
            break
        if accepting(port):
            with open(os.path.join(run_dir, "port"), "w") as f:
                f.write(str(port))
            return 0
        time.sleep(0.05)
    stop(run_dir)
    log = os.path.join(run_dir, "ngircd.out")
    text = open(log).read() if os.path.exists(log) else ""
    print(f"ngircd_server: ngircd did not start on port {port}:\n{text}", file=sys.stderr)
    return 1


def stop(run_dir):
    open(os.path.join(run_dir, "stop"), "w").close()
    deadline = time.monotonic() + STOP_TIMEOUT_S + 2
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(run_dir, "stopped")):
            return 0
        time.sleep(0.05)
    pid_file = os.path.join(run_dir, "server.pid")
    if os.path.exists(pid_file):
        pid = int(open(pid_file).read())
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
    print("ngircd_server: the server did not stop in time; killed", file=sys.stderr)
    return 1


def main(args):
    known = ("no-motd", "oper=", "moderated=", "throttled", "port=")
    if len(args) >= 3 and args[0] == "start" and all(a.startswith(known) for a in args[3:]):
        return start(args[1], int(args[2]), args[3:])
    if len(args) == 2 and args[0] == "stop":
        return stop(args[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
