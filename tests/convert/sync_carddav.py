#!/usr/bin/env python3
"""The sync against the real parts: a Radicale CardDAV server on a free local
port, the real vdirsyncer keeping a folder in step with it, and the built
quintabell-convert keeping a phone book in step with the folder. Cards are put
on the server as a phone puts them (HTTP PUT). Each scenario goes through the
server, vdirsyncer, the sync and back.

    sync_carddav.py CONVERT [SCENARIO...]
"""
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import xml.etree.ElementTree as ET

CONVERT = None
USER = "phone"
# A password for this run only; vdirsyncer fetches it with a command, as the
# README shows, and it is never written into vdirsyncer's configuration.
PASSWORD = "throwaway-%d" % random.randrange(10**9)
ROOT = None


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- The phone book file: thirteen length-prefixed cp1252 texts a record ---

FIELDS = ["LastName", "FirstName", "MiddleInitial", "Address1", "Address2", "City", "State",
          "ZipCode", "Tel1", "Tel2", "FaxBeeper", "EMail", "Comments"]


def entry(**fields):
    e = {name: "" for name in FIELDS}
    e.update({"Tel1": "()", "Tel2": "()", "FaxBeeper": "()"})
    e.update(fields)
    return e


def read_book(path):
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    records, pos = [], 0
    while pos < len(data):
        record = {}
        for name in FIELDS:
            n = int.from_bytes(data[pos:pos + 2], "little", signed=True)
            record[name] = data[pos + 2:pos + 2 + n].decode("cp1252")
            pos += 2 + n
        records.append(record)
    return records


def write_book(path, records):
    out = bytearray()
    for record in records:
        for name in FIELDS:
            text = record[name].encode("cp1252")
            out += len(text).to_bytes(2, "little") + text
    with open(path + ".new", "wb") as f:
        f.write(out)
    os.replace(path + ".new", path)


def change_in_book(path, last, **fields):
    """As the editor saves a change: the old record goes, the new one is last."""
    records = read_book(path)
    found = [r for r in records if r["LastName"] == last]
    check(len(found) == 1, "the book has %d entries named %s" % (len(found), last))
    records.remove(found[0])
    changed = dict(found[0])
    changed.update(fields)
    records.append(changed)
    write_book(path, records)


def remove_from_book(path, last):
    records = read_book(path)
    write_book(path, [r for r in records if r["LastName"] != last])


# --- Cards as a phone writes them ---

PHOTO = "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////" \
        "////////////////////////////////////////////wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAA" \
        "AAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AN//Z"


def phone_card(uid, last, first, cell, work, home, email="", note=""):
    lines = ["BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Phone//Contacts 9.1//EN", "UID:" + uid,
             "N:%s;%s;;;" % (last, first), "FN:%s %s" % (first, last),
             "TEL;TYPE=CELL:" + cell, "TEL;TYPE=WORK,VOICE:" + work, "TEL;TYPE=HOME:" + home]
    if email:
        lines.append("EMAIL;TYPE=INTERNET,HOME:" + email)
    lines += ["BDAY:1980-04-0%d" % (len(last) % 9 + 1),
              "PHOTO;ENCODING=b;TYPE=JPEG:" + PHOTO,
              "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA",
              "X-PHONE-RINGTONE:marimba"]
    if note:
        lines.append("NOTE:" + note)
    lines.append("END:VCARD")
    return "".join(line + "\r\n" for line in lines)


def card_lines(text):
    """A card's content lines, unfolded."""
    text = text.replace("\r\n", "\n").replace("\n ", "").replace("\n\t", "")
    return [line for line in text.split("\n") if line]


def with_line(text, prefix, new_line):
    lines = card_lines(text)
    at = [i for i, line in enumerate(lines) if line.startswith(prefix)]
    check(len(at) == 1, "the card has %d lines %s" % (len(at), prefix))
    lines[at[0]] = new_line
    return "".join(line + "\r\n" for line in lines)


# --- The server ---

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, root):
        self.root = root
        self.proc = None
        self.port = None

    def start(self):
        os.makedirs(os.path.join(self.root, "storage"))
        users = os.path.join(self.root, "users")
        with open(users, "w") as f:
            f.write("%s:%s\n" % (USER, PASSWORD))
        os.chmod(users, 0o600)
        for attempt in range(5):
            self.port = free_port()
            config = os.path.join(self.root, "radicale.conf")
            with open(config, "w") as f:
                f.write("[server]\nhosts = 127.0.0.1:%d\n"
                        "[auth]\ntype = htpasswd\nhtpasswd_filename = %s\n"
                        "htpasswd_encryption = plain\n"
                        "[storage]\nfilesystem_folder = %s\n"
                        "[rights]\ntype = owner_only\n[web]\ntype = none\n"
                        "[logging]\nlevel = warning\n"
                        % (self.port, users, os.path.join(self.root, "storage")))
            log = open(os.path.join(self.root, "radicale.log"), "w")
            self.proc = subprocess.Popen(["radicale", "--config", config], stdout=log,
                                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            # Poll until it answers; it may also have lost the port to another program.
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and self.proc.poll() is None:
                try:
                    self.request("GET", "/")
                    return
                except OSError:
                    time.sleep(0.05)
            self.stop()
        raise Failure("radicale did not answer; see %s/radicale.log" % self.root)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def request(self, method, path, body=None, headers=None):
        import base64
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        h = {"Authorization": "Basic " +
             base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()}
        h.update(headers or {})
        c.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=h)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data

    def make_book(self, name):
        body = ('<?xml version="1.0"?><mkcol xmlns="DAV:" '
                'xmlns:CR="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype>'
                '<collection/><CR:addressbook/></resourcetype></prop></set></mkcol>')
        status, _ = self.request("MKCOL", "/%s/%s/" % (USER, name), body,
                                 {"Content-Type": "application/xml"})
        check(status == 201, "MKCOL answered %d" % status)

    def put(self, book, uid, text):
        status, _ = self.request("PUT", "/%s/%s/%s.vcf" % (USER, book, uid), text,
                                 {"Content-Type": "text/vcard; charset=utf-8"})
        check(status in (201, 204), "PUT %s answered %d" % (uid, status))

    def delete(self, book, uid):
        status, _ = self.request("DELETE", "/%s/%s/%s.vcf" % (USER, book, uid))
        check(status in (200, 204), "DELETE %s answered %d" % (uid, status))

    def cards(self, book):
        """Every card of the address book, by UID."""
        status, data = self.request("PROPFIND", "/%s/%s/" % (USER, book),
                                    '<?xml version="1.0"?><propfind xmlns="DAV:"><prop>'
                                    '<getetag/></prop></propfind>',
                                    {"Depth": "1", "Content-Type": "application/xml"})
        check(status == 207, "PROPFIND answered %d" % status)
        hrefs = [e.text for e in ET.fromstring(data).iter("{DAV:}href")]
        cards = {}
        for href in hrefs:
            if not href.endswith(".vcf"):
                continue
            status, body = self.request("GET", urllib.parse.unquote(href))
            check(status == 200, "GET %s answered %d" % (href, status))
            text = body.decode("utf-8")
            uid = [line[4:] for line in card_lines(text) if line.startswith("UID:")]
            check(len(uid) == 1, "%s has no UID" % href)
            cards[uid[0]] = text
        return cards


# --- One user's set-up: a phone book, a folder, vdirsyncer ---

class Desk:
    count = 0

    def __init__(self, server):
        Desk.count += 1
        self.server = server
        self.book_name = "contacts%d" % Desk.count
        self.dir = os.path.join(ROOT, "desk%d" % Desk.count)
        self.folder = os.path.join(self.dir, "contacts")
        self.data = os.path.join(self.dir, "book") + "/"
        self.book = self.data + "quintabl.dat"
        for d in (self.folder, self.data, os.path.join(self.dir, "status")):
            os.makedirs(d)
        server.make_book(self.book_name)
        secret = os.path.join(self.dir, "password")
        with open(secret, "w") as f:
            f.write(PASSWORD)
        os.chmod(secret, 0o600)
        self.config = os.path.join(self.dir, "vdirsyncer.conf")
        with open(self.config, "w") as f:
            f.write('[general]\nstatus_path = "%s/status/"\n\n'
                    '[pair contacts]\na = "contacts_local"\nb = "contacts_remote"\n'
                    'collections = null\n\n'
                    '[storage contacts_local]\ntype = "filesystem"\npath = "%s/"\n'
                    'fileext = ".vcf"\n\n'
                    '[storage contacts_remote]\ntype = "carddav"\n'
                    'url = "http://127.0.0.1:%d/%s/%s/"\nusername = "%s"\n'
                    'password.fetch = ["command", "cat", "%s"]\n'
                    % (self.dir, self.folder, server.port, USER, self.book_name, USER, secret))
        self.vdirsyncer("discover")

    def vdirsyncer(self, *args):
        r = subprocess.run(["vdirsyncer", "-c", self.config] + list(args), capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL)
        check(r.returncode == 0, "vdirsyncer %s failed:\n%s%s" % (args, r.stdout, r.stderr))

    def sync(self, *options, expect=0):
        r = subprocess.run([CONVERT, "sync", self.folder, "--data", self.data] + list(options),
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == expect,
              "sync %s ended with %d, not %d:\n%s%s"
              % (" ".join(options), r.returncode, expect, r.stdout, r.stderr))
        return r.stdout + r.stderr

    def round(self, *options, expect=0):
        """One round as the README has it."""
        self.vdirsyncer("sync")
        said = self.sync(*options, expect=expect)
        self.vdirsyncer("sync")
        return said

    def put(self, uid, text):
        self.server.put(self.book_name, uid, text)

    def delete(self, uid):
        self.server.delete(self.book_name, uid)

    def cards(self):
        return self.server.cards(self.book_name)

    def entries(self):
        return read_book(self.book)

    def entry(self, last):
        found = [e for e in self.entries() if e["LastName"] == last]
        check(len(found) == 1, "the book has %d entries named %s: %s"
              % (len(found), last, self.entries()))
        return found[0]

    def trash(self):
        t = os.path.join(self.folder, ".trash")
        return {n: open(os.path.join(t, n), encoding="utf-8").read()
                for n in os.listdir(t)} if os.path.isdir(t) else {}

    def snapshot(self):
        """Every file of the book and the folder with its bytes and time of change."""
        files = {}
        for top in (self.folder, self.data):
            for d, _, names in os.walk(top):
                for n in names:
                    p = os.path.join(d, n)
                    st = os.stat(p)
                    files[p] = (open(p, "rb").read(), st.st_mtime_ns, st.st_ino)
        return files

    def nothing_more(self):
        """A sync with nothing to do changes nothing and touches no file."""
        self.vdirsyncer("sync")
        before = self.snapshot()
        server_before = self.cards()
        said = self.sync()
        check("Book: 0 added, 0 changed, 0 removed. Cards: 0 added, 0 changed, 0 removed."
              in said, "a second sync did something:\n" + said)
        check(self.snapshot() == before, "a sync with nothing to do touched files")
        self.vdirsyncer("sync")
        check(self.cards() == server_before, "the server changed after a sync with nothing to do")


def three_cards(desk):
    desk.put("ann-1", phone_card("ann-1", "Lee", "Ann", "(617) 555-0100", "(617) 555-0101",
                                 "(617) 555-0102", "ann@example.org"))
    desk.put("bob-2", phone_card("bob-2", "Marsh", "Bob", "+1 212 555 0199", "555 0198",
                                 "555 0197", "bob@example.org", "Met at the fair"))
    desk.put("cyd-3", phone_card("cyd-3", "Ng", "Cyd", "(415) 555-0150", "(415) 555-0151",
                                 "(415) 555-0152"))
    desk.round()


# --- The scenarios ---

def cards_from_the_server_land_in_the_book(server):
    desk = Desk(server)
    three_cards(desk)
    ann = desk.entry("Lee")
    check(ann == entry(LastName="Lee", FirstName="Ann", Address1="1 Main St",
                       City="Springfield", State="IL", ZipCode="62701", Tel1="(617) 555-0100",
                       Tel2="(617) 555-0101", EMail="ann@example.org"),
          "Ann Lee came in as %s" % ann)
    bob = desk.entry("Marsh")
    check(bob["Tel1"] == "()+1 212 555 0199" and bob["Comments"] == "Met at the fair",
          "Bob Marsh came in as %s" % bob)
    check(len(desk.entries()) == 3, "the book holds %s" % desk.entries())
    # Nothing went back to the server: its cards are as the phone put them.
    check(sorted(desk.cards()) == ["ann-1", "bob-2", "cyd-3"], "the server holds %s"
          % sorted(desk.cards()))
    desk.nothing_more()


def a_change_in_the_book_reaches_the_server(server):
    desk = Desk(server)
    three_cards(desk)
    before = desk.cards()["ann-1"]
    change_in_book(desk.book, "Lee", Tel1="(617) 555-0177")
    said = desk.round()
    check("Cards: changed ann-1.vcf (Ann Lee): Tel1." in said, said)
    after = desk.cards()["ann-1"]
    # The very TEL that gave Tel1 changed, with its TYPE; every other line,
    # the photo, the birthday, the other telephones, stays as it was, in order.
    check(card_lines(after) == card_lines(with_line(before, "TEL;TYPE=CELL:",
                                                    "TEL;TYPE=CELL:(617) 555-0177")),
          "the card on the server is now:\n%s\nit was:\n%s" % (after, before))
    desk.nothing_more()


def changes_to_different_fields_on_both_sides_merge(server):
    desk = Desk(server)
    three_cards(desk)
    card = desk.cards()["bob-2"]
    desk.put("bob-2", with_line(card, "EMAIL", "EMAIL;TYPE=INTERNET,HOME:bob@marsh.example"))
    change_in_book(desk.book, "Marsh", Tel2="(212)555-0111", City="Albany")
    desk.round()
    bob = desk.entry("Marsh")
    check(bob["EMail"] == "bob@marsh.example" and bob["Tel2"] == "(212)555-0111" and
          bob["City"] == "Albany", "the book has %s" % bob)
    lines = card_lines(desk.cards()["bob-2"])
    check("EMAIL;TYPE=INTERNET,HOME:bob@marsh.example" in lines and
          "TEL;TYPE=WORK,VOICE:(212)555-0111" in lines and
          "ADR;TYPE=HOME:;;1 Main St;Albany;IL;62701;USA" in lines,
          "the server has %s" % lines)
    desk.nothing_more()


def the_same_field_on_both_sides_is_a_conflict(server):
    desk = Desk(server)
    three_cards(desk)
    card = desk.cards()["cyd-3"]
    desk.put("cyd-3", with_line(card, "TEL;TYPE=CELL:", "TEL;TYPE=CELL:(415) 555-0999"))
    change_in_book(desk.book, "Ng", Tel1="(415)555-0888", EMail="cyd@ng.example")
    book_before = desk.entries()
    said = desk.round(expect=1)
    check("Left alone: Cyd Ng (card cyd-3.vcf): changed on both sides: Tel1" in said, said)
    check(desk.entries() == book_before, "the book changed in a conflict")
    check(card_lines(desk.cards()["cyd-3"]) == card_lines(
              with_line(card, "TEL;TYPE=CELL:", "TEL;TYPE=CELL:(415) 555-0999")),
          "the card changed in a conflict")
    # Asked again, it is still left alone: nothing was lost meanwhile.
    desk.round(expect=1)
    # Settled for the phone: its Tel1 wins, the book's e-mail goes along.
    said = desk.round("--prefer", "cards")
    cyd = desk.entry("Ng")
    check(cyd["Tel1"] == "(415) 555-0999" and cyd["EMail"] == "cyd@ng.example",
          "after --prefer cards the book has %s" % cyd)
    lines = card_lines(desk.cards()["cyd-3"])
    check("TEL;TYPE=CELL:(415) 555-0999" in lines and
          "EMAIL;TYPE=INTERNET:cyd@ng.example" in lines, "the server has %s" % lines)
    desk.nothing_more()


def removals_on_either_side_reach_the_other(server):
    desk = Desk(server)
    three_cards(desk)
    desk.put("dee-4", phone_card("dee-4", "Ortiz", "Dee", "555 0001", "555 0002", "555 0003"))
    desk.round()
    check(len(desk.entries()) == 4, "the book holds %s" % desk.entries())
    # On the phone.
    desk.delete("bob-2")
    said = desk.round()
    check("Book: removed Bob Marsh" in said, said)
    check([e["LastName"] for e in desk.entries()] == ["Lee", "Ng", "Ortiz"],
          "the book holds %s" % desk.entries())
    check(any("N:Marsh;Bob;" in t and "TEL;TYPE=VOICE:+1 212 555 0199" in t
              for t in desk.trash().values()), "the trash holds %s" % desk.trash())
    # In the book.
    card = desk.cards()["cyd-3"]
    remove_from_book(desk.book, "Ng")
    said = desk.round()
    check("Cards: removed cyd-3.vcf" in said, said)
    check(sorted(desk.cards()) == ["ann-1", "dee-4"], "the server holds %s" % sorted(desk.cards()))
    check(card_lines(desk.trash()["cyd-3.vcf"]) == card_lines(card),
          "the trash holds %s" % desk.trash())
    desk.nothing_more()


def an_emptied_folder_is_refused(server):
    desk = Desk(server)
    three_cards(desk)
    desk.put("dee-4", phone_card("dee-4", "Ortiz", "Dee", "555 0001", "555 0002", "555 0003"))
    desk.round()
    book = open(desk.book, "rb").read()
    # A folder emptied, or another one mounted in its place.
    for name in os.listdir(desk.folder):
        if name.endswith(".vcf"):
            os.remove(os.path.join(desk.folder, name))
    said = desk.sync(expect=1)
    check("The sync would remove 4 of the 4 entries of the phone book" in said, said)
    check(open(desk.book, "rb").read() == book, "the book changed")
    said = desk.sync("--dry-run", expect=1)
    check(open(desk.book, "rb").read() == book, "a dry run changed the book")
    # Told to, it removes them, and keeps every one in the trash.
    desk.sync("--force")
    check(desk.entries() == [], "the book still holds %s" % desk.entries())
    check(len(desk.trash()) == 4, "the trash holds %s" % sorted(desk.trash()))


SIDE = 60


def a_killed_sync_run_again_ends_as_one_would(server):
    desk = Desk(server)
    # Enough contacts that a sync takes long enough to be hit inside.
    book = []
    for i in range(SIDE):
        book.append(entry(LastName="Book%03d" % i, FirstName="Desk", Tel1="(555)%04d" % i,
                          Comments="line one\r\nline two"))
    write_book(desk.book, book)
    for i in range(SIDE):
        uid = "phone-%03d" % i
        desk.put(uid, phone_card(uid, "Phone%03d" % i, "Pat", "(555) 1%03d" % i,
                                 "555 2%03d" % i, "555 3%03d" % i))
    desk.round()
    check(len(desk.entries()) == 2 * SIDE and len(desk.cards()) == 2 * SIDE, "the first round gave %d "
          "entries and %d cards" % (len(desk.entries()), len(desk.cards())))
    # Changes on both sides.
    for i in range(0, SIDE // 4):
        change_in_book(desk.book, "Book%03d" % i, City="Boston")
    remove_from_book(desk.book, "Book%03d" % (SIDE - 1))
    records = read_book(desk.book)
    records.append(entry(LastName="Newcomer", FirstName="Desk"))
    write_book(desk.book, records)
    cards = desk.cards()
    for i in range(0, SIDE // 4):
        uid = "phone-%03d" % i
        desk.put(uid, with_line(cards[uid], "EMAIL", "EMAIL:pat%d@example.org" % i)
                 if "EMAIL" in cards[uid] else cards[uid].replace(
                     "END:VCARD", "EMAIL:pat%d@example.org\r\nEND:VCARD" % i))
    desk.delete("phone-%03d" % (SIDE - 1))
    desk.put("phone-new", phone_card("phone-new", "Fresh", "Pat", "1", "2", "3"))
    desk.vdirsyncer("sync")

    # One uninterrupted sync on a copy, to know what the end is, and how long it takes.
    start = os.path.join(ROOT, "kill-start")
    shutil.copytree(desk.dir, start, symlinks=True)

    def fresh_copy(name):
        where = os.path.join(ROOT, name)
        shutil.rmtree(where, ignore_errors=True)
        shutil.copytree(start, where, symlinks=True)
        return os.path.join(where, "contacts"), os.path.join(where, "book") + "/"

    def run(folder, data):
        return subprocess.Popen([CONVERT, "sync", folder, "--data", data],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def state(folder, data):
        """The end of a sync, told apart from its new random UIDs."""
        def cards_in(d):
            out = []
            for n in sorted(os.listdir(d)) if os.path.isdir(d) else []:
                p = os.path.join(d, n)
                if n.endswith(".vcf") and os.path.isfile(p):
                    text = open(p, encoding="utf-8").read()
                    uid = [l for l in card_lines(text) if l.startswith("UID:")][0][4:]
                    new = n == uid + ".vcf" and uid.count("-") == 4  # made by the sync
                    out.append(("(new)" if new else n,
                                "\n".join(l for l in card_lines(text)
                                          if not (new and l.startswith("UID:")))))
            return sorted(out)
        pairs = json.load(open(os.path.join(folder, ".quintabell-sync.json")))["pairs"]
        return (open(data + "quintabl.dat", "rb").read(), cards_in(folder),
                cards_in(os.path.join(folder, ".trash")),
                sorted(json.dumps(p["entry"]) for p in pairs))

    folder, data = fresh_copy("kill-ref")
    began = time.monotonic()
    check(run(folder, data).wait(60) == 0, "the uninterrupted sync failed")
    took = time.monotonic() - began
    wanted = state(folder, data)
    seed = int(os.environ.get("QB_KILL_SEED", time.time()))
    rnd = random.Random(seed)
    hit = 0
    for n in range(12):
        folder, data = fresh_copy("kill-%d" % n)
        p = run(folder, data)
        delay = rnd.uniform(0, took * 1.1)
        time.sleep(delay)  # the random moment of the kill
        p.send_signal(signal.SIGKILL)
        if p.wait(60) == -signal.SIGKILL:
            hit += 1
        r = subprocess.run([CONVERT, "sync", folder, "--data", data], capture_output=True,
                           text=True, timeout=60)
        check(r.returncode == 0, "the sync after a kill at %.3f s (seed %d) failed:\n%s%s"
              % (delay, seed, r.stdout, r.stderr))
        got = state(folder, data)
        for what, a, b in zip(("book", "cards", "trash", "state"), got, wanted):
            check(a == b, "killed at %.3f s of %.3f s (seed %d), the %s ends otherwise than "
                  "one sync" % (delay, took, seed, what))
    check(hit > 0, "no kill hit a sync (it takes %.3f s)" % took)
    print("  %d of 12 kills hit a sync of %.3f s (seed %d)" % (hit, took, seed))

    # The desk itself syncs on; the server gets what one sync gives.
    desk.sync()
    desk.vdirsyncer("sync")
    check(len(desk.cards()) == 2 * SIDE, "the server holds %d cards" % len(desk.cards()))
    bob = desk.entry("Phone005")
    check(bob["EMail"] == "pat5@example.org", "the book has %s" % bob)
    desk.nothing_more()


SCENARIOS = [
    cards_from_the_server_land_in_the_book,
    a_change_in_the_book_reaches_the_server,
    changes_to_different_fields_on_both_sides_merge,
    the_same_field_on_both_sides_is_a_conflict,
    removals_on_either_side_reach_the_other,
    an_emptied_folder_is_refused,
    a_killed_sync_run_again_ends_as_one_would,
]


def main():
    global CONVERT, ROOT
    CONVERT = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:]
    for tool in ("radicale", "vdirsyncer"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/setup.sh test installs it)" % tool)
            return 1
    ROOT = tempfile.mkdtemp(prefix="qb-sync-")
    # The converter looks for a running program beside it: a copy of its own.
    os.makedirs(os.path.join(ROOT, "bin"))
    shutil.copy(CONVERT, os.path.join(ROOT, "bin", "quintabell-convert"))
    CONVERT = os.path.join(ROOT, "bin", "quintabell-convert")
    server = Server(os.path.join(ROOT, "server"))
    failed = []
    try:
        server.start()
        for scenario in SCENARIOS:
            if wanted and scenario.__name__ not in wanted:
                continue
            began = time.monotonic()
            try:
                scenario(server)
                print("PASS %s (%.1f s)" % (scenario.__name__, time.monotonic() - began))
            except Exception as e:  # noqa: BLE001: every failure is told
                failed.append(scenario.__name__)
                print("FAIL %s: %s" % (scenario.__name__, e))
                if not isinstance(e, Failure):
                    traceback.print_exc()
    finally:
        server.stop()
        if not failed:
            shutil.rmtree(ROOT, ignore_errors=True)
        else:
            print("files kept in %s" % ROOT)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
