// Nearly coincident curved operands through the entry functions against CGAL's corefinement: an
// icosphere and its copy turned by 5e-8 to 3e-6 rad about a point of its surface, where the two meet
// at small angles along long curves. Slow: CGAL's exact checks of large results.
#include "kerf/nearcoincident.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <vector>

namespace booleans_nearcoincident_slowtest {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using namespace OrvikKerfTest::nearcoincident;

TEST(KerfNearlyCoincidentSlow, SpheresTurnedAboutASurfacePointAreAnsweredExactly) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh sphere = icosphere({0.1, 0.2, 0.3}, 1.0, 2);
    const Point onSphere = sphere.vertices[5].position;
    std::vector<SolidPair> pairs;
    for (const double angle : {5e-8, 1.5e-7, 3e-7, 3e-6}) {
        pairs.push_back({"a sphere turned " + angleText(angle) + " about a point of its surface", sphere,
                         turned(sphere, {0.3, 1.0, -0.7}, angle, onSphere)});
    }
    expectExactAnswers(pairs);
}

} // namespace booleans_nearcoincident_slowtest
