#!/usr/bin/env python3
"""Draws the welcome screen's five pictures as raw RGBA files (4 bytes a pixel,
straight alpha, rows top to bottom) next to this script.

Every picture is painted here from simple shapes and a seeded value noise, so the
files can be made again bit for bit: python3 make_pictures.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smooth(t):
    t = clamp(t)
    return t * t * (3 - 2 * t)


class Noise:
    """Value noise on a lattice, a few octaves."""

    def __init__(self, seed, size=64):
        rnd = random.Random(seed)
        self.size = size
        self.v = [rnd.random() for _ in range(size * size)]

    def at(self, x, y):
        n = self.size
        xi, yi = math.floor(x), math.floor(y)
        fx, fy = smooth(x - xi), smooth(y - yi)
        xi %= n
        yi %= n
        x1, y1 = (xi + 1) % n, (yi + 1) % n
        v = self.v
        a = v[yi * n + xi] + (v[yi * n + x1] - v[yi * n + xi]) * fx
        b = v[y1 * n + xi] + (v[y1 * n + x1] - v[y1 * n + xi]) * fx
        return a + (b - a) * fy

    def fbm(self, x, y, octaves=4):
        s, amp, f, total = 0.0, 1.0, 1.0, 0.0
        for _ in range(octaves):
            s += self.at(x * f, y * f) * amp
            total += amp
            amp *= 0.5
            f *= 2.0
        return s / total


def write(name, w, h, pixel):
    out = bytearray(w * h * 4)
    i = 0
    for y in range(h):
        for x in range(w):
            r, g, b, a = pixel(x, y)
            out[i] = int(clamp(r, 0, 255) + 0.5)
            out[i + 1] = int(clamp(g, 0, 255) + 0.5)
            out[i + 2] = int(clamp(b, 0, 255) + 0.5)
            out[i + 3] = int(clamp(a, 0, 255) + 0.5)
            i += 4
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


# ---- the emblem: a faceted diamond in blues on a transparent ground ----------------

def emblem():
    w, h = 444, 288
    cx, cy = w / 2, h / 2
    noise = Noise(2)

    def px(x, y):
        dx, dy = (x - cx) / 120.0, (y - cy) / 120.0
        d = abs(dx) + abs(dy)
        if d <= 1.0:
            # four facets, lit from the upper left
            facet = (0 if dx < 0 else 1) + (0 if dy < 0 else 2)
            light = [1.0, 0.72, 0.55, 0.35][facet]
            t = clamp(0.5 + (dx - dy) * 0.5)
            c = mix((61, 90, 255), (53, 201, 240), t)
            c = mix((20, 24, 60), c, light)
            edge = clamp((1.0 - d) * 30)
            return (c[0], c[1], c[2], 255 * edge)
        glow = clamp(1.3 - d) * 0.8
        stars = 1.0 if noise.at(x * 0.9, y * 0.9) > 0.985 else 0.0
        a = max(glow * 150, stars * 200)
        c = mix((53, 201, 240), (242, 251, 255), stars)
        return (c[0], c[1], c[2], a)

    write("emblem.rgba", w, h, px)


# ---- Carthage: a harbour city under a low evening sun --------------------------------

def carthage():
    w, h = 512, 340
    noise = Noise(3)
    horizon = 0.62 * h
    sun = (0.7 * w, 0.5 * h)

    def px(x, y):
        if y < horizon:
            t = y / horizon
            c = mix((120, 150, 200), (250, 205, 140), t)
            ds = math.hypot(x - sun[0], y - sun[1])
            c = mix(c, (255, 244, 216), clamp(1.4 - ds / 40))
            cloud = noise.fbm(x / 70, y / 25)
            c = mix(c, (246, 201, 119), clamp((cloud - 0.55) * 3) * 0.6)
            # the city: columns and a temple on the left shore
            if x < 0.45 * w:
                top = horizon - 60 - 25 * math.sin(x / 40)
                if 40 < x < 180 and y > horizon - 95 and (int(x) // 14) % 2 == 0:
                    return (*mix((150, 110, 80), (230, 190, 140), clamp((x - 40) / 140)), 255)
                if 30 < x < 190 and horizon - 110 < y < horizon - 95:
                    return (210, 170, 120, 255)
                if y > top:
                    return (*mix((110, 80, 60), (170, 130, 90), noise.at(x / 9, y / 9)), 255)
            return (*c, 255)
        # the water, with the sun's glitter
        t = (y - horizon) / (h - horizon)
        c = mix((200, 160, 110), (60, 70, 100), t)
        ripple = noise.fbm(x / 30, y / 4)
        glitter = clamp(1 - abs(x - sun[0]) / (30 + 90 * t)) * clamp((ripple - 0.45) * 4)
        c = mix(c, (255, 240, 200), glitter)
        # a ship's hull and sail
        if 300 < x < 380 and horizon + 30 < y < horizon + 42 - (x - 300) * 0.05:
            return (70, 45, 30, 255)
        if 335 < x < 341 and horizon - 40 < y < horizon + 30:
            return (80, 55, 35, 255)
        return (*c, 255)

    write("carthage.rgba", w, h, px)


# ---- Great Wave: a curling wave with foam fingers and a far mountain -----------------

def great_wave():
    w, h = 512, 344
    noise = Noise(4)
    cx, cy, r = 0.36 * w, 0.50 * h, 0.33 * h

    def px(x, y):
        sky = mix((232, 224, 200), (200, 190, 165), y / h)
        c = sky
        # the mountain, small, between the waves
        if abs(x - 0.72 * w) * 0.9 < (y - 0.62 * h) * 1.6 and y < 0.75 * h:
            c = (74, 100, 140) if y > 0.66 * h else (240, 240, 235)
        water_line = 0.72 * h + 12 * math.sin(x / 23) + 8 * math.sin(x / 9 + 1)
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        ang = math.atan2(dy, dx)
        # the wave's body: a thick ring open to the lower right, and the water under it
        in_ring = r * 0.55 < d < r * 1.35 and not (ang > 0.2 and ang < 1.9)
        if in_ring or y > water_line or (y > cy and x < cx + r * 1.2 and y > cy + r * 0.3):
            band = math.sin(d / 7 + noise.at(x / 20, y / 20) * 4)
            c = mix((30, 60, 110), (74, 123, 166), clamp(0.5 + 0.5 * band))
            c = mix(c, (158, 200, 224), clamp((noise.fbm(x / 12, y / 12) - 0.6) * 3))
            # foam along the crest
            crest = abs(d - r * 1.35)
            if in_ring and crest < 10:
                c = mix(c, (232, 244, 251), clamp(1 - crest / 10))
            if in_ring and d > r * 1.2 and noise.at(ang * 30, d / 6) > 0.6:
                c = (232, 244, 251)
        return (*c, 255)

    write("great_wave.rgba", w, h, px)


# ---- Starry Night: swirls of sky, stars, a cypress and a village ---------------------

def starry_night():
    w, h = 512, 406
    noise = Noise(5)
    stars = [(70, 60, 18), (180, 40, 14), (300, 80, 16), (420, 50, 20), (250, 150, 12), (460, 140, 28)]

    def px(x, y):
        # the sky: flow lines turned around two whirls
        a = math.atan2(y - 130, x - 230) + math.hypot(x - 230, y - 130) / 45
        b = math.atan2(y - 90, x - 380) + math.hypot(x - 380, y - 90) / 35
        flow = math.sin(a * 3 + noise.at(x / 25, y / 25) * 3) + math.sin(b * 2)
        c = mix((20, 40, 110), (70, 110, 190), clamp(0.5 + 0.25 * flow))
        c = mix(c, (150, 180, 220), clamp((noise.fbm(x / 15, y / 15) - 0.62) * 3))
        for sx, sy, sr in stars:
            d = math.hypot(x - sx, y - sy)
            if d < sr * 1.6:
                c = mix(c, (245, 197, 66), clamp(1.6 - d / sr))
                if d < sr * 0.5:
                    c = (255, 239, 176)
        # the moon
        dm = math.hypot(x - 460, y - 60)
        if dm < 26:
            c = mix((217, 147, 43), (255, 239, 176), clamp(1 - dm / 26))
        # the hills and the village
        hill = 0.7 * h + 20 * math.sin(x / 60)
        if y > hill:
            c = mix((20, 30, 60), (40, 60, 90), noise.at(x / 10, y / 10))
            if y > hill + 20 and (int(x) // 18) % 3 == 0 and (int(y) // 10) % 3 == 1:
                c = (245, 197, 66)  # lit windows
        # the cypress, a dark flame on the left
        half = 28 * clamp((y - 40) / (h - 40)) * (1 + 0.2 * math.sin(y / 9))
        if abs(x - 90) < half:
            c = mix((10, 25, 15), (40, 60, 30), noise.at(x / 6, y / 6))
        return (*c, 255)

    write("starry_night.rgba", w, h, px)


# ---- Sunrise: a red sun rising over a misty harbour ------------------------------------

def sunrise():
    w, h = 512, 398
    noise = Noise(6)
    horizon = 0.55 * h
    sun = (0.58 * w, 0.42 * h)

    def px(x, y):
        mist = noise.fbm(x / 60, y / 30)
        if y < horizon:
            c = mix((120, 110, 140), (255, 148, 87), y / horizon)
        else:
            t = (y - horizon) / (h - horizon)
            c = mix((255, 170, 120), (70, 80, 110), t)
            if abs(x - sun[0]) < 20 + 10 * noise.at(x / 5, y / 3) and (int(y) // 4) % 2 == 0:
                c = mix(c, (228, 101, 59), 0.8)  # the sun's trail on the water
        c = mix(c, (255, 217, 176), clamp((mist - 0.4) * 1.5) * 0.6)
        d = math.hypot(x - sun[0], y - sun[1])
        if d < 22:
            c = (228, 101, 59)
        # masts and cranes, faint in the mist
        if any(abs(x - m) < 2 for m in (90, 130, 380, 420)) and horizon - 90 < y < horizon:
            c = mix(c, (60, 60, 90), 0.6)
        # two small boats with rowers
        for bx, by in ((200, 0.72 * h), (320, 0.82 * h)):
            if abs(x - bx) < 30 - (y - by) * 2 and by < y < by + 8:
                c = (30, 30, 50)
            if abs(x - bx) < 3 and by - 16 < y < by:
                c = (30, 30, 50)
        return (*c, 255)

    write("sunrise.rgba", w, h, px)


if __name__ == "__main__":
    for make in (emblem, carthage, great_wave, starry_night, sunrise):
        make()
