#!/usr/bin/python3
"""Reference outputs of xoshiro256++ seeded through SplitMix64, computed from
the published definitions (Blackman and Vigna) with Python's big integers, so
base/tests/random_test.cpp can pin values made by an independent program.

Usage: tools/xoshiro_reference.py [SEED ...]   (default: 0 and 0x9E3779B97F4A7C15)
"""
import sys

MASK = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15


def splitmix64_stream(seed):
    state = seed & MASK
    while True:
        state = (state + GAMMA) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


def xoshiro256pp(seed):
    mix = splitmix64_stream(seed)
    s = [next(mix) for _ in range(4)]
    while True:
        result = (rotl((s[0] + s[3]) & MASK, 23) + s[0]) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        yield result


def main():
    seeds = [int(a, 0) for a in sys.argv[1:]] or [0, GAMMA]
    for seed in seeds:
        mix = splitmix64_stream(seed)
        print(f"seed 0x{seed:016x}")
        print("  splitmix64:", ", ".join(f"0x{next(mix):016x}" for _ in range(4)))
        gen = xoshiro256pp(seed)
        print("  xoshiro256++:", ", ".join(f"0x{next(gen):016x}" for _ in range(8)))


if __name__ == "__main__":
    main()
