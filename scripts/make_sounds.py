#!/usr/bin/env python3
"""Writes the short notification sounds under src/utils/assets/sounds/.

The sounds are synthesised so that the repository holds no recordings; run it
again after changing a sound and commit the WAV files it writes.
"""
import math
import pathlib
import wave

RATE = 11025
OUT = pathlib.Path(__file__).resolve().parent.parent / "src/utils/assets/sounds"


def tone(freq, seconds, decay=6.0, harmonics=(1.0,)):
    """A note whose pitch may glide: freq is a function of time in seconds."""
    samples, phase = [], 0.0
    n = int(RATE * seconds)
    for i in range(n):
        t = i / RATE
        phase += 2 * math.pi * freq(t) / RATE
        attack = min(1.0, t / 0.01)
        value = sum(a * math.sin(phase * (k + 1)) for k, a in enumerate(harmonics))
        samples.append(value / sum(harmonics) * attack * math.exp(-decay * t))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def mix(*parts):
    out = [0.0] * max(len(p) for p in parts)
    for p in parts:
        for i, v in enumerate(p):
            out[i] += v / len(parts)
    return out


def const(f):
    return lambda t: f


SOUNDS = {
    "abstract-sound1.wav": tone(const(880), 0.15) + tone(const(1320), 0.3),
    "abstract-sound2.wav": tone(lambda t: 500 + 2500 * t, 0.4, decay=4),
    "abstract-sound3.wav": sum((tone(const(1000), 0.08, decay=20) + silence(0.05) for _ in range(3)), []),
    "abstract-sound4.wav": mix(tone(const(660), 0.45, decay=5), tone(const(990), 0.45, decay=5)),
    "cow-mooing.wav": tone(lambda t: 140 - 50 * t, 0.6, decay=1.5, harmonics=(1.0, 0.6, 0.4, 0.25)),
    "phone-vibration.wav": sum((tone(const(150), 0.12, decay=0, harmonics=(1.0, 0.5, 0.3)) + silence(0.06)
                                for _ in range(3)), []),
    "rooster.wav": tone(lambda t: 600 + 900 * math.sin(math.pi * t / 0.55) + 40 * math.sin(60 * t), 0.55,
                        decay=1.0, harmonics=(1.0, 0.5, 0.2)),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, samples in SOUNDS.items():
        with wave.open(str(OUT / name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(1)  # 8-bit unsigned PCM
            w.setframerate(RATE)
            w.writeframes(bytes(max(0, min(255, round(128 + 100 * s))) for s in samples))


if __name__ == "__main__":
    main()
