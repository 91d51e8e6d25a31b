// Internals of the spatial curve fit (spatialfit.h): the closest-parameter search with its sampling pass
// prepared once. Included by the fit's source file, by the textile tow data (through towdata.h) and by
// tests.
#pragma once

#include "common/math/curvefit/spatialfit.h"

#include <cstddef>
#include <vector>

namespace OrvikMath {

namespace detail {

// The search of SpatialFit::closest_parameter with its sampling pass prepared once. The curve points
// at the sample parameters do not depend on the point searched for, so they are evaluated when the
// search is built; find then gives, for any number of points, exactly the result of closest_parameter
// (the same samples, comparisons and bisection, bit for bit). The search reads the fit's coordinate
// splines, so the fit must outlive it and stay unchanged. find only reads: one search may serve several
// threads at once.
class ClosestParameterSearch {
public:
    // Throws ERR_GENERAL "The object must be initialized first." for a fit before initialize.
    explicit ClosestParameterSearch(const SpatialFit& fit);

    // closest_parameter(point, tolerance) of the fit. A point whose size differs from the fit's
    // dimension throws SpatialFit::distance's ERR_PARAMETER_INVALID_VALUE "Coord sizes must match.".
    double find(const std::vector<double>& point, double tolerance) const;
    double find(const double* point, std::size_t size, double tolerance) const;

    // The number of samples of the sampling pass (100, or 99 should the accumulated steps pass 1).
    std::size_t get_num_samples() const { return m_t.size(); }

private:
    // Samples per block of the sampling pass: a block whose bounding sphere lies farther from the
    // point than the nearest sample found so far is passed over (three coordinates only).
    static constexpr std::size_t kBlockSize = 8;
    struct SampleBlock {
        double centre[3];
        double radius; // at least the distance of every sample of the block from the centre
    };

    // Distance from the point (dimension coordinates) to the curve point at t.
    double distance_at(const double* point, double t) const;
    // The same on the given piece of the coordinate splines (which share their knots).
    double distance_on_piece(const double* point, double t, std::size_t piece) const;
    // The sampling pass for three coordinates, finite point and samples: the index of the earliest
    // sample at the least distance and that distance, as the pass over every sample gives them.
    void nearest_sample(const double* point, std::size_t& index, double& distance) const;

    std::size_t m_dimension = 0;
    std::vector<const SplineBase*> m_coordinates; // the spline of each coordinate
    const std::vector<double>* m_knots = nullptr; // their knots when all share them, else null
    std::vector<double> m_t;                      // the sample parameters, in sampling order
    std::vector<double> m_samples;                // coordinate j of sample i at j * m_t.size() + i
    std::vector<SampleBlock> m_blocks;            // empty unless three finite coordinates
};

} // namespace detail

} // namespace OrvikMath
