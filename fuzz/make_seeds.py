#!/usr/bin/python3
"""Writes the seed inputs of the structured fuzz targets into corpus/.

Those targets read their input through FuzzedDataProvider: byte strings from the front, numbers
and choices from the back (the last byte first). Seed builds both ends and joins them.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # in the order the target takes them

    def bytes(self, b):
        self.front += bytes(b)
        return self

    def number(self, value, lo, hi):
        """A ConsumeIntegralInRange(lo, hi) that gives value."""
        span = hi - lo
        v = value - lo
        width = 0
        while (span >> (8 * width)) > 0 and width < 8:
            width += 1
        for i in reversed(range(width)):
            self.back.append((v >> (8 * i)) & 0xFF)
        return self

    def flag(self, value):
        self.back.append(1 if value else 0)
        return self

    def pick(self, index, count):
        return self.number(index, 0, count - 1)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def rw_sum(b):
    return sum(b) & 0xFF


def boot_sum(b):
    return (0x100 - sum(b)) & 0xFF


def command_frame(code, data):
    f = bytes([0x02, 0x00, code, len(data)]) + bytes(data) + bytes([0x03])
    return f + bytes([rw_sum(f), 0x0D])


# --- R/W frames: raw chunks, resets, well-formed frames ---
ack = command_frame(ord("0"), b"")
version = command_frame(ord("0"), b"\x90\x00V2.40C101")
s = Seed()
s.number(0, 0, 3).number(len(ack), 1, 300).bytes(ack)
s.number(1, 0, 3)
s.number(0, 0, 3).number(len(version), 1, 300).bytes(version)
write("rwframes", "ack_then_version", s.data())
s = Seed()
junk = b"\x55\x02\x00\x31\x00\x03\x34\x0d\xbb\x44\x10\x00"
s.number(0, 0, 3).number(len(junk), 1, 300).bytes(junk)
s.number(2, 0, 3).number(ord("0"), 0, 255).number(3, 0, 255).bytes(b"abc")
s.number(3, 0, 3).number(0x30, 0, 255).flag(True).number(16, 0, 1100).bytes(range(16))
write("rwframes", "junk_then_frames", s.data())

# --- boot-mode replies: reader, debug, last piece late, then pieces (delay, length, bytes) ---
def boot(reader, pieces, debug=False, late=False):
    s = Seed().number(reader, 0, 4).flag(debug).flag(late)
    for delay, b in pieces:
        s.number(delay, 0, 200).number(len(b), 1, 20000).bytes(b)
    return s.data()

devices = bytes([0x30, 0x05, 0x01, 0x04]) + b"R5F5"
devices += bytes([boot_sum(devices)])
write("bootreplies", "ack", boot(0, [(5, b"\x06")]))
write("bootreplies", "refusal", boot(0, [(5, b"\xC8\x30")]))
write("bootreplies", "inquiry_in_two_pieces", boot(1, [(5, devices[:3]), (120, devices[3:])], True))
mem = bytes([0x52, 0, 0, 1, 0]) + bytes(range(256))
mem += bytes([boot_sum(mem)])
write("bootreplies", "memory_read", boot(2, [(5, mem[:100]), (50, mem[100:])]))
write("bootreplies", "memory_read_late", boot(2, [(5, mem[:100]), (50, mem[100:])], late=True))
write("bootreplies", "prog_state", boot(3, [(1, b"\x16")]))
write("bootreplies", "lock_bit", boot(4, [(1, b"\xF1\x51")]))

# --- XPort datagrams: direct datagrams, then the two answers of a speed change ---
def record(code, n):
    d = bytearray(n)
    d[3] = code
    if n >= 30:
        d[6], d[7], d[8], d[9] = 0x10, 6, ord("X"), ord("5")
        d[24:30] = bytes([0x00, 0x20, 0x4A, 0x12, 0x34, 0x56])
    return bytes(d)

s = Seed().number(2, 0, 4)
s.flag(True).number(30718, 0, 65535).number(30, 0, 4000).bytes(record(0xF7, 30))
s.flag(False).bytes(b"10.1.1.1\\x").number(1, 0, 65535).number(3, 0, 4000).bytes(b"\x00\x00\x00")
s.number(1, 0, 3).flag(True).number(20, 0, 1500).number(124, 0, 65507).bytes(record(0xF9, 124))
s.number(1, 0, 3).flag(True).number(20, 0, 1500).number(4, 0, 65507).bytes(record(0xFB, 4))
s.number(3, 0, 5)
write("xportdatagrams", "speed_change", s.data())
s = Seed().number(0, 0, 4)
s.number(2, 0, 3)
s.flag(False).number(10, 0, 1500).number(124, 0, 65507).bytes(record(0xF9, 124))
s.flag(True).number(30, 0, 1500).number(1025, 0, 65507).bytes(record(0xF9, 1025))
s.number(0, 0, 3).number(4, 0, 5)
write("xportdatagrams", "other_host_and_long", s.data())
s = Seed().number(0, 0, 4)
s.number(1, 0, 3).flag(True).number(0, 0, 1500).number(65507, 0, 65507).bytes(record(0xF9, 65507))
s.number(0, 0, 3).number(2, 0, 5)
write("xportdatagrams", "largest_datagram", s.data())
# Found a fault of the check: the configuration record arrives exactly when the wait for it ends,
# and is taken.
s = Seed().number(0, 0, 4)
s.number(1, 0, 3).flag(True).number(1000, 0, 1500).number(124, 0, 65507).bytes(record(0xF9, 124))
s.number(1, 0, 3).flag(True).number(20, 0, 1500).number(4, 0, 65507).bytes(record(0xFB, 4))
s.number(4, 0, 5)
write("xportdatagrams", "record_at_end_of_wait", s.data())

# --- settings files ---
updater_ini = (
    "[Option]\r\nPort=1\r\nBaudRate=19200\r\nParityBits=0\r\nFlowCont=0\r\nBpsMode=4\r\n"
    "BPSspeed=115200\r\nTCPPort=9004\r\nfTCPServer=0\r\nTCPServPort=9004\r\n"
    "TCPServAddr=192.168.0.200\r\nfCPUType=5\r\nfROMSize=11\r\nfreq=1356\r\nteibai1=4\r\n"
    "teibai2=2\r\nfCpuProg=1\r\nResWaitTime=1000\r\nfDispDebugInfo=0\r\nfDispTxInfo=0\r\n"
    "fDispRecInfo=0\r\n\r\n[Other]\r\nKeep=this\r\n"
)
write("updatersettings", "full.ini", updater_ini.encode())
write("updatersettings", "junk.ini", b"; note\n[Option\nTCPPort = x9004\nTCPServAddr\n=7\n[option]\nTCPServPort=+80 \n\x00\xff\n")
chip_ini = (
    "[Option]\r\nComPort=1\r\nComSpeed=0\r\nParity=0\r\nInterFaceType=2\r\nTCPPort=9004\r\n"
    "fTCPServer=0\r\nTCPServPort=9004\r\nTCPServAddr=10.16.77.232\r\nUnknown=kept\r\n"
    "\r\n[Window]\r\nLeft=10\r\n"
)
write("chipsettings", "full.ini", chip_ini.encode())
# Keys that the settings class cannot write back as they were read; the check leaves them aside.
write("chipsettings", "key_with_backslash.ini", b"[Option]\nTCPPort=9004\na\\b=1\n")
write("chipsettings", "key_with_slash.ini", b"[Option]\nTCPPort=9004\n[a/b]\nc=1\n")
write("chipsettings", "key_not_ascii.ini", b"[Option]\nTCPPort=9004\nk\xe9y=1\n\x7fz=2\n")
write("chipsettings", "junk.ini", b"[Option]\nComPort=\"3\nTCPServAddr=a,b\nTCPPort=%41\n\\x=1\nTCPServPort\n")
# A user's file: Shift_JIS comment and section, a port outside 0..65535, no final line end.
sjis = (b"; \x83\x76\x83\x8D\r\n[\x83\x76\x83\x8D]\r\nName=\x95\x5C\r\n\r\n[Option]\r\n"
        b"TCPServPort=70000\r\nTCPServAddr=\"10.0.0.1\"\r\nTCPPort = 9004 ")
write("chipsettings", "sjis_crlf.ini", sjis)
write("updatersettings", "sjis_crlf.ini", sjis)

# --- command lines: tokens, each a known word or free text ---
WORDS = ["--auto", "--console", "--verbose", "--addr", "--port", "--log-file", "boot", "-BOOT",
         " com ", "-com", "ip", "-IP", "1", "65535", "192.168.0.200", "/dev/ttyUSB0",
         "-2147483648", "2147483648", "0x10", ""]

def cmdline(tokens):
    s = Seed()
    for t in tokens:
        if t in WORDS:
            s.flag(True).pick(WORDS.index(t), len(WORDS))
        else:
            # a random-length string ends at a backslash not followed by another one
            s.flag(False).bytes(t.encode().replace(b"\\", b"\\\\") + b"\\x")
    return s.data()

write("commandlines", "updater_auto", cmdline(["--auto", "--addr", "192.168.000.200", "--port", "9004"]))
write("commandlines", "updater_boot", cmdline(["-BOOT", "--console", "--log-file", "run.log"]))
write("commandlines", "chip_ip", cmdline(["-boot", "ip", "0", "9004", "9004", "192.168.0.200"]))
write("commandlines", "chip_com", cmdline(["-BOOT", "-com", "/dev/ttyUSB0"]))
