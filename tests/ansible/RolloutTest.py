#!/usr/bin/env python3
"""The Ansible rollout end to end: three site PCs, each a network namespace of its own with its
own sshd and its own simulated R/Ws on its own loopback, reached by ansible-playbook over real
SSH (a ProxyCommand that enters the site's namespace and connects to its sshd there, so no
address outside loopback is used anywhere).

    RolloutTest.py PLAYBOOK BUILD_DIR

Cases, each with sites of fresh R/Ws: check mode writes nothing and reports the plan; every site
updated and the summary right; a site whose R/Ws fail stops the next batch; a site whose MAC
file names another device refuses it. Runs as root (the namespaces); exit 77 otherwise.
"""

import csv
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SITES = ["site-a", "site-b", "site-c"]
RWS = ["127.0.0.2", "127.0.0.3"]
OLD_ROM, NEW_ROM = "V2.31R097", "V2.40R101"


def relay(port):
    """ProxyCommand: standard input and output to 127.0.0.1:port of this namespace."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.settimeout(None)

    def up():
        while True:
            data = os.read(0, 65536)
            if not data:
                s.shutdown(socket.SHUT_WR)
                return
            s.sendall(data)

    threading.Thread(target=up, daemon=True).start()
    while True:
        data = s.recv(65536)
        if not data:
            return
        os.write(1, data)


def entering(ns):
    """For Popen: the child enters the named network namespace before it runs its program (so
    its own process is the one started, and ends when it is ended)."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)

    def enter():
        fd = os.open("/run/netns/" + ns, os.O_RDONLY)
        if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
            raise OSError(ctypes.get_errno(), "setns " + ns)
        os.close(fd)

    return enter


def mac_of(address):
    o = [int(x) for x in address.split(".")]
    return "00-20-4A-%02X-%02X-%02X" % (o[1], o[2], o[3])


class World:
    """The namespaces, their sshds and simulated R/Ws; everything removed at close()."""

    def __init__(self, playbook, build, rws=RWS, fast=True):
        self.rws = rws
        self.fast = fast  # the simulators without line timing
        self.playbook = playbook
        self.build = build
        self.fleet = os.path.join(build, "updater", "pyx-fleet")
        self.sim = os.path.join(build, "sim", "pyx-rw-sim")
        self.dir = tempfile.mkdtemp(prefix="pyx-rollout-")
        self.tag = "pyx32-%d" % os.getpid()  # names of this run only
        self.ns = {site: "%s-%s" % (self.tag, site[-1]) for site in SITES}
        self.sshd = {}
        self.sims = {}
        self.failures = []
        self.keys()
        for site in SITES:
            self.start_site(site)

    def run(self, args, **kw):
        return subprocess.run(args, check=True, capture_output=True, text=True, **kw)

    def keys(self):
        self.host_key = os.path.join(self.dir, "host_key")
        self.client_key = os.path.join(self.dir, "client_key")
        for key in (self.host_key, self.client_key):
            self.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key])
        shutil.copy(self.client_key + ".pub", os.path.join(self.dir, "authorized_keys"))
        host_pub = open(self.host_key + ".pub").read().split()
        with open(os.path.join(self.dir, "known_hosts"), "w") as f:
            for site in SITES:
                f.write("%s %s %s\n" % (site, host_pub[0], host_pub[1]))

    def start_site(self, site):
        ns = self.ns[site]
        self.run(["ip", "netns", "add", ns])
        self.run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"])
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("ListenAddress 127.0.0.1\nPort 22\nHostKey %s\nAuthorizedKeysFile %s\n"
                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                    "PidFile none\nSubsystem sftp internal-sftp\n"
                    % (self.host_key, os.path.join(self.dir, "authorized_keys")))
        os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder
        log = open(os.path.join(self.dir, site + "-sshd.log"), "w")
        self.sshd[site] = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                           stdout=log, stderr=subprocess.STDOUT,
                                           preexec_fn=entering(ns))
        self.wait_port(ns, 22)

    def wait_port(self, ns, port):
        probe = "import socket; socket.create_connection(('127.0.0.1', %d), 1)" % port
        for _ in range(100):
            if subprocess.run(["ip", "netns", "exec", ns, sys.executable, "-c", probe],
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("sshd of %s does not listen" % ns)

    def state(self, site, address):
        return os.path.join(self.dir, "rw", site, address)

    def start_rws(self, faults=None):
        """Fresh R/Ws on every site (a site of `faults` with that fault on each R/W)."""
        self.stop_rws()
        shutil.rmtree(os.path.join(self.dir, "rw"), ignore_errors=True)
        for site in SITES:
            for address in self.rws:
                args = [self.sim, "--state", self.state(site, address), "--addr", address]
                if self.fast:
                    args.append("--fast")
                if faults and site in faults:
                    args += ["--fault", faults[site]]
                log = os.path.join(self.dir, "%s-%s.log" % (site, address))
                with open(log, "w") as out:
                    p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                         preexec_fn=entering(self.ns[site]))
                self.sims[(site, address)] = p
                # Its start line comes once it listens.
                for _ in range(300):
                    if "R/W at" in open(log).read() or p.poll() is not None:
                        break
                    time.sleep(0.1)
                if "R/W at" not in open(log).read():
                    raise RuntimeError("pyx-rw-sim did not start: " + open(log).read())

    def stop_rws(self):
        for p in self.sims.values():
            p.terminate()
        for p in self.sims.values():
            p.wait(30)
        self.sims.clear()

    def rom(self, site, address):
        out = self.run([self.sim, "--state", self.state(site, address), "--inspect"]).stdout
        return dict(l.split(": ", 1) for l in out.splitlines() if ": " in l)["rom_version"]

    def inventory(self, name, extra_vars=None, host_vars=None):
        path = os.path.join(self.dir, name + ".ini")
        proxy = "%s %s --relay 22" % (sys.executable, os.path.abspath(__file__))
        with open(path, "w") as f:
            f.write("[pyx_sites]\n")
            for site in SITES:
                hv = {
                    "pyx_rw_addresses": ",".join(self.rws),
                    "pyx_fleet": self.fleet,
                    "pyx_work": os.path.join(self.dir, "work", name, site),
                    # The host's name only: the ProxyCommand reaches it (and each host's
                    # connection is its own, also when ssh shares connections).
                    "ansible_host": site,
                    "ansible_ssh_common_args":
                        "'-o ProxyCommand=\"ip netns exec %s %s\"'" % (self.ns[site], proxy),
                }
                hv.update((host_vars or {}).get(site, {}))
                f.write(site + " " + " ".join("%s=%s" % kv for kv in hv.items()) + "\n")
            f.write("[pyx_sites:vars]\nansible_user=root\n"
                    "ansible_python_interpreter=/usr/bin/python3\n"
                    "ansible_ssh_private_key_file=%s\n" % self.client_key)
        return path

    def playbook_run(self, name, inventory, extra=(), check=False):
        reports = os.path.join(self.dir, "reports", name)
        env = dict(os.environ)
        env.update({
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_HOST_KEY_CHECKING": "True",
            "ANSIBLE_SSH_ARGS": "-o UserKnownHostsFile=%s -o StrictHostKeyChecking=yes "
                                "-o ControlMaster=auto -o ControlPersist=60s"
                                % os.path.join(self.dir, "known_hosts"),
            "ANSIBLE_SSH_CONTROL_PATH_DIR": os.path.join(self.dir, "cp"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(self.dir, "ansible-local"),
            "ANSIBLE_REMOTE_TMP": os.path.join(self.dir, "ansible-remote"),
            "ANSIBLE_RETRY_FILES_ENABLED": "False",
            "ANSIBLE_PYTHON_INTERPRETER": "/usr/bin/python3",
        })
        args = ["ansible-playbook", "-i", inventory, self.playbook,
                "-e", "pyx_report_dir=" + reports] + list(extra)
        if check:
            args.append("--check")
        p = subprocess.run(args, capture_output=True, text=True, env=env, timeout=900)
        with open(os.path.join(self.dir, name + ".out"), "w") as f:
            f.write(p.stdout + p.stderr)
        return p, reports

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append("%s%s" % (what, (": " + detail) if detail else ""))
            print("FAILED: " + self.failures[-1], flush=True)

    def close(self):
        self.stop_rws()
        # The connections ssh kept open for the playbooks' next tasks.
        cp = os.path.join(self.dir, "cp")
        for name in os.listdir(cp) if os.path.isdir(cp) else []:
            subprocess.run(["ssh", "-o", "ControlPath=" + os.path.join(cp, name), "-O", "exit",
                            "pyx-site"], capture_output=True, timeout=30)
        for p in self.sshd.values():
            p.terminate()
            p.wait(30)
        for ns in self.ns.values():
            subprocess.run(["ip", "netns", "delete", ns], capture_output=True)
        if not self.failures:
            shutil.rmtree(self.dir, ignore_errors=True)


def table(reports, site):
    path = os.path.join(reports, site + ".json")
    if not os.path.exists(path):
        return None
    return {row["address"]: row for row in json.load(open(path))}


def case_check_mode(w):
    w.start_rws()
    p, reports = w.playbook_run("check", w.inventory("check"), check=True)
    w.check("check mode ends well", p.returncode == 0, p.stdout[-3000:])
    for site in SITES:
        t = table(reports, site) or {}
        w.check("check mode: %s reported" % site, sorted(t) == RWS, str(t))
        for address in RWS:
            row = t.get(address, {})
            w.check("check mode: plan of %s %s" % (site, address),
                    row.get("action") == "normal" and row.get("state") == "outdated", str(row))
            w.check("check mode: %s %s not written" % (site, address),
                    w.rom(site, address) == OLD_ROM)
    summary = json.load(open(os.path.join(reports, "summary.json")))
    w.check("check mode: the summary has every R/W", len(summary) == 6, str(summary))


def case_all_sites(w):
    w.start_rws()
    # The canary site first, then the other two in one batch.
    p, reports = w.playbook_run("all", w.inventory("all"), ["-e", "pyx_batch=2"])
    w.check("all sites: the playbook ends well", p.returncode == 0, p.stdout[-3000:])
    for site in SITES:
        t = table(reports, site) or {}
        for address in RWS:
            w.check("all sites: %s %s OK" % (site, address),
                    t.get(address, {}).get("verdict") == "OK", str(t.get(address)))
            w.check("all sites: %s %s holds the new firmware" % (site, address),
                    w.rom(site, address) == NEW_ROM)
    summary = json.load(open(os.path.join(reports, "summary.json")))
    rows = {(r["site"], r["address"]): r for r in summary}
    w.check("all sites: the summary has every R/W of every site",
            sorted(rows) == sorted((s, a) for s in SITES for a in RWS), str(sorted(rows)))
    w.check("all sites: each summary row is its site's",
            all(rows[(s, a)] == dict(table(reports, s)[a], site=s) for s, a in rows))
    with open(os.path.join(reports, "summary.csv"), newline="") as f:
        lines = list(csv.DictReader(f))
    w.check("all sites: the CSV has the same rows",
            sorted((l["site"], l["address"], l["verdict"], l["mac"]) for l in lines) ==
            sorted((s, a, "OK", mac_of(a)) for s in SITES for a in RWS), str(lines))


def case_failing_site_stops_the_rollout(w):
    # No canary site; batches of two: site-b's R/Ws fail (a fault that ends NG), so one site of
    # the first batch failed, more than pyx_max_fail_percentage (0) allows, and site-c, the next
    # batch, is never started (a batch whose sites all fail would stop without it).
    w.start_rws(faults={"site-b": "corrupt:crc"})
    p, reports = w.playbook_run("stop", w.inventory("stop"),
                                ["-e", "pyx_canary_sites=0", "-e", "pyx_batch=2"])
    w.check("failing site: the playbook fails", p.returncode != 0, p.stdout[-3000:])
    a, b, c = (table(reports, s) for s in SITES)
    w.check("failing site: site-a updated",
            a is not None and all(a[x]["verdict"] == "OK" for x in RWS), str(a))
    w.check("failing site: site-b NG", b is not None and all(b[x]["verdict"] == "NG" for x in RWS),
            str(b))
    w.check("failing site: site-c never started", c is None, str(c))
    for address in RWS:
        w.check("failing site: site-c %s untouched" % address, w.rom("site-c", address) == OLD_ROM)
    summary = json.load(open(os.path.join(reports, "summary.json")))
    w.check("failing site: the summary has the two sites that ran",
            sorted({r["site"] for r in summary}) == ["site-a", "site-b"], str(summary))


def case_wrong_mac_is_refused(w):
    w.start_rws()
    expect = os.path.join(w.dir, "site-c-macs.txt")
    with open(expect, "w") as f:
        f.write("# site-c's R/Ws\n%s %s\n%s 00-20-4A-FF-FF-FF\n" % (RWS[0], mac_of(RWS[0]), RWS[1]))
    inventory = w.inventory("mac", host_vars={"site-c": {"pyx_expect": expect}})
    p, reports = w.playbook_run("mac", inventory, ["--limit", "site-c"])
    w.check("wrong MAC: the site fails", p.returncode != 0, p.stdout[-3000:])
    t = table(reports, "site-c") or {}
    w.check("wrong MAC: the listed R/W updated", t.get(RWS[0], {}).get("verdict") == "OK", str(t))
    refused = t.get(RWS[1], {})
    w.check("wrong MAC: the other device refused",
            refused.get("verdict") == "mac-mismatch" and refused.get("attempts") == 0 and
            "00-20-4A-FF-FF-FF" in (refused.get("reason") or ""), str(refused))
    w.check("wrong MAC: the other device untouched", w.rom("site-c", RWS[1]) == OLD_ROM)
    w.check("wrong MAC: other sites not reached",
            table(reports, "site-a") is None and table(reports, "site-b") is None)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--relay":
        relay(int(sys.argv[2]))
        return 0
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if os.geteuid() != 0:
        print("needs root (network namespaces)")
        return 77
    w = World(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    try:
        for case in (case_check_mode, case_all_sites, case_failing_site_stops_the_rollout,
                     case_wrong_mac_is_refused):
            print("--", case.__name__, flush=True)
            before = len(w.failures)
            case(w)
            print("   %s" % ("ok" if len(w.failures) == before else "FAILED"), flush=True)
    finally:
        w.close()
    if w.failures:
        print("%d failed; the runs' output is kept in %s" % (len(w.failures), w.dir))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
