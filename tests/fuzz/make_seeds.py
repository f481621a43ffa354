#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/.

Each seed is a small, valid (or slightly damaged) input that leads the
fuzzer past the first checks: a box with both message bases and arrivals in
the log, typical header texts, configuration files and log lines.
"""
import datetime
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OWN = b"KORVAL"
MARK = b"K"


def day_number(y, m, d):
    return (datetime.date(y, m, d) - datetime.date(1978, 1, 1)).days + 1


TODAY = day_number(1994, 3, 15)


def date_text(day):
    d = datetime.date(1978, 1, 1) + datetime.timedelta(days=day - 1)
    return d.strftime("%d.%m.%y").encode()


def time_text(minute):
    return b"%02d:%02d" % (minute // 60, minute % 60)


def message(von, day, minute, body=b"Hallo"):
    return (b"VON: " + von + b" (Di, " + date_text(day) + b" " + time_text(minute) + b")\r"
            b"AN: Alle\r\r" + body + b"\r")


def entry(rec, msg, origin, user, eday, emin, pos, length, arr=b" ", aday=0, amin=0, state=b" "):
    e = bytearray(80)
    e[0:1] = state
    struct.pack_into("<HH", e, 1, rec, msg)
    e[5:6] = origin
    struct.pack_into("<hhhiH", e, 11, user, eday, emin, pos, length)
    e[71:72] = arr
    struct.pack_into("<hh", e, 72, aday, amin)
    return bytes(e)


def base(entries):
    """entries: (msgno, origin, user, exchday, exchmin, text, arrival) -> (par, dat)"""
    par, dat = b"", b""
    for i, (msg, origin, user, eday, emin, text, arr) in enumerate(entries, 1):
        a = arr or (b" ", 0, 0)
        par += entry(i, msg, origin, user, eday, emin, len(dat), len(text), *a)
        dat += text
    return par, dat


def log_line(msg, box, day, minute):
    line = b"12:00:00 S%5d %-8s A %s %s    # ok" % (msg, box, date_text(day), time_text(minute))
    return line.ljust(52)


def volpvar(name=OWN, mark=MARK):
    v = bytearray(100)
    v[62:63] = mark
    v[63] = len(name)
    v[64:64 + len(name)] = name
    return bytes(v)


def users(statuses):
    out = b""
    for s in statuses:
        r = bytearray(1024)
        r[45:46] = s
        out += bytes(r)
    return out


def group(name):
    r = bytearray(512)
    r[464] = len(name)
    r[465:465 + len(name)] = name
    return bytes(r)


FILES = ["korval.cfg", "VOLPVAR.DAT", "VUSER.DAT", "VGRUPPEN.DAT", "MSG-ALLG.PAR", "MSG-ALLG.DAT",
         "MSG-PERS.PAR", "MSG-PERS.DAT", "VOLPNET.LOG", "VNLOG.So", "VNLOG.Mo", "VNLOG.Di",
         "VNLOG.Mi", "VNLOG.Do", "VNLOG.Fr", "VNLOG.Sa"]


def framed(options, files):
    out = bytes([options])
    for name, data in files.items():
        sel = FILES.index(name)
        for i in range(0, max(len(data), 1), 65535):
            chunk = data[i:i + 65535]
            out += bytes([sel]) + struct.pack("<H", len(chunk)) + chunk
    return out


def write(harness, name, data):
    d = os.path.join(HERE, "corpus", harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def box_seeds():
    pub = base([
        (101, b"N", 0, TODAY - 1, 600, message(b"Erika @ABC", TODAY - 2, 540), None),
        (102, MARK, 1, TODAY - 1, 700, message(b"Hans", TODAY - 1, 650), None),
        (103, MARK, 2, TODAY, 30, message(b"Paul", TODAY - 1, 1400), None),
        (104, b"N", 0, TODAY, 60, message(b"Otto @LONGBOX", TODAY - 1, 10), None),
    ])
    pers = base([
        (201, MARK, 1, TODAY - 2, 800, message(b"Hans", TODAY - 2, 700), (b"A", TODAY - 2, 900)),
        (202, MARK, 1, TODAY - 1, 100, message(b"Hans", TODAY - 1, 50), None),
        (203, b"N", 0, TODAY - 1, 200, message(b"Gast @XYZ", TODAY - 1, 100), None),
    ])
    log = b"\r\n".join([log_line(202, OWN, TODAY - 1, 300), log_line(203, b"ANDERE", TODAY, 1),
                        b"kurze Zeile"]) + b"\r\n"
    files = {
        "korval.cfg": b"ModulDebug := FALSE\r\n",
        "VOLPVAR.DAT": volpvar(),
        "VUSER.DAT": users([b" ", b" ", b"P"]),
        "VGRUPPEN.DAT": group(b"Boerse") + group("B\x94rse".encode("latin-1")),
        "MSG-ALLG.PAR": pub[0], "MSG-ALLG.DAT": pub[1],
        "MSG-PERS.PAR": pers[0], "MSG-PERS.DAT": pers[1],
        "VOLPNET.LOG": log, "VNLOG.Mo": log_line(202, OWN, TODAY, 5) + b"\n",
    }
    write("box_run", "public", framed(0, files))
    write("box_run", "public-listing-4h", framed(4, files))
    write("box_run", "personal-listing", framed(3, files))
    damaged = dict(files)
    damaged["MSG-ALLG.PAR"] = pub[0][:-30]
    damaged["MSG-PERS.PAR"] = pers[0][:80] + entry(7, 9, MARK, 1, TODAY, 0, 1 << 30, 500)
    write("box_run", "damaged-index", framed(1, damaged))
    short = dict(files)
    short["VGRUPPEN.DAT"] = group(b"Alpha")[:300]
    short["VUSER.DAT"] = users([b" "])[:600]
    write("box_run", "short-records", framed(2, short))


def header_seeds():
    write("header", "plain", message(b"Hans Muster", TODAY, 875))
    write("header", "forwarded", b"WEITERGEGEBEN VON: Box (Mo, 14.03.94 08:00)\rAN: Alle\rskip\r\r"
          b"MID: <abc.123>\rKOPIERT VON: Erika (Di, 15.03.94 09:05)\rBOX: X\r\rText\r")
    write("header", "crlf", b"von   :  Erika (Di, 01.02.94 09:05)\r\nAN: x\r\n\r\nBody")
    write("header", "long-line", b"VON: " + b"x" * 400 + b"\rAN: y\r")
    write("header", "end-mark-inside", b"VON: a (Mo, 01.01.00 00:00)\r\x1aMID: b\r")
    write("header", "empty", b"")
    write("header", "leading-end-mark", b"\x1a" + message(b"Hans Muster", TODAY, 875))


def config_seeds():
    write("config", "typical", b"; Box\r\nVolpPath := 'vp'\r\nModulDebug := true\r\nGeizhalsNach := $28\r\n"
          b"Titel := 'Box'#32'Nord' ; Kommentar\r\nComSpec := 'C:\\COMMAND.COM'\r\nLogPath := 'lg'\r\n"
          b"ConfigRequestFile := TRUE\r\nConfigVerbose := FALSE\r\n")
    write("config", "errors", b"ohne Zuweisung\n:= 5\nLeer :=\nTitel := #300\nModulDebug := 1\n"
          b"GeizhalsNach := 65536\nComSpec := C:\\COMMAND.COM\nX := '%HOME%\\a'\n")
    write("config", "includes", b"ConfigFile := 'a.cfg,b.cfg,'\nCONFIGINCLUDE := 'config_fuzz.cfg'\n"
          b"CONFIGINCLUDE := ''\nTitel := 'It''s' 'offen\n")
    write("config", "long-lines", b"Titel := '" + b"x" * 300 + b"'\r\n" + b"y" * 400 + b"\rComSpec := 'a'\r")
    write("config", "literal", b"'Gr\x81\xe1e'#13#10'O''Neill'")


def netlog_seeds():
    lines = [log_line(17, OWN, TODAY, 600), log_line(17, OWN, TODAY, 700),
             log_line(65535, OWN, TODAY - 3, 1), log_line(12, b" KORVAL", TODAY, 5),
             b"12:00:00 S 1 2 KORVAL   A 15.03.94 10:00    #".ljust(50), log_line(5, OWN, TODAY, 9)[:49]]
    body = b"\r\n".join(lines[:3]) + b"\r" + b"\n".join(lines[3:]) + b"\n"
    write("netlog", "mixed", bytes([200, len(OWN)]) + OWN + body)
    write("netlog", "small-buffer", bytes([7, len(OWN)]) + OWN + body + b"x" * 300 + b"\r")
    write("netlog", "long-name", bytes([3, 40]) + b"N" * 40 + log_line(1, b"N" * 8, TODAY, 0))
    write("netlog", "end-mark", bytes([130, 6]) + OWN + log_line(3, OWN, TODAY, 3) + b"\x1a" +
          log_line(4, OWN, TODAY, 4))


def msgbase_seeds():
    texts = [message(b"Hans", TODAY - 1, 600), message(b"Erika @ABC", TODAY, 30), b"", b"x" * 300]
    entries = [(100 + i, MARK, i, TODAY - 3 + i, 60 * i, t, None) for i, t in enumerate(texts)]
    par, dat = base(entries)
    head = struct.pack("<hhB", TODAY - 1, 2, 0)
    write("msgbase", "walk", head + struct.pack("<H", len(par)) + par + struct.pack("<H", len(dat)) + dat +
          users([b" ", b"P", b"p"]))
    deleted = bytearray(par)
    deleted[80] = ord("X")
    struct.pack_into("<H", deleted, 161, 9)        # record number of entry 3 out of line
    struct.pack_into("<h", deleted, 93, TODAY - 9)  # exchange day of entry 2 going back
    write("msgbase", "damaged", struct.pack("<hhB", -5, 3, 3) + struct.pack("<H", len(deleted) - 20) +
          bytes(deleted[:-20]) + struct.pack("<H", len(dat)) + dat + users([b" "])[:700])
    many = [(i, b"N", 0, TODAY - 70 + i, i, b"T%d\r" % i, None) for i in range(1, 140)]
    par, dat = base(many)
    write("msgbase", "windows", struct.pack("<hhB", TODAY - 10, 65, 1) + struct.pack("<H", len(par)) + par +
          struct.pack("<H", len(dat)) + dat)


def merge_seeds():
    """Real documents of both analyses, of schema versions 2 and 1 and a
    merged one, from korval runs on a small random box. Needs the built
    korval and korval-mkbox: KORVAL=build/korval MKBOX=build/korval-mkbox;
    without them the documents in the corpus are kept."""
    korval, mkbox = os.environ.get("KORVAL"), os.environ.get("MKBOX")
    if not korval or not mkbox:
        return
    korval, mkbox = os.path.abspath(korval), os.path.abspath(mkbox)
    work = tempfile.mkdtemp()
    try:
        docs = {}
        for day in ("2024-03-14", "2024-03-15"):
            box = os.path.join(work, day)
            subprocess.run([mkbox, "--seed", day[-2:], "--entries", "14", "--logs", "400", "--today", day, box],
                           check=True, stdout=subprocess.DEVNULL)
            env = dict(os.environ, KORVAL_NOW=day + "T23:00")
            for name, args in (("public", ["/D:3"]), ("pms", ["/P", "/D:5", "/H:4"])):
                out = subprocess.run([korval] + args + ["--json"], cwd=box, env=env, check=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                docs[name + "-" + day] = out
        for name, text in docs.items():
            write("merge", name + ".json", text)
        for name in ("public", "pms"):
            files = []
            for day in ("2024-03-14", "2024-03-15"):
                path = os.path.join(work, name + day + ".json")
                with open(path, "wb") as f:
                    f.write(docs[name + "-" + day])
                files.append(path)
            merged = subprocess.run([korval, "--merge", "--json"] + files, check=True,
                                    stdout=subprocess.PIPE).stdout
            write("merge", name + "-merged.json", merged)
            # Version 1: no boxes, no matrix, no home column.
            doc = json.loads(docs[name + "-2024-03-15"])
            doc["schema"] = 1
            for key in ("box", "boxes", "matrix"):
                doc.pop(key, None)
            doc["messages"]["columns"].pop()
            for row in doc["messages"]["rows"]:
                row.pop()
            write("merge", name + "-v1.json", json.dumps(doc).encode())
            # Members sorted by name: the rows come before the head.
            write("merge", name + "-sorted.json",
                  json.dumps(json.loads(docs[name + "-2024-03-14"]), sort_keys=True).encode())
    finally:
        shutil.rmtree(work)


def store_seeds():
    """Stores of schema version 2 as korval writes them: both analyses of a
    small random box, in WAL mode with pages of 4096 bytes, and the same
    store after python's sqlite3 changed it to a rollback journal and pages
    of 512 bytes (a VACUUM, which keeps its rows and checksums). Needs KORVAL
    and MKBOX as merge_seeds does. The seeds of schema version 1
    (wal-4096.db, rollback-512.db) were written by the korval of that
    version and are kept as they are."""
    korval, mkbox = os.environ.get("KORVAL"), os.environ.get("MKBOX")
    if not korval or not mkbox:
        return
    korval, mkbox = os.path.abspath(korval), os.path.abspath(mkbox)
    work = tempfile.mkdtemp()
    try:
        box = os.path.join(work, "box")
        subprocess.run([mkbox, "--seed", "3", "--entries", "6", "--today", "2024-03-15", box],
                       check=True, stdout=subprocess.DEVNULL)
        store = os.path.join(work, "v2.db")
        env = dict(os.environ, KORVAL_NOW="2024-03-15T23:00")
        for args in (["/D:10"], ["/P", "/D:10"]):
            subprocess.run([korval] + args + ["--store=" + store], cwd=box, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(store, "rb") as f:
            write("store", "v2-wal-4096.db", f.read())
        c = sqlite3.connect(store)
        c.execute("pragma journal_mode = delete")
        c.execute("pragma page_size = 512")
        c.execute("vacuum")
        c.close()
        with open(store, "rb") as f:
            write("store", "v2-rollback-512.db", f.read())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    merge_seeds()
    store_seeds()
    msgbase_seeds()
    box_seeds()
    header_seeds()
    config_seeds()
    netlog_seeds()
