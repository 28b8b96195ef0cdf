#!/usr/bin/python3
"""Pictures of the real program for the README: the alarm monitor with its card, the workspace
and the tactical monitor, at 1280 x 720.

Runs the built program (build/feldora) on a private Xvfb display with a small training day in a
fresh documents folder, opens the windows through the accessibility tree as a user clicks them,
and writes docs/images/{alarm-monitor,workspace,tactic-monitor}.png. Map tiles and weather come
from a small local stand-in, so nothing reaches the network.

    /usr/bin/python3 scripts/make_screenshots.py [--exe build/feldora] [--out docs/images]

Needs Xvfb, xwd and netpbm (xwdtopnm, pnmtopng), dbus-run-session and python3-pyatspi (the
packages scripts/setup.sh installs, plus python3-pyatspi).
"""
import argparse
import datetime
import http.server
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def png_of(width, height, rows):
    """A PNG of RGB rows, each with its filter byte."""
    raw = zlib.compress(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def street_tile():
    """A dark tile with a few light streets, so the stand-in's map reads as a map."""
    ground, street = bytes((0x2B, 0x2F, 0x36)), bytes((0x4A, 0x50, 0x5A))
    rows = []
    for y in range(256):
        if y % 96 in range(40, 46):
            rows.append(b"\x00" + street * 256)
        else:
            rows.append(b"\x00" + b"".join(street if x % 128 in range(70, 75) else ground for x in range(256)))
    return png_of(256, 256, b"".join(rows))



class StandIn(http.server.BaseHTTPRequestHandler):
    """Answers the web services the windows ask for: weather, geocoder, tiles, radar."""

    def log_message(self, *args):
        pass

    def reply(self, body, kind):
        try:
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a window closed or a tile no longer wanted

    def do_GET(self):
        path = self.path
        if path.startswith("/v1/forecast"):
            now = datetime.datetime.now().strftime("%Y-%m-%dT%H:%M")
            body = {"current": {"time": now, "temperature_2m": 14.5, "weather_code": 2, "wind_speed_10m": 11.0}}
            self.reply(json.dumps(body).encode(), "application/json")
        elif path.startswith("/search"):
            self.reply(json.dumps([{"lat": "51.7921", "lon": "11.1372"}]).encode(), "application/json")
        elif path.startswith("/public/weather-maps.json"):
            self.reply(json.dumps({"host": "", "radar": {"past": [], "nowcast": []}}).encode(), "application/json")
        elif path.endswith(".png"):
            self.reply(street_tile(), "image/png")
        else:
            self.send_response(404)
            self.end_headers()


def seed(database):
    """A training day: four vehicles, a channel, an incident running and one prepared."""
    now = datetime.datetime.now().replace(microsecond=0)
    earlier = (now - datetime.timedelta(minutes=6)).isoformat()
    c = sqlite3.connect(database)
    units = [
        ("u1", "Florian Quedlinburg 1/46-1", "HLF 20", "status3Assigned", "i1"),
        ("u2", "Florian Quedlinburg 1/33-1", "DLK 23/12", "status4OnScene", "i1"),
        ("u3", "Florian Quedlinburg 1/11-1", "ELW 1", "status2ReadyStation", None),
        ("u4", "Florian Quedlinburg 1/19-1", "MTW", "status1ReadyRadio", None),
    ]
    for uid, callsign, kind, status, incident in units:
        c.execute(
            "INSERT INTO units (id, callsign, vehicleType, currentStatus, statusTimestamp, assignedIncidentId, "
            "strength_total, strength_agt, strength_youth) VALUES (?,?,?,?,?,?,9,4,6)",
            (uid, callsign, kind, status, earlier, incident))
    c.execute("INSERT INTO radio_channels (id, name, assignedIncidentId) VALUES ('c1', 'Kanal 402', 'i1')")
    c.execute(
        "INSERT INTO incidents (id, incidentNumber, keyword, address, priority, reporter, remarks, status, "
        "radioChannelId) VALUES ('i1', ?, 'B3 Wohnungsbrand', 'Steinweg 12, Quedlinburg', 'high', "
        "'Anwohnerin, 2. OG', 'Rauch aus dem Dachgeschoss, Person vermisst', 'active', 'c1')",
        (f"{now.year}-001",))
    c.execute(
        "INSERT INTO incidents (id, incidentNumber, keyword, address, priority, reporter, remarks, status) "
        "VALUES ('i2', ?, 'TH1 Ölspur', 'Harzweg 3, Quedlinburg', 'low', 'Polizei', '', 'dispatched')",
        (f"{now.year}-002",))
    lines = [
        (-6, "Einsatz übernommen / gestartet."),
        (-5, "Statusänderung: Florian Quedlinburg 1/46-1 ist jetzt Status 3"),
        (-2, "Statusänderung: Florian Quedlinburg 1/33-1 ist jetzt Status 4"),
        (-1, "Lage: Erkundung läuft, Wasserversorgung über Hydrant hergestellt."),
    ]
    for n, (minutes, message) in enumerate(lines):
        stamp = (now + datetime.timedelta(minutes=minutes)).isoformat()
        c.execute("INSERT INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, 'i1', ?, ?)",
                  (f"t{n}", stamp, message))
    for key, value in [("home_lat", "51.7892"), ("home_lon", "11.1470"), ("home_address", "Feuerwehr Quedlinburg")]:
        c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", (key, value))
    c.commit()
    c.close()


def window_id(title, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.2)
    raise SystemExit(f"Fenster \"{title}\" erscheint nicht")


def capture(title, path, settle=2.0):
    wid = window_id(title)
    subprocess.run(["xdotool", "windowsize", wid, "1280", "720"], check=False)
    subprocess.run(["xdotool", "windowraise", wid], check=False)
    time.sleep(settle)
    xwd = subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True, check=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    png = subprocess.run(["pnmtopng"], input=pnm, capture_output=True, check=True).stdout
    with open(path, "wb") as f:
        f.write(png)
    print("geschrieben:", path)


def click(app, name, role="push button", timeout=15):
    import pyatspi
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = pyatspi.findDescendant(app, lambda a: a.name == name and a.getRoleName() == role)
        if found is not None:
            found.queryAction().doAction(0)
            return
        time.sleep(0.2)
    raise SystemExit(f"\"{name}\" ({role}) nicht gefunden")


def program_application(pid, timeout=20):
    import pyatspi
    deadline = time.time() + timeout
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    raise SystemExit("das Programm meldet sich nicht beim Barrierefreiheitsdienst an")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "feldora"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "images"))
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inner:
        # A display and a session bus of our own, so nothing of the desktop is touched.
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        display = os.read(read, 16).decode().strip()
        try:
            env = dict(os.environ, DISPLAY=":" + display)
            env.pop("NO_AT_BRIDGE", None)
            return subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner",
                                    "--exe", args.exe, "--out", args.out], env=env)
        finally:
            xvfb.terminate()

    os.makedirs(args.out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="feldora-shots-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               FELDORA_AUDIO_SINK="fakesink", FELDORA_GEOCODER_URL=base, FELDORA_WEATHER_URL=base,
               FELDORA_RADAR_URL=base, FELDORA_RADAR_TILE_URL=base, FELDORA_TILE_URL=base)
    # The accessibility bus of this session, for the clicks.
    subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    log = open(os.environ.get("FELDORA_SHOT_LOG", os.path.join(home, "feldora.log")), "w")
    # First start makes the database; the day is written into it while the program is closed.
    first = subprocess.Popen([args.exe], env=env, stderr=log)
    database = os.path.join(home, "Feldora", "feldora.db")
    for _ in range(100):
        if os.path.exists(database):
            break
        time.sleep(0.1)
    time.sleep(1.5)
    first.terminate()
    first.wait(10)
    seed(database)

    program = subprocess.Popen([args.exe], env=env, stderr=log)
    try:
        app = program_application(program.pid)
        # The running incident's workspace, opened from the overview, with the tactical monitor.
        click(app, "Einsatzübersicht")
        click(app, "EINSATZ LÄUFT (ÖFFNEN)")
        capture("Leitstelle", os.path.join(args.out, "workspace.png"), settle=3.0)
        click(app, "Taktischen Monitor öffnen")
        capture("Taktischer Monitor", os.path.join(args.out, "tactic-monitor.png"), settle=4.0)
        # The alarm monitor, then the prepared incident launched with the two free vehicles.
        click(app, "Alarm-Monitor")
        window_id("Alarm-Monitor")
        time.sleep(1.5)
        click(app, "EINSATZ STARTEN")
        for callsign in ("Florian Quedlinburg 1/11-1", "Florian Quedlinburg 1/19-1"):
            click(app, callsign, role="check box")
        click(app, "EINSATZ SCHARF SCHALTEN")
        # The launch also opens the new incident's workspace; the card is shown once it has settled.
        time.sleep(3)
        capture("Alarm-Monitor", os.path.join(args.out, "alarm-monitor.png"), settle=2.5)
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
