/*
 * Serves draws from one shared generator, so each draw shifts the sequence for later callers until
 * seedRandom restarts it or a RandomStateKeeper puts its saved copy back.
 */
#include "kerf/random.h"

#include "kerf/report.h"

#include <random>

namespace OrvikKerf {

namespace {

std::mt19937& generator() {
    static std::mt19937 engine(std::mt19937::default_seed);
    return engine;
}

} // namespace

void seedRandom() {
    generator().seed(std::mt19937::default_seed);
}

std::uint32_t randomDraw() {
    return static_cast<std::uint32_t>(generator()() >> 17);
}

double randomInRange(double a, double b) {
    const double r = static_cast<double>(randomDraw());
    return a + (b - a) * (r * (1.0 / 32767.0));
}

std::uint32_t randomIndex(std::uint32_t n) {
    KERF_ENSURE(n > 0);
    // A draw ends at 32767, so with a larger n the indices from 32768 up never come.
    return randomDraw() % n;
}

RandomStateKeeper::RandomStateKeeper() : m_saved(generator()) {}

RandomStateKeeper::~RandomStateKeeper() {
    generator() = m_saved;
}

} // namespace OrvikKerf
