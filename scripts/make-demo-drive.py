#!/usr/bin/env python3
"""Writes scenarios/demo/drive.nmea: a drive through the demo's towns (Meißen,
Coswig, Radebeul, Dresden, Freital, Pirna) as an NMEA log, one RMC and one GGA
sentence every 2 seconds, each followed by a GST sentence (latitude and longitude
errors 2.4 m and 3.2 m: an accuracy of 4 m). The client replays it with
TAMBER_POSITION_SOURCE=nmea:scenarios/demo/drive.nmea."""
import math
import sys

WAYPOINTS = [  # (lat, lon, speed m/s on the way to the next point, altitude m)
    (51.16330, 13.47880, 12, 106),  # Meißen, Elbstraße
    (51.16100, 13.47200, 22, 110),  # Meißen, Neugasse
    (51.13710, 13.56620, 12, 112),  # Coswig, Hauptstraße
    (51.12860, 13.58760, 22, 113),  # Coswig, Salzstraße
    (51.10230, 13.63960, 12, 115),  # Radebeul, Meißner Straße
    (51.10500, 13.65300, 12, 116),  # Radebeul, Bahnhofstraße
    (51.09940, 13.67410, 22, 114),  # Radebeul, Meißner Straße east
    (51.05660, 13.72290, 12, 112),  # Dresden, Ostra-Allee
    (51.05040, 13.73600, 8, 113),   # Dresden, Wilsdruffer Straße
    (51.05200, 13.73740, 12, 112),  # Dresden, Schloßstraße
    (51.04600, 13.72000, 22, 120),  # Dresden, Freiberger Straße
    (51.00690, 13.67620, 12, 160),  # Freital, Dresdner Straße
    (50.99500, 13.64300, 22, 175),  # Freital, Poisentalstraße
    (50.96100, 13.93920, 12, 125),  # Pirna, Dohnaische Straße
    (50.96200, 13.94180, 8, 120),   # Pirna, Schössergasse
    (50.96880, 13.96080, 0, 118),   # Pirna, Gartenstraße
]
STEP_S = 2


def sentence(body):
    sum_ = 0
    for c in body.encode("ascii"):
        sum_ ^= c
    return "$%s*%02X\r\n" % (body, sum_)


def angle(deg, digits):
    a = abs(deg)
    d = int(a)
    m = (a - d) * 60
    return "%0*d%07.4f" % (digits, d, m)


def dist(a, b):
    r = 6371000.0
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    x = (lo2 - lo1) * math.cos((la1 + la2) / 2)
    return r * math.hypot(x, la2 - la1)


def bearing(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    y = math.sin(lo2 - lo1) * math.cos(la2)
    x = math.cos(la1) * math.sin(la2) - math.sin(la1) * math.cos(la2) * math.cos(lo2 - lo1)
    return (math.degrees(math.atan2(y, x)) + 360) % 360


def main(path):
    out = []
    t = 8 * 3600  # 08:00:00 UTC
    for i in range(len(WAYPOINTS) - 1):
        a, b = WAYPOINTS[i], WAYPOINTS[i + 1]
        speed = a[2]
        n = max(1, int(dist(a, b) / (speed * STEP_S)))
        course = bearing(a, b)
        for k in range(n):
            f = k / n
            lat = a[0] + (b[0] - a[0]) * f
            lon = a[1] + (b[1] - a[1]) * f
            alt = a[3] + (b[3] - a[3]) * f
            hh, mm, ss = t // 3600, (t // 60) % 60, t % 60
            time = "%02d%02d%02d.00" % (hh, mm, ss)
            la = angle(lat, 2) + ",N"
            lo = angle(lon, 3) + ",E"
            out.append(sentence("GPRMC,%s,A,%s,%s,%.2f,%.1f,161226,,,A" % (time, la, lo, speed / 0.514444, course)))
            out.append(sentence("GPGGA,%s,%s,%s,1,09,0.9,%.1f,M,46.9,M,," % (time, la, lo, alt)))
            out.append(sentence("GPGST,%s,1.8,3.6,2.2,30.0,2.4,3.2,5.0" % time))
            t += STEP_S
    with open(path, "w", newline="") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "scenarios/demo/drive.nmea")
