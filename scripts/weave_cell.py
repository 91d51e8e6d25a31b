#!/usr/bin/env python3
"""Generate the tow files (.qyv) of a woven unit cell (plain, twill 2/2 or basket 2x2), and check tow
files.

The cell is square in the fabric plane (x, z) with the thickness along y, as the textile run expects
of its input (it turns y-up tow data so that the thickness runs along z). Warp tows run along x,
weft tows along z; each tow sweeps one constant cross-section (an ellipse or a lens) along a crimp
path, with every ring of section points lying in a plane normal to the tow's direction. The path lies
at +-(crimp amplitude) over the middle of every crossing, on the side the weave puts it:

  * plain: over one crossing tow, under the next; the path is a sine (with --straight-fraction, one
    that runs straight over and under the crossing tows);
  * twill 2/2: over two, under two, each tow one crossing further on than its neighbour;
  * basket 2x2: pairs of neighbouring tows over and under pairs of crossing tows together.

Between two crossings on the same side the twill and basket paths run straight; between two on
opposite sides they turn along a half cosine (the plain weave's sine between two crossings), over the
middle part of the distance that --straight-fraction leaves. --crimp-angle sets that part so that the
turns are as steep as asked at their steepest: pi x amplitude / turn length = tan(angle). Hence:

  * every side polygon is a parallelogram (a section edge translated to the next ring), so it is
    exactly planar, and the two end caps lie exactly on the cell faces (coordinate 0 and the cell
    size);
  * each tow is a closed surface of quadrilaterals with one cap polygon of `points-around` (> 10)
    nodes at each end, all oriented with the normal pointing out of the tow;
  * the medial points are the section centres of the rings, inside the tow (the first and the last
    lie in the caps), ordered in the direction of increasing coordinate along the tow.

File layout written (whitespace-separated tokens; the reader ignores line structure):

  *Tow <name> *MaterialId <id>
  *Nodes <N>
  <id> <x> <y> <z>                 N lines; ids count from --first-id and are not used by readers
  *Polygons <P>
  <id> <n> <k1> ... <kn>           P lines; k are 0-based positions in the node list
  *Medials:
  <M>
  <id> <x> <y> <z>                 M lines

With --interpenetration DEPTH the crossing tows overlap instead: the crimp amplitude becomes
(tow thickness - DEPTH) / 2, so that at the centre of every crossing the upper tow reaches DEPTH below
the top of the lower one (cells for the removal of tow overlaps). Tows running the same way keep their
clearance.

Before anything is written the cell is checked (closed surfaces, every edge in exactly two polygons
with opposite directions, positive enclosed volume, planar polygons, caps on the cell faces, medial
points inside, clearance between tows and to the in-plane cell faces at least --gap; with
--interpenetration the clearance between crossing tows is not checked). A failed check writes nothing
and exits with status 1. --check reads the written files back and checks them again; --verify DIR
checks the .qyv files of an existing directory without generating anything (give --interpenetration
with any positive depth to verify a cell whose crossing tows overlap).

Only the Python standard library is used.
"""

import argparse
import math
import os
import re
import sys

CAP_MIN_NODES = 11  # the run takes polygons of more than 10 nodes for end caps
MIN_MEDIALS = 4  # the tow path fit needs more than three medial points
IND_WORD = "-1.#IND00000"  # medial coordinate word that readers drop (undefined value)
AXIS_NAMES = "xyz"
THICKNESS_AXIS = 1  # y: the out-of-plane axis of the tow files
DEFAULT_CRIMP_AMPLITUDE = 0.3


class CellError(Exception):
    """A parameter set or a cell that fails its checks; the text says what and where."""


# ----------------------------------------------------------------------------------------------
# Small vector helpers on 3-tuples.


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    return math.sqrt(dot(a, a))


def fmt(value):
    """Shortest text that reads back to the same double."""
    return repr(float(value) + 0.0)  # + 0.0 turns -0.0 into 0.0


# ----------------------------------------------------------------------------------------------
# Tow model shared by the generator and the checker.


class Tow:
    def __init__(self, name, material, nodes, polygons, medials):
        self.name = name  # file name (no directory)
        self.material = material
        self.nodes = nodes  # list of (x, y, z)
        self.polygons = polygons  # list of lists of 0-based node positions
        self.medials = medials  # kept medial points, list of (x, y, z)


# ----------------------------------------------------------------------------------------------
# Generator.


def equal_arc_params(curve, t0, t1, segments, samples=4096):
    """Parameters t0 = p_0 < ... < p_segments = t1 splitting the curve into equal arc lengths."""
    ts = [t0 + (t1 - t0) * i / samples for i in range(samples + 1)]
    pts = [curve(t) for t in ts]
    cum = [0.0]
    for i in range(1, len(pts)):
        cum.append(cum[-1] + math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]))
    total = cum[-1]
    params = [t0]
    i = 0
    for k in range(1, segments):
        target = total * k / segments
        while cum[i + 1] < target:
            i += 1
        f = (target - cum[i]) / (cum[i + 1] - cum[i])
        params.append(ts[i] + f * (ts[i + 1] - ts[i]))
    params.append(t1)
    return params


def section_points(shape, half_width, half_thickness, count):
    """`count` points (u, v) of the cross-section, counter-clockwise, spaced by equal arc length,
    starting at the tip (half_width, 0); u is the lateral offset, v the offset along the thickness."""
    a, b = half_width, half_thickness
    if shape == "ellipse":

        def upper(t):  # t in [0, pi]
            return (a * math.cos(t), b * math.sin(t))

    else:  # lens: two circular arcs through the tips (+-a, 0) and the apexes (0, +-b)
        radius = (a * a + b * b) / (2.0 * b)
        offset = radius - b  # the upper arc's centre is (0, -offset)
        start = math.atan2(offset, a)

        def upper(t):  # t in [0, pi]; uniform in t is uniform in arc length
            angle = start + (math.pi - 2.0 * start) * t / math.pi
            return (radius * math.cos(angle), radius * math.sin(angle) - offset)

    def full(t):  # t in [0, 2 pi]: upper half, then the mirror image below
        if t <= math.pi:
            return upper(t)
        u, v = upper(2.0 * math.pi - t)
        return (u, -v)

    if count % 2 == 0:
        half = count // 2
        params = equal_arc_params(upper, 0.0, math.pi, half)
        top = [upper(t) for t in params]
        top[0] = (a, 0.0)
        top[-1] = (-a, 0.0)
        bottom = [(u, -v) for (u, v) in reversed(top[1:-1])]
        return top + bottom
    params = equal_arc_params(full, 0.0, 2.0 * math.pi, count)[:-1]
    points = [full(t) for t in params]
    points[0] = (a, 0.0)
    return points


def crimp_shape(phase, straight):
    """sin(phase) with a straight run over the fraction `straight` of every half wave, centred on the
    crests (where the crossing tow passes): the sine parts are squeezed into the rest of the half wave,
    so the path stays smooth (zero slope where a straight run begins and ends)."""
    if straight <= 0.0:
        return math.sin(phase)
    k = math.floor(phase / math.pi)
    x = phase - k * math.pi  # in [0, pi)
    half = (1.0 - straight) * math.pi / 2.0  # length of each squeezed quarter wave
    if x <= half:
        value = math.sin(x * (math.pi / 2.0) / half)
    elif x >= math.pi - half:
        value = math.sin((math.pi - x) * (math.pi / 2.0) / half)
    else:
        value = 1.0
    return value if k % 2 == 0 else -value


def polygon_volume(nodes, polygons):
    """Signed volume enclosed by the polygons (fan triangles), positive for outward normals."""
    n = len(nodes)
    cx = sum(p[0] for p in nodes) / n
    cy = sum(p[1] for p in nodes) / n
    cz = sum(p[2] for p in nodes) / n
    rel = [(p[0] - cx, p[1] - cy, p[2] - cz) for p in nodes]
    total = 0.0
    for poly in polygons:
        p0 = rel[poly[0]]
        for i in range(1, len(poly) - 1):
            total += dot(p0, cross(rel[poly[i]], rel[poly[i + 1]]))
    return total / 6.0


def build_tow(name, material, axis, lateral_axis, lateral_pos, height, section, args):
    """One tow along `axis` (0 or 2) at `lateral_pos` on `lateral_axis`; `height(s)` gives the y of the
    section centre at distance s along the tow (its crimp path)."""
    length = args.cell_size
    n_along = args.points_along
    nodes = []
    medials = []
    for k in range(n_along):
        s = 0.0 if k == 0 else (length if k == n_along - 1 else length * k / (n_along - 1))
        centre_y = height(s)
        centre = [0.0, 0.0, 0.0]
        centre[axis] = s
        centre[THICKNESS_AXIS] = centre_y
        centre[lateral_axis] = lateral_pos
        medials.append(tuple(centre))
        for u, v in section:
            p = list(centre)
            p[THICKNESS_AXIS] = centre_y + v
            p[lateral_axis] = lateral_pos + u
            nodes.append(tuple(p))

    count = len(section)

    def idx(k, j):
        return k * count + j

    polygons = [[idx(0, j) for j in range(count)]]
    for k in range(n_along - 1):
        for j in range(count):
            j1 = (j + 1) % count
            polygons.append([idx(k, j), idx(k + 1, j), idx(k + 1, j1), idx(k, j1)])
    polygons.append([idx(n_along - 1, j) for j in reversed(range(count))])
    if polygon_volume(nodes, polygons) < 0.0:
        polygons = [list(reversed(p)) for p in polygons]
    return Tow(name, material, nodes, polygons, medials)


def sine_path(sign, args):
    """The plain weave's path y = sign*A*crimp_shape(pi*n*s/L): over and under every other crossing
    tow, 0 at both cell faces."""
    length = args.cell_size
    waves = args.tows_per_direction
    amplitude = args.crimp_amplitude
    straight = args.straight_fraction

    def height(s):
        if s == 0.0 or s == length:
            return 0.0
        return sign * amplitude * crimp_shape(math.pi * waves * s / length, straight)

    return height


def over_under_path(levels, args):
    """A path through the crossings in the order of `levels` (+1: over the crossing tow, -1: under it),
    periodic over the cell. The crossing tows lie at (i + 0.5) x spacing; the path lies at +-A over the
    middle of every crossing. Between two crossings of the same level it runs straight; between two of
    opposite levels it turns over along a half cosine that takes the middle (1 - straight fraction) of
    the distance between them and runs straight on either side. For alternating levels this is the
    plain weave's path, and the steepest slope of a turn is pi x A / ((1 - straight fraction) x
    spacing)."""
    length = args.cell_size
    count = len(levels)
    amplitude = args.crimp_amplitude
    straight = args.straight_fraction
    flat = straight / 2.0  # straight part of a turn's interval on each side of the half cosine

    def height(s):
        if s == length:
            s = 0.0  # the same section on both cell faces
        u = s * count / length - 0.5  # crossing i at u = i
        k = math.floor(u)
        frac = u - k
        a = levels[k % count]
        b = levels[(k + 1) % count]
        if a == b or frac <= flat:
            return a * amplitude
        if frac >= 1.0 - flat:
            return b * amplitude
        phase = (frac - flat) / (1.0 - straight)  # 0 to 1 along the half cosine
        return a * amplitude * math.sin(math.pi * (0.5 - phase))

    return height


def crossing_levels(pattern, warp, weft):
    """+1 where warp `warp` passes over weft `weft`, -1 where it passes under: plain (every other),
    twill 2/2 (over two, under two, shifted by one crossing from one tow to the next) or basket 2x2
    (pairs of tows over and under pairs). The weft's level at the crossing is the opposite."""
    if pattern == "plain":
        return 1 if (warp + weft) % 2 == 0 else -1
    if pattern == "twill":
        return 1 if (weft - warp) % 4 in (0, 1) else -1
    return 1 if (warp // 2 + weft // 2) % 2 == 0 else -1


def set_straight_fraction_from_angle(args):
    """--crimp-angle: the straight fraction whose turns between over and under are this steep at their
    steepest (pi x A / ((1 - fraction) x spacing) = tan(angle)); the amplitude stays."""
    angle = args.crimp_angle
    if args.straight_fraction != 0.0:
        raise CellError(
            "give either --crimp-angle or --straight-fraction: the crimp angle sets the straight fraction"
        )
    if not (math.isfinite(angle) and 0.0 < angle < 90.0):
        raise CellError("crimp angle must be above 0 and below 90 degrees, got %r" % angle)
    if not args.crimp_amplitude > 0.0:
        raise CellError("a crimp angle needs a positive crimp amplitude, got %r" % args.crimp_amplitude)
    spacing = args.cell_size / args.tows_per_direction
    turn = math.pi * args.crimp_amplitude / math.tan(math.radians(angle))  # length of one turn
    if turn > spacing:
        raise CellError(
            "crimp angle %g is below %.6g degrees, the angle of a crimp of amplitude %g that turns over the"
            " whole tow spacing %g" % (angle, math.degrees(math.atan(math.pi * args.crimp_amplitude / spacing)),
                                       args.crimp_amplitude, spacing)
        )
    args.straight_fraction = 1.0 - turn / spacing


def validate_parameters(args):
    """Plain parameter faults, reported before any geometry is built."""
    if not re.fullmatch(r"[A-Za-z0-9_-]+", args.name_prefix):
        raise CellError("name prefix %r must be letters, digits, '_' or '-'" % args.name_prefix)
    for label, value in (
        ("cell size", args.cell_size),
        ("tow width", args.tow_width),
        ("tow thickness", args.tow_thickness),
        ("gap", args.gap),
    ):
        if not (math.isfinite(value) and value > 0.0):
            raise CellError("%s must be a positive number, got %r" % (label, value))
    if not (math.isfinite(args.interpenetration) and args.interpenetration >= 0.0):
        raise CellError("interpenetration must be zero or positive, got %r" % args.interpenetration)
    if args.interpenetration > 0.0:
        if args.crimp_amplitude is not None:
            raise CellError(
                "give either --crimp-amplitude or --interpenetration: the interpenetration sets the crimp"
                " amplitude to (tow thickness - depth) / 2"
            )
        if not args.interpenetration < args.tow_thickness:
            raise CellError(
                "interpenetration %g must be smaller than the tow thickness %g"
                % (args.interpenetration, args.tow_thickness)
            )
        args.crimp_amplitude = (args.tow_thickness - args.interpenetration) / 2.0
    elif args.crimp_amplitude is None:
        args.crimp_amplitude = DEFAULT_CRIMP_AMPLITUDE
    if not (math.isfinite(args.crimp_amplitude) and args.crimp_amplitude >= 0.0):
        raise CellError("crimp amplitude must be zero or positive, got %r" % args.crimp_amplitude)
    if not (math.isfinite(args.straight_fraction) and 0.0 <= args.straight_fraction < 1.0):
        raise CellError("straight fraction must be at least 0 and below 1, got %r" % args.straight_fraction)
    if args.points_around < CAP_MIN_NODES:
        raise CellError(
            "points around must be at least %d so that the end caps have more than 10 nodes, got %d"
            % (CAP_MIN_NODES, args.points_around)
        )
    if args.points_along < MIN_MEDIALS:
        raise CellError(
            "points along must be at least %d (the tow path fit needs more than three medial points),"
            " got %d" % (MIN_MEDIALS, args.points_along)
        )
    if args.pattern == "plain" and (args.tows_per_direction < 2 or args.tows_per_direction % 2):
        raise CellError(
            "tows per direction must be even and at least 2 for a periodic plain weave, got %d"
            % args.tows_per_direction
        )
    if args.pattern != "plain" and (args.tows_per_direction < 4 or args.tows_per_direction % 4):
        raise CellError(
            "tows per direction must be a multiple of 4 for a periodic %s weave, got %d"
            % (args.pattern, args.tows_per_direction)
        )
    if args.first_id < 0:
        raise CellError("first id must be zero or positive, got %d" % args.first_id)
    spacing = args.cell_size / args.tows_per_direction
    if args.crimp_angle is not None:
        set_straight_fraction_from_angle(args)
    if args.tow_width + args.gap > spacing:
        raise CellError(
            "tows touch side by side: tow width %g plus gap %g exceeds the tow spacing %g"
            " (cell size / tows per direction)" % (args.tow_width, args.gap, spacing)
        )
    if args.tow_thickness >= args.tow_width:
        raise CellError(
            "tow thickness %g must be smaller than the tow width %g (the thickness runs along y)"
            % (args.tow_thickness, args.tow_width)
        )
    if args.interpenetration > 0.0:
        return
    vertical = 2.0 * args.crimp_amplitude - args.tow_thickness
    if vertical < args.gap:
        raise CellError(
            "tows touch where they cross: 2 x crimp amplitude - tow thickness = %g is less than the gap %g;"
            " raise the crimp amplitude to at least %g" % (vertical, args.gap, (args.tow_thickness + args.gap) / 2)
        )


def build_cell(args):
    """The tows of the cell in file order: warps (along x) first, then wefts (along z)."""
    section = section_points(args.section, args.tow_width / 2.0, args.tow_thickness / 2.0, args.points_around)
    n = args.tows_per_direction
    spacing = args.cell_size / n
    tows = []
    number = 1
    for j in range(n):  # warp j at z_j
        name = "%s%d.qyv" % (args.name_prefix, number)
        if args.pattern == "plain":  # over weft i where (-1)^(i+j) = 1
            height = sine_path(1.0 if j % 2 == 0 else -1.0, args)
        else:
            height = over_under_path([crossing_levels(args.pattern, j, i) for i in range(n)], args)
        tows.append(build_tow(name, args.warp_material, 0, 2, (j + 0.5) * spacing, height, section, args))
        number += 1
    for i in range(n):  # weft i at x_i, opposite to the warps at every crossing
        name = "%s%d.qyv" % (args.name_prefix, number)
        if args.pattern == "plain":
            height = sine_path(-1.0 if i % 2 == 0 else 1.0, args)
        else:
            height = over_under_path([-crossing_levels(args.pattern, j, i) for j in range(n)], args)
        tows.append(build_tow(name, args.weft_material, 2, 0, (i + 0.5) * spacing, height, section, args))
        number += 1
    return tows


def qyv_text(tow, first_id, ind_medial):
    lines = ["*Tow %s *MaterialId %d" % (os.path.splitext(tow.name)[0], tow.material)]
    lines.append("*Nodes %d" % len(tow.nodes))
    for k, p in enumerate(tow.nodes):
        lines.append("%d %s %s %s" % (k + first_id, fmt(p[0]), fmt(p[1]), fmt(p[2])))
    lines.append("*Polygons %d" % len(tow.polygons))
    for k, poly in enumerate(tow.polygons):
        lines.append("%d %d %s" % (k + first_id, len(poly), " ".join(str(i) for i in poly)))
    medial_lines = ["%s %s %s" % (fmt(p[0]), fmt(p[1]), fmt(p[2])) for p in tow.medials]
    if ind_medial:
        medial_lines.insert(len(medial_lines) // 2, "%s %s %s" % (IND_WORD, IND_WORD, IND_WORD))
    lines.append("*Medials:")
    lines.append("%d" % len(medial_lines))
    for k, text in enumerate(medial_lines):
        lines.append("%d %s" % (k + first_id, text))
    return "\n".join(lines) + "\n"


def write_cell(tows, directory, first_id, ind_medial):
    """Write every tow file; each goes through a temporary file so no half-written file remains."""
    os.makedirs(directory, exist_ok=True)
    names = {t.name for t in tows}
    strangers = sorted(
        f for f in os.listdir(directory) if f.lower().endswith(".qyv") and f not in names
    )
    if strangers:
        raise CellError(
            "output directory %s already holds other tow files that a run would pick up: %s;"
            " remove them or choose another directory" % (directory, ", ".join(strangers))
        )
    paths = []
    for tow in tows:
        path = os.path.join(directory, tow.name)
        tmp = os.path.join(directory, ".%s.%d.tmp" % (tow.name, os.getpid()))
        try:
            with open(tmp, "w", newline="\n") as out:
                out.write(qyv_text(tow, first_id, ind_medial))
            os.replace(tmp, path)
        except BaseException:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise
        paths.append(path)
    return paths


# ----------------------------------------------------------------------------------------------
# Reader (the token rules of the textile run's tow reader, with every count and index checked).


def parse_number_prefix(word):
    """Decimal floating-point value of the longest numeric prefix of `word`; 0 when there is none."""
    m = re.match(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?", word)
    return float(m.group(0)) if m else 0.0


def read_qyv(path):
    name = os.path.basename(path)
    try:
        with open(path, "r") as f:
            words = f.read().split()
    except OSError as e:
        raise CellError("%s: cannot be read (%s)" % (path, e.strerror))
    pos = [0]

    def take(what):
        if pos[0] >= len(words):
            raise CellError("%s: file ends while reading %s" % (name, what))
        pos[0] += 1
        return words[pos[0] - 1]

    def take_int(what, low=None, high=None):
        word = take(what)
        try:
            value = int(word)
        except ValueError:
            raise CellError("%s: %s is %r, not an integer" % (name, what, word))
        if (low is not None and value < low) or (high is not None and value > high):
            raise CellError("%s: %s is %d, outside [%s, %s]" % (name, what, value, low, high))
        return value

    def take_float(what):
        word = take(what)
        try:
            value = float(word)
        except ValueError:
            raise CellError("%s: %s is %r, not a number" % (name, what, word))
        if not math.isfinite(value):
            raise CellError("%s: %s is not finite" % (name, what))
        return value

    for _ in range(3):
        take("the header")
    material = take_int("the material id")
    take("the node section keyword")
    node_count = take_int("the node count", 0, len(words) // 4)
    nodes = []
    for k in range(node_count):
        take_int("the id of node %d" % k)
        nodes.append(tuple(take_float("coordinate %d of node %d" % (c, k)) for c in range(3)))
    take("the polygon section keyword")
    polygon_count = take_int("the polygon count", 0, len(words) // 3)
    polygons = []
    for k in range(polygon_count):
        take_int("the id of polygon %d" % k)
        size = take_int("the node count of polygon %d" % k, 0, len(words))
        polygons.append(
            [take_int("node %d of polygon %d" % (i, k), 0, node_count - 1) for i in range(size)]
        )
    while take("the medial marker *Medials:") != "*Medials:":
        pass
    medial_count = take_int("the medial count", 0, len(words) // 4)
    medials = []
    for k in range(medial_count):
        take_int("the id of medial point %d" % k)
        coords = [take("coordinate %d of medial point %d" % (c, k)) for c in range(3)]
        if any(c.lower() == IND_WORD.lower() for c in coords):
            continue
        medials.append(tuple(parse_number_prefix(c) for c in coords))
    return Tow(name, material, nodes, polygons, medials)


def natural_key(text):
    return [int(t) if t.isdigit() else t.lower() for t in re.split(r"(\d+)", text)]


def read_cell(directory):
    try:
        names = sorted((f for f in os.listdir(directory) if f.lower().endswith(".qyv")), key=natural_key)
    except OSError as e:
        raise CellError("cannot list directory %s (%s)" % (directory, e.strerror))
    if not names:
        raise CellError("directory %s holds no .qyv files" % directory)
    return [read_qyv(os.path.join(directory, n)) for n in names]


# ----------------------------------------------------------------------------------------------
# Geometry for the checks.


def seg_seg_dist2(p1, q1, p2, q2):
    """Squared distance between segments p1q1 and p2q2 (closest points of two segments)."""
    d1 = sub(q1, p1)
    d2 = sub(q2, p2)
    r = sub(p1, p2)
    a = dot(d1, d1)
    e = dot(d2, d2)
    f = dot(d2, r)
    if a <= 0.0 and e <= 0.0:
        return dot(r, r)
    if a <= 0.0:
        s = 0.0
        t = min(max(f / e, 0.0), 1.0)
    else:
        c = dot(d1, r)
        if e <= 0.0:
            t = 0.0
            s = min(max(-c / a, 0.0), 1.0)
        else:
            b = dot(d1, d2)
            denom = a * e - b * b
            s = min(max((b * f - c * e) / denom, 0.0), 1.0) if denom > 0.0 else 0.0
            t = (b * s + f) / e
            if t < 0.0:
                t = 0.0
                s = min(max(-c / a, 0.0), 1.0)
            elif t > 1.0:
                t = 1.0
                s = min(max((b - c) / a, 0.0), 1.0)
    diff = sub(add(p1, scale(d1, s)), add(p2, scale(d2, t)))
    return dot(diff, diff)


def point_tri_dist2(p, a, b, c):
    """Squared distance from point p to triangle abc (closest point by Voronoi regions)."""
    ab = sub(b, a)
    ac = sub(c, a)
    ap = sub(p, a)
    d1 = dot(ab, ap)
    d2 = dot(ac, ap)
    if d1 <= 0.0 and d2 <= 0.0:
        return dot(ap, ap)
    bp = sub(p, b)
    d3 = dot(ab, bp)
    d4 = dot(ac, bp)
    if d3 >= 0.0 and d4 <= d3:
        return dot(bp, bp)
    vc = d1 * d4 - d3 * d2
    if vc <= 0.0 and d1 >= 0.0 and d3 <= 0.0:
        v = d1 / (d1 - d3)
        q = add(a, scale(ab, v))
    else:
        cp = sub(p, c)
        d5 = dot(ab, cp)
        d6 = dot(ac, cp)
        if d6 >= 0.0 and d5 <= d6:
            return dot(cp, cp)
        vb = d5 * d2 - d1 * d6
        if vb <= 0.0 and d2 >= 0.0 and d6 <= 0.0:
            w = d2 / (d2 - d6)
            q = add(a, scale(ac, w))
        else:
            va = d3 * d6 - d5 * d4
            if va <= 0.0 and (d4 - d3) >= 0.0 and (d5 - d6) >= 0.0:
                w = (d4 - d3) / ((d4 - d3) + (d5 - d6))
                q = add(b, scale(sub(c, b), w))
            else:
                denom = 1.0 / (va + vb + vc)
                q = add(a, add(scale(ab, vb * denom), scale(ac, vc * denom)))
    diff = sub(p, q)
    return dot(diff, diff)


def segment_hits_triangle(p, q, a, b, c):
    """True when segment pq crosses the plane of abc inside the triangle (not parallel to it)."""
    e1 = sub(b, a)
    e2 = sub(c, a)
    n = cross(e1, e2)
    dp = dot(sub(p, a), n)
    dq = dot(sub(q, a), n)
    if (dp > 0.0 and dq > 0.0) or (dp < 0.0 and dq < 0.0) or dp == dq:
        return False
    t = dp / (dp - dq)
    x = add(p, scale(sub(q, p), t))
    # Barycentric sign test in the triangle's plane.
    c0 = dot(cross(sub(b, a), sub(x, a)), n)
    c1 = dot(cross(sub(c, b), sub(x, b)), n)
    c2 = dot(cross(sub(a, c), sub(x, c)), n)
    return (c0 >= 0.0 and c1 >= 0.0 and c2 >= 0.0) or (c0 <= 0.0 and c1 <= 0.0 and c2 <= 0.0)


def tri_tri_dist(t1, t2):
    """Distance between two triangles (0 when they intersect)."""
    for i in range(3):
        if segment_hits_triangle(t1[i], t1[(i + 1) % 3], *t2) or segment_hits_triangle(
            t2[i], t2[(i + 1) % 3], *t1
        ):
            return 0.0
    best = min(
        min(point_tri_dist2(p, *t2) for p in t1),
        min(point_tri_dist2(p, *t1) for p in t2),
    )
    for i in range(3):
        for j in range(3):
            best = min(best, seg_seg_dist2(t1[i], t1[(i + 1) % 3], t2[j], t2[(j + 1) % 3]))
    return math.sqrt(best)


def newell_normal(points):
    n = [0.0, 0.0, 0.0]
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    return tuple(n)


def fan_triangles(tow):
    tris = []
    for poly in tow.polygons:
        pts = [tow.nodes[i] for i in poly]
        for i in range(1, len(pts) - 1):
            tris.append((pts[0], pts[i], pts[i + 1]))
    return tris


def winding_number(point, triangles):
    """Generalised winding number of the closed triangle surface about `point` (1 inside, 0 outside)."""
    total = 0.0
    for a, b, c in triangles:
        ra, rb, rc = sub(a, point), sub(b, point), sub(c, point)
        la, lb, lc = norm(ra), norm(rb), norm(rc)
        num = dot(ra, cross(rb, rc))
        den = la * lb * lc + dot(ra, rb) * lc + dot(rb, rc) * la + dot(rc, ra) * lb
        total += 2.0 * math.atan2(num, den)
    return total / (4.0 * math.pi)


def bbox(points):
    return (
        tuple(min(p[i] for p in points) for i in range(3)),
        tuple(max(p[i] for p in points) for i in range(3)),
    )


def tow_direction(first, last):
    """The run's tow direction rule: signed components, ties to the later axis."""
    d = sub(last, first)
    if d[0] > d[1] and d[0] > d[2]:
        return 0
    if d[1] > d[2]:
        return 1
    return 2


def point_in_polygon_2d(pt, poly):
    inside = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        if (y1 > pt[1]) != (y2 > pt[1]):
            x = x1 + (pt[1] - y1) * (x2 - x1) / (y2 - y1)
            if x > pt[0]:
                inside = not inside
    return inside


# ----------------------------------------------------------------------------------------------
# Checks.


def check_tow_surface(tow, box_min, box_max, extent):
    """Topology, planarity, orientation and caps of one tow; returns (cap axis, cap polygons)."""
    name = tow.name
    if len(tow.nodes) < 4 or len(tow.polygons) < 4:
        raise CellError("%s: too few nodes or polygons for a closed surface" % name)
    if len(set(tow.nodes)) != len(tow.nodes):
        raise CellError("%s: two nodes share the same coordinates" % name)
    used = set()
    edges = {}
    for k, poly in enumerate(tow.polygons):
        if len(poly) < 3:
            raise CellError("%s: polygon %d has %d nodes" % (name, k, len(poly)))
        if len(set(poly)) != len(poly):
            raise CellError("%s: polygon %d repeats a node" % (name, k))
        used.update(poly)
        for i in range(len(poly)):
            a, b = poly[i], poly[(i + 1) % len(poly)]
            edges.setdefault((min(a, b), max(a, b)), []).append((k, a < b))
    if len(used) != len(tow.nodes):
        raise CellError("%s: %d nodes belong to no polygon" % (name, len(tow.nodes) - len(used)))
    for (a, b), uses in edges.items():
        if len(uses) != 2:
            raise CellError(
                "%s: the edge between nodes %d and %d lies in %d polygons (%s), not 2 - the surface is not"
                " closed" % (name, a, b, len(uses), ", ".join(str(u[0]) for u in uses))
            )
        if uses[0][1] == uses[1][1]:
            raise CellError(
                "%s: polygons %d and %d run through their common edge (%d, %d) in the same direction - the"
                " orientation is inconsistent" % (name, uses[0][0], uses[1][0], a, b)
            )
    volume = polygon_volume(tow.nodes, tow.polygons)
    if not volume > 0.0:
        raise CellError("%s: the enclosed volume is %g; the polygons must face out of the tow" % (name, volume))

    plane_tol = 1e-9 * extent
    caps = []
    for k, poly in enumerate(tow.polygons):
        pts = [tow.nodes[i] for i in poly]
        normal = newell_normal(pts)
        length = norm(normal)
        if length <= 0.0:
            raise CellError("%s: polygon %d has no area" % (name, k))
        unit = scale(normal, 1.0 / length)
        centre = scale(
            (sum(p[0] for p in pts), sum(p[1] for p in pts), sum(p[2] for p in pts)), 1.0 / len(pts)
        )
        off = max(abs(dot(sub(p, centre), unit)) for p in pts)
        if off > plane_tol:
            raise CellError("%s: polygon %d is not planar (a node lies %g off its plane)" % (name, k, off))
        for i in range(len(pts)):  # convex, turning the same way as the normal
            turn = cross(sub(pts[(i + 1) % len(pts)], pts[i]), sub(pts[(i + 2) % len(pts)], pts[(i + 1) % len(pts)]))
            if dot(turn, unit) < -plane_tol * extent:
                raise CellError("%s: polygon %d is not convex" % (name, k))
        if len(poly) >= CAP_MIN_NODES:
            caps.append((k, unit, pts))
        elif len(poly) != 4:
            raise CellError(
                "%s: polygon %d has %d nodes; side polygons are quadrilaterals and end caps have more"
                " than 10 nodes" % (name, k, len(poly))
            )
    if len(caps) != 2:
        raise CellError("%s: %d polygons of more than 10 nodes, expected one end cap at each end" % (name, len(caps)))
    cap_axes = []
    for k, unit, pts in caps:
        axis = max(range(3), key=lambda i: abs(unit[i]))
        if abs(unit[axis]) <= 0.8:
            raise CellError("%s: end cap %d is tilted (no normal component above 0.8)" % (name, k))
        if axis == THICKNESS_AXIS:
            raise CellError(
                "%s: end cap %d faces the thickness axis y; tows must run in the fabric plane (x, z)" % (name, k)
            )
        values = {p[axis] for p in pts}
        if values != {box_min[axis]} and values != {box_max[axis]}:
            raise CellError(
                "%s: end cap %d does not lie exactly on a cell face %s = %r or %r"
                % (name, k, AXIS_NAMES[axis], box_min[axis], box_max[axis])
            )
        cap_axes.append(axis)
    if cap_axes[0] != cap_axes[1] or {caps[0][2][0][cap_axes[0]], caps[1][2][0][cap_axes[0]]} != {
        box_min[cap_axes[0]],
        box_max[cap_axes[0]],
    }:
        raise CellError("%s: the two end caps do not lie on opposite cell faces" % name)
    return cap_axes[0], caps


def check_medials(tow, axis, caps, triangles):
    name = tow.name
    if len(tow.medials) < MIN_MEDIALS:
        raise CellError("%s: %d medial points, at least %d are needed" % (name, len(tow.medials), MIN_MEDIALS))
    direction = tow_direction(tow.medials[0], tow.medials[-1])
    if direction != axis:
        raise CellError(
            "%s: the medial points run along %s (first to last), but the tow runs along %s; list them in"
            " the direction of increasing %s" % (name, AXIS_NAMES[direction], AXIS_NAMES[axis], AXIS_NAMES[axis])
        )
    others = [i for i in range(3) if i != axis]
    for k, m in enumerate(tow.medials):
        on_cap = [pts for _, _, pts in caps if m[axis] == pts[0][axis]]
        if on_cap:
            ring = [(p[others[0]], p[others[1]]) for p in on_cap[0]]
            if not point_in_polygon_2d((m[others[0]], m[others[1]]), ring):
                raise CellError("%s: medial point %d lies in the end cap's plane but outside the cap" % (name, k))
        elif winding_number(m, triangles) < 0.5:
            raise CellError("%s: medial point %d (%r, %r, %r) lies outside the tow" % ((name, k) + tuple(m)))


def check_clearance(tows, triangle_sets, gap, box_min, box_max, axes, crossing_overlap=False):
    """Smallest distance between the surfaces of different tows and from each tow to the in-plane
    cell faces that it does not end on; fails below `gap` (faces: gap / 2, the clearance to the next
    cell's copy of the neighbouring tow). With crossing_overlap, pairs of tows running along different
    axes (the crossing ones) are not measured. Returns the smallest tow-to-tow distance when it is
    below 2 x gap; otherwise the result is None or a value of at least 2 x gap."""
    for tow, axis in zip(tows, axes):
        for face_axis in (0, 2):
            if face_axis == axis:
                continue
            low = min(p[face_axis] for p in tow.nodes) - box_min[face_axis]
            high = box_max[face_axis] - max(p[face_axis] for p in tow.nodes)
            if min(low, high) < gap / 2.0:
                raise CellError(
                    "%s: the tow comes within %g of the cell face normal to %s (at least half the gap, %g,"
                    " is needed)" % (tow.name, min(low, high), AXIS_NAMES[face_axis], gap / 2.0)
                )

    reach = 2.0 * gap
    boxes = []
    for tris in triangle_sets:
        boxes.append(
            [
                (
                    (min(t[0][0], t[1][0], t[2][0]), min(t[0][1], t[1][1], t[2][1]), min(t[0][2], t[1][2], t[2][2])),
                    (max(t[0][0], t[1][0], t[2][0]), max(t[0][1], t[1][1], t[2][1]), max(t[0][2], t[1][2], t[2][2])),
                )
                for t in tris
            ]
        )
    closest = None
    where = None
    for ia in range(len(tows)):
        for ib in range(ia + 1, len(tows)):
            if crossing_overlap and axes[ia] != axes[ib]:
                continue
            lo_b = tuple(min(b[0][i] for b in boxes[ib]) for i in range(3))
            hi_b = tuple(max(b[1][i] for b in boxes[ib]) for i in range(3))
            # Grid of tow B's triangles; the cell size follows the triangles' size.
            cell = max(reach, sum(max(b[1][i] - b[0][i] for i in range(3)) for b in boxes[ib]) / len(boxes[ib]))
            grid = {}
            for t, (lo, hi) in enumerate(boxes[ib]):
                r0 = [int(math.floor(lo[i] / cell)) for i in range(3)]
                r1 = [int(math.floor(hi[i] / cell)) for i in range(3)]
                for gx in range(r0[0], r1[0] + 1):
                    for gy in range(r0[1], r1[1] + 1):
                        for gz in range(r0[2], r1[2] + 1):
                            grid.setdefault((gx, gy, gz), []).append(t)
            for ta, (lo, hi) in enumerate(boxes[ia]):
                if any(lo[i] - reach > hi_b[i] or hi[i] + reach < lo_b[i] for i in range(3)):
                    continue
                r0 = [int(math.floor((lo[i] - reach) / cell)) for i in range(3)]
                r1 = [int(math.floor((hi[i] + reach) / cell)) for i in range(3)]
                seen = set()
                for gx in range(r0[0], r1[0] + 1):
                    for gy in range(r0[1], r1[1] + 1):
                        for gz in range(r0[2], r1[2] + 1):
                            for tb in grid.get((gx, gy, gz), ()):
                                if tb in seen:
                                    continue
                                seen.add(tb)
                                blo, bhi = boxes[ib][tb]
                                gap2 = 0.0
                                for i in range(3):
                                    d = max(blo[i] - hi[i], lo[i] - bhi[i], 0.0)
                                    gap2 += d * d
                                if gap2 >= reach * reach or (closest is not None and gap2 >= closest * closest):
                                    continue
                                d = tri_tri_dist(triangle_sets[ia][ta], triangle_sets[ib][tb])
                                if closest is None or d < closest:
                                    closest = d
                                    where = (ia, ib, triangle_sets[ia][ta][0])
    if closest is not None and closest < gap:
        ia, ib, p = where
        raise CellError(
            "tows %s and %s are %g apart near (%g, %g, %g), less than the gap %g"
            % (tows[ia].name, tows[ib].name, closest, p[0], p[1], p[2], gap)
        )
    # A tow wholly inside another would keep its distance; test one node of each.
    for ia, tow in enumerate(tows):
        for ib in range(len(tows)):
            if ib != ia and winding_number(tow.nodes[0], triangle_sets[ib]) > 0.5:
                raise CellError("%s lies inside %s" % (tow.name, tows[ib].name))
    return closest


def check_cell(tows, gap, crossing_overlap=False):
    """Check a whole cell; raises CellError naming the first fault. Returns a one-line summary. With
    crossing_overlap the crossing tows may overlap (their clearance is not checked)."""
    if len(tows) < 2:
        raise CellError("a cell needs at least two tows, got %d" % len(tows))
    for tow in tows:
        if not tow.nodes:
            raise CellError("%s: no nodes" % tow.name)
    box_min, box_max = bbox([p for t in tows for p in t.nodes])
    extent = norm(sub(box_max, box_min))
    axes = []
    triangle_sets = []
    for tow in tows:
        axis, caps = check_tow_surface(tow, box_min, box_max, extent)
        triangles = fan_triangles(tow)
        check_medials(tow, axis, caps, triangles)
        axes.append(axis)
        triangle_sets.append(triangles)
    if set(axes) != {0, 2}:
        raise CellError("all tows run along %s; a weave needs tows along x and along z" % AXIS_NAMES[axes[0]])
    closest = check_clearance(tows, triangle_sets, gap, box_min, box_max, axes, crossing_overlap)
    reach = 2.0 * gap
    seen = "at least %g" % reach if closest is None or closest >= reach else "%g" % closest
    if crossing_overlap:
        seen += " among tows running the same way; crossing tows overlap"
    return "%d tows, cell [%g, %g] x [%g, %g] x [%g, %g], smallest clearance between tows: %s (gap %g)" % (
        len(tows),
        box_min[0],
        box_max[0],
        box_min[1],
        box_max[1],
        box_min[2],
        box_max[2],
        seen,
        gap,
    )


# ----------------------------------------------------------------------------------------------
# Command line.


def make_parser():
    p = argparse.ArgumentParser(
        description="Write the .qyv tow files of a plain, twill 2/2 or basket 2x2 woven unit cell (thickness"
        " along y; warps along x, wefts along z), or check existing ones.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter,
    )
    p.add_argument("-o", "--output-dir", default=".", help="directory that receives the tow files")
    p.add_argument("--cell-size", type=float, default=4.0, help="in-plane size of the square cell (x and z)")
    p.add_argument("--tow-width", type=float, default=1.6, help="width of a tow cross-section")
    p.add_argument("--tow-thickness", type=float, default=0.4, help="thickness of a tow cross-section (along y)")
    p.add_argument(
        "--crimp-amplitude",
        type=float,
        default=None,
        help="amplitude of the sinusoidal tow path along y (default %g)" % DEFAULT_CRIMP_AMPLITUDE,
    )
    p.add_argument(
        "--interpenetration",
        type=float,
        default=0.0,
        metavar="DEPTH",
        help="let crossing tows overlap by DEPTH at the centre of every crossing (sets the crimp amplitude to"
        " (tow thickness - DEPTH) / 2; 0: tows keep the gap); with --verify, any positive value lets crossing"
        " tows overlap",
    )
    p.add_argument(
        "--straight-fraction",
        type=float,
        default=0.0,
        help="fraction of the distance between two neighbouring crossings that the path runs straight over or"
        " under each crossing tow, half on either side (0: a pure sine for the plain weave)",
    )
    p.add_argument(
        "--crimp-angle",
        type=float,
        default=None,
        metavar="DEGREES",
        help="steepest angle of the tow paths to the fabric plane: sets the straight fraction so that the"
        " turns between over and under are this steep (instead of --straight-fraction; at least the angle"
        " of a turn over the whole tow spacing)",
    )
    p.add_argument(
        "--pattern",
        choices=("plain", "twill", "basket"),
        default="plain",
        help="weave: plain (over one, under one), twill 2/2 (over two, under two, shifted by one crossing"
        " from tow to tow) or basket 2x2 (pairs of tows over and under pairs; twill and basket need a"
        " multiple of 4 tows per direction)",
    )
    p.add_argument("--points-around", type=int, default=16, help="nodes around a cross-section (> 10)")
    p.add_argument("--points-along", type=int, default=21, help="cross-sections (and medial points) along a tow")
    p.add_argument("--gap", type=float, default=0.05, help="smallest clearance allowed between tows")
    p.add_argument("--section", choices=("ellipse", "lens"), default="ellipse", help="cross-section shape")
    p.add_argument(
        "--tows-per-direction",
        type=int,
        default=2,
        help="warp tows and weft tows each (plain: even, at least 2; twill and basket: a multiple of 4)",
    )
    p.add_argument("--warp-material", type=int, default=1, help="material id of the warp tows")
    p.add_argument("--weft-material", type=int, default=2, help="material id of the weft tows")
    p.add_argument("--name-prefix", default="tow", help="file names are <prefix>1.qyv, <prefix>2.qyv, ...")
    p.add_argument("--first-id", type=int, default=1, help="first node, polygon and medial id in the files")
    p.add_argument(
        "--ind-medial",
        action="store_true",
        help="also write one medial point of undefined coordinates (%s) that readers drop" % IND_WORD,
    )
    p.add_argument("--check", action="store_true", help="read the written files back and check them")
    p.add_argument(
        "--verify", metavar="DIR", help="only check the .qyv files in DIR (with --gap) and write nothing"
    )
    return p


def main(argv=None):
    args = make_parser().parse_args(argv)
    try:
        if args.verify is not None:
            if not (math.isfinite(args.gap) and args.gap > 0.0):
                raise CellError("gap must be a positive number, got %r" % args.gap)
            if not (math.isfinite(args.interpenetration) and args.interpenetration >= 0.0):
                raise CellError("interpenetration must be zero or positive, got %r" % args.interpenetration)
            overlap = args.interpenetration > 0.0
            print("%s: %s" % (args.verify, check_cell(read_cell(args.verify), args.gap, overlap)))
            return 0
        validate_parameters(args)
        tows = build_cell(args)
        overlap = args.interpenetration > 0.0
        summary = check_cell(tows, args.gap, overlap)
        paths = write_cell(tows, args.output_dir, args.first_id, args.ind_medial)
        for path in paths:
            print("wrote %s" % path)
        print(summary)
        if args.check:
            read_back = [read_qyv(path) for path in paths]
            check_cell(read_back, args.gap, overlap)
            for a, b in zip(tows, read_back):
                if a.nodes != b.nodes or a.polygons != b.polygons or a.medials != b.medials:
                    raise CellError("%s: the file does not read back to the generated tow" % a.name)
            print("check passed: the written files read back unchanged and pass every check")
        return 0
    except CellError as e:
        print("error: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
