#!/usr/bin/python3
"""The pyx_fleet module's own decisions: the command line it builds from a site's variables
(a list of arguments, nothing a variable holds becomes an option), and when a site counts as
changed and as failed.

    ModuleTest.py MODULE_PATH
"""

import importlib.util
import sys
import unittest

MODULE = None


def load(path):
    found = importlib.util.spec_from_file_location("pyx_fleet", path)
    m = importlib.util.module_from_spec(found)
    found.loader.exec_module(m)
    return m


def params(**given):
    p = dict(addresses=None, expect=None, fleet="pyx-fleet", updater=None, jobs=None, work=None,
             max_fail=None, canary=None, history=None, port=None, force=False,
             allow_downgrade=False)
    p.update(given)
    return p


class Command(unittest.TestCase):
    def test_variables_become_arguments_of_their_own(self):
        args = MODULE.command(params(addresses="192.168.0.10-40, @/etc/pyx/line3.txt\t10.0.0.1",
                                     expect="/etc/pyx/macs.txt", jobs=8, max_fail="10%",
                                     work="/var/lib/pyx; rm -rf /", allow_downgrade=True),
                              "/tmp/t.json", False)
        self.assertEqual(args, [
            "pyx-fleet", "update", "192.168.0.10-40", "@/etc/pyx/line3.txt", "10.0.0.1",
            "--json", "/tmp/t.json", "--expect", "/etc/pyx/macs.txt", "--jobs", "8",
            "--work", "/var/lib/pyx; rm -rf /", "--max-fail", "10%", "--allow-downgrade"])
        listed = MODULE.command(params(addresses=["10.0.0.1", " 10.0.0.2 ", ""]), "/t", True)
        self.assertEqual(listed, ["pyx-fleet", "update", "10.0.0.1", "10.0.0.2", "--json", "/t",
                                  "--dry-run"])

    def test_an_address_that_reads_as_an_option_is_refused(self):
        for addresses in ("10.0.0.1 --force", ["--updater=/tmp/evil"], "-h"):
            with self.assertRaises(ValueError):
                MODULE.command(params(addresses=addresses), "/t", False)


class Judge(unittest.TestCase):
    def test_update(self):
        ok = {"verdict": "OK", "attempts": 1}
        skipped = {"verdict": "skipped", "attempts": 0}
        cases = [
            # rows, exit code -> changed, failed
            ([ok, skipped], 0, True, False),
            ([skipped, skipped], 0, False, False),
            ([ok, {"verdict": "NG", "attempts": 2}], 1, True, True),
            ([skipped, {"verdict": "mac-mismatch", "attempts": 0}], 1, False, True),
            ([ok, {"verdict": "not-started", "attempts": 0}], 4, True, True),
            ([{"verdict": "not-found", "attempts": 0}], 2, False, True),
            ([{"verdict": "refused", "attempts": 1}], 1, True, True),
            ([], 2, False, True),  # pyx-fleet refused its arguments: no table
            ([ok], 3, True, True),  # the table could not be written whole
        ]
        for rows, rc, changed, failed in cases:
            _, c, f = MODULE.judge(rows, rc, False)
            self.assertEqual((c, f), (changed, failed), (rows, rc))

    def test_check_mode(self):
        cases = [
            ([{"action": "skip", "state": "current"}], 0, False, False),
            ([{"action": "normal", "state": "outdated"}], 0, True, False),
            ([{"action": "rewrite", "state": "no-application"}], 0, True, False),
            ([{"action": "skip", "state": "newer"}], 0, False, False),
            ([{"action": "refuse", "state": "mac-mismatch"}], 1, False, True),
            ([{"action": "skip", "state": "no-answer"}], 2, False, True),
        ]
        for rows, rc, changed, failed in cases:
            counts, c, f = MODULE.judge(rows, rc, True)
            self.assertEqual((c, f), (changed, failed), rows)
            self.assertEqual(counts, {rows[0]["action"]: 1})


if __name__ == "__main__":
    MODULE = load(sys.argv.pop(1))
    unittest.main()
