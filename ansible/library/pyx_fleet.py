#!/usr/bin/python3
# pyx_fleet: runs pyx-fleet on a site PC and returns its table of R/Ws.
#
# Beside the playbook in library/, so a playbook of this folder finds it without a collection.
# The module builds pyx-fleet's command line as a list of arguments (no shell): nothing in the
# inventory's variables can become a command or an option of its own.

DOCUMENTATION = r"""
module: pyx_fleet
short_description: Update the PYX R/Ws of a site with pyx-fleet
description:
  - Runs C(pyx-fleet update) on the site PC for the R/Ws at I(addresses) and returns the table
    pyx-fleet writes with C(--json), one row an R/W.
  - In check mode it runs C(pyx-fleet update --dry-run), which writes nothing, and returns the plan.
  - C(changed) is true when an R/W was written (a run was started for it; in check mode, when one
    would be); C(failed) when any R/W ended NG, not-found, mac-mismatch, refused or not started, or
    pyx-fleet itself failed (in check mode, when any would be refused or does not answer).
options:
  addresses:
    description: Addresses in pyx-fleet's syntax (192.168.0.10, 192.168.0.10-40, 192.168.0.0/24,
      @FILE), as a list or one text separated by blanks or commas.
    required: true
    type: raw
  expect: {description: The site's inventory of MAC addresses (pyx-fleet --expect)., type: path}
  fleet: {description: Path of pyx-fleet., type: str, default: pyx-fleet}
  updater: {description: The PYXFWUpdateLAN pyx-fleet runs (--updater)., type: path}
  jobs: {description: Parallel updates (--jobs)., type: int}
  work: {description: Folder of the runs' logs (--work)., type: path}
  max_fail: {description: "Runs not OK that stop the site's update: N or P% (--max-fail).", type: str}
  canary: {description: R/Ws of the site updated first (--canary)., type: int}
  history: {description: File the site keeps every update in (--history)., type: path}
  port: {description: The R/Ws' TCP port (--port)., type: int}
  force: {description: Also update the R/Ws that are current (--force)., type: bool, default: false}
  allow_downgrade: {description: Also write R/Ws that are newer (--allow-downgrade)., type: bool, default: false}
"""

RETURN = r"""
table: {description: pyx-fleet's JSON table (in check mode the plan), type: list}
rc: {description: pyx-fleet's exit code, type: int}
counts: {description: R/Ws by verdict (in check mode by action), type: dict}
site_failed: {description: whether the task failed, also where the play chose failed_when, type: bool}
"""

import json
import os
import re
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule

# Verdicts of a site that needs a person; "skipped" and "OK" do not.
FAILED_VERDICTS = {"NG", "not-found", "mac-mismatch", "refused", "not-started"}


def address_items(value):
    items = value if isinstance(value, list) else re.split(r"[\s,]+", str(value))
    items = [str(i).strip() for i in items if str(i).strip()]
    for item in items:
        # An item that reads as an option would change what pyx-fleet does.
        if item.startswith("-"):
            raise ValueError("not an address: %s" % item)
    return items


def command(params, json_path, check):
    args = [params["fleet"], "update"] + address_items(params["addresses"])
    args += ["--json", json_path]
    for name, option in (("expect", "--expect"), ("updater", "--updater"), ("jobs", "--jobs"),
                         ("work", "--work"), ("max_fail", "--max-fail"), ("canary", "--canary"),
                         ("history", "--history"), ("port", "--port")):
        value = params.get(name)
        if value is not None and str(value) != "":
            args += [option, str(value)]
    if params.get("force"):
        args.append("--force")
    if params.get("allow_downgrade"):
        args.append("--allow-downgrade")
    if check:
        args.append("--dry-run")
    return args


def judge(table, rc, check):
    counts = {}
    key = "action" if check else "verdict"
    for row in table:
        counts[row.get(key)] = counts.get(row.get(key), 0) + 1
    if check:
        changed = any(r.get("action") in ("normal", "rewrite") for r in table)
        failed = rc != 0 or any(r.get("action") == "refuse" or r.get("state") == "no-answer"
                                for r in table)
    else:
        changed = any(int(r.get("attempts") or 0) > 0 for r in table)
        failed = rc != 0 or any(r.get("verdict") in FAILED_VERDICTS for r in table)
    return counts, changed, failed


def main():
    module = AnsibleModule(
        argument_spec=dict(
            addresses=dict(type="raw", required=True),
            expect=dict(type="path"),
            fleet=dict(type="str", default="pyx-fleet"),
            updater=dict(type="path"),
            jobs=dict(type="int"),
            work=dict(type="path"),
            max_fail=dict(type="str"),
            canary=dict(type="int"),
            history=dict(type="path"),
            port=dict(type="int"),
            force=dict(type="bool", default=False),
            allow_downgrade=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    folder = tempfile.mkdtemp(prefix="pyx-fleet-")
    try:
        json_path = os.path.join(folder, "table.json")
        try:
            args = command(module.params, json_path, module.check_mode)
        except ValueError as e:
            module.fail_json(msg=str(e))
        rc, out, err = module.run_command(args)
        table = []
        if os.path.exists(json_path):
            with open(json_path, encoding="utf-8") as f:
                table = json.load(f)
        counts, changed, failed = judge(table, rc, module.check_mode)
        result = dict(changed=changed, table=table, rc=rc, counts=counts, cmd=args,
                      stdout=out, stderr=err, site_failed=failed)
        if failed:
            module.fail_json(msg="pyx-fleet exit code %d: %s" % (
                rc, ", ".join("%s %d" % (k, v) for k, v in sorted(counts.items())) or
                err.strip()), **result)
        module.exit_json(**result)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
