// Pseudo-random numbers of the boolean engine: one process-wide generator (std::mt19937) whose draws
// are uniform integers from 0 to 32767, the top 15 bits of its next output. Every random choice of
// the engine (perturbation offsets, ray directions, pivots of the tree build) draws from it, so a run
// from the same seed makes the same choices. Nothing in the engine uses the C library's rand.
//
// The generator starts with its fixed seed; seedRandom() restores that seed (every engine entry call
// does, so one operation gives the same result whatever ran before it).
//
// Single-threaded: the generator is process-wide and unguarded, like all engine state.
#pragma once

#include <cstdint>
#include <random>

namespace OrvikKerf {

// Largest draw of the generator.
inline constexpr std::uint32_t RANDOM_DRAW_MAX = 32767;

// Restarts the generator from its fixed seed.
void seedRandom();

// The next draw, uniform in 0 .. RANDOM_DRAW_MAX.
std::uint32_t randomDraw();

// a + (b - a) * (r * (1 / 32767)) for the next draw r: a double in [a, b].
double randomInRange(double a, double b);

// r mod n for the next draw r: an integer in [0, n) (for n up to 32768 uniform). n = 0 is a
// failed consistency check (KerfError).
std::uint32_t randomIndex(std::uint32_t n);

// Keeps the generator's state over its lifetime: draws made meanwhile (a check that builds a tree)
// leave the draws after it as they would have been without them.
class RandomStateKeeper {
public:
    RandomStateKeeper();
    ~RandomStateKeeper();
    RandomStateKeeper(const RandomStateKeeper&) = delete;
    RandomStateKeeper& operator=(const RandomStateKeeper&) = delete;

private:
    std::mt19937 m_saved;
};

} // namespace OrvikKerf
