#!/usr/bin/env python3
"""The Ansible rollout against one site: three site PCs (network namespaces with their own sshd
and line-timed simulated R/Ws, as tests/ansible/RolloutTest.py makes them), and in one run the
time of one site's `pyx-fleet update` of N R/Ws and of the playbook updating all three sites of
N R/Ws each in one batch (no canary site). The sites run side by side, so the playbook should end
within 1.3 times the one site's update. Runs as root.

    bench/ansible-rollout-bench.py BUILD_DIR [--devices N]      (default 30)
"""

import importlib.util
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BOUND = 1.3


def rollout_module():
    path = os.path.join(HERE, "..", "tests", "ansible", "RolloutTest.py")
    found = importlib.util.spec_from_file_location("rollout", path)
    m = importlib.util.module_from_spec(found)
    found.loader.exec_module(m)
    return m


def main():
    args = sys.argv[1:]
    if not args or os.geteuid() != 0:
        print(__doc__)
        return 2
    build = os.path.abspath(args[0])
    devices = int(args[args.index("--devices") + 1]) if "--devices" in args else 30
    r = rollout_module()
    rws = ["127.0.0.%d" % (2 + i) for i in range(devices)]
    w = r.World(os.path.join(HERE, "..", "ansible", "update.yml"), build, rws=rws, fast=False)
    try:
        # One site's pyx-fleet update, run on the site PC (its namespace) directly.
        w.start_rws()
        json_path = os.path.join(w.dir, "one-site.json")
        start = time.monotonic()
        p = subprocess.run([w.fleet, "update", "%s-%d" % (rws[0], 1 + devices), "--json",
                            json_path, "--work", os.path.join(w.dir, "work", "one-site")],
                           capture_output=True, text=True, preexec_fn=r.entering(w.ns["site-a"]))
        one = time.monotonic() - start
        rows = json.load(open(json_path))
        one_ok = sum(row["verdict"] == "OK" for row in rows)

        # The playbook over the three sites, fresh R/Ws, one batch.
        w.start_rws()
        start = time.monotonic()
        pb, reports = w.playbook_run("bench", w.inventory("bench"),
                                     ["-e", "pyx_canary_sites=0"])
        many = time.monotonic() - start
        summary = json.load(open(os.path.join(reports, "summary.json")))
        many_ok = sum(row["verdict"] == "OK" for row in summary)
        slowest = max(row["seconds"] for row in summary)
        print("one site, pyx-fleet update of %d R/Ws: %.1f s, %d OK (exit code %d)"
              % (devices, one, one_ok, p.returncode))
        print("playbook, 3 sites x %d R/Ws in one batch: %.1f s, %d of %d OK (exit code %d); "
              "its slowest R/W %.1f s" % (devices, many, many_ok, 3 * devices, pb.returncode,
                                          slowest))
        ratio = many / one
        print("ratio %.2f (bound %.1f): %s" % (ratio, BOUND, "met" if ratio <= BOUND else
                                              "NOT met"))
        return 0 if ratio <= BOUND and one_ok == devices and many_ok == 3 * devices else 1
    finally:
        w.close()


if __name__ == "__main__":
    sys.exit(main())
