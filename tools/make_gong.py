#!/usr/bin/env python3
"""Writes Feldora's gong (assets/sounds/gong.wav): three struck bell partials, decaying."""
import math, struct, wave

RATE = 22050
SECONDS = 2.5
partials = [(440.0, 1.0, 1.6), (660.0, 0.55, 1.1), (1108.0, 0.25, 0.6)]
frames = bytearray()
for n in range(int(RATE * SECONDS)):
    t = n / RATE
    v = sum(a * math.exp(-t / d) * math.sin(2 * math.pi * f * t) for f, a, d in partials)
    v *= min(1.0, t * 200)  # soft strike
    frames += struct.pack('<h', int(max(-1, min(1, v / 1.8)) * 32000))
with wave.open('assets/sounds/gong.wav', 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(bytes(frames))
