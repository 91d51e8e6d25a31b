#include "source/misc/surfpolygeom.h"

#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"
#include "source/misc/utility.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <utility>

namespace OrvikMesh {

namespace {

// Source name and lines that the reader's and the end-cap flattening's fixed failures carry.
constexpr const char* kFixedSource = "misc/surfpolygeom";
constexpr int kOpenFailureLine = 94;
constexpr int kNoMarkerLine = 142;
constexpr int kClipPlaneLine = 200;

constexpr const char* kMedialMarker = "*Medials:";
constexpr const char* kUndefinedWord = "-1.#IND00000";

// Words of a stream separated by white space (blank, \t, \n, \v, \f, \r), with the line each word
// starts on. A word is read up to kMaxWord + 1 bytes: no word of a tow file is that long, and reading
// stops there (too_long), so a file without white space cannot make the reader hold all of it.
class WordReader {
public:
    static constexpr std::size_t kMaxWord = 4096;

    explicit WordReader(std::istream& in) : m_buffer(in.rdbuf()) {}

    // The next word; false at the end of the stream (or when the stream cannot be read).
    bool next(std::string& word) {
        word.clear();
        m_tooLong = false;
        if (m_buffer == nullptr) {
            return false;
        }
        using Traits = std::streambuf::traits_type;
        int c = m_buffer->sgetc();
        while (c != Traits::eof() && is_space(c)) {
            if (c == '\n') {
                ++m_line;
            }
            c = m_buffer->snextc();
        }
        if (c == Traits::eof()) {
            return false;
        }
        m_wordLine = m_line;
        while (c != Traits::eof() && !is_space(c)) {
            word.push_back(Traits::to_char_type(c));
            if (word.size() > kMaxWord) {
                m_tooLong = true;
                break;
            }
            c = m_buffer->snextc();
        }
        return true;
    }

    int word_line() const { return m_wordLine; }
    // The last word was cut after kMaxWord + 1 bytes.
    bool too_long() const { return m_tooLong; }

private:
    static bool is_space(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    std::streambuf* m_buffer;
    int m_line = 1;
    int m_wordLine = 0;
    bool m_tooLong = false;
};

// A word without its one leading '+' when a digit or a point follows (from_chars takes no '+').
std::string_view without_plus(std::string_view word) {
    if (word.size() > 1 && word[0] == '+' &&
        (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.')) {
        word.remove_prefix(1);
    }
    return word;
}

// The whole word as a decimal integer; nothing when it is not one.
std::optional<long long> parse_integer(std::string_view word) {
    word = without_plus(word);
    long long value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// The whole word as a finite decimal floating-point number; nothing when it is not one.
std::optional<double> parse_number(std::string_view word) {
    word = without_plus(word);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Whether the word, after one sign, begins with "inf" or "nan" in any case: the forms a C conversion
// (strtod) takes as an infinity or a not-a-number ("inf", "-Infinity", "nan(1)"), which no coordinate
// may be.
bool begins_not_finite(std::string_view word) {
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        word.remove_prefix(1);
    }
    const auto starts = [&word](std::string_view form) {
        return word.size() >= form.size() &&
               std::equal(form.begin(), form.end(), word.begin(),
                          [](char f, char w) { return f == std::tolower(static_cast<unsigned char>(w)); });
    };
    return starts("inf") || starts("nan");
}

// The longest prefix of the word of the form [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]
// as a double; 0 when the word does not begin with such a number. nullopt when the prefix is beyond
// the range of a double.
std::optional<double> parse_number_prefix(std::string_view word) {
    std::size_t i = 0;
    const auto digits = [&](std::size_t from) {
        std::size_t k = from;
        while (k < word.size() && std::isdigit(static_cast<unsigned char>(word[k]))) {
            ++k;
        }
        return k;
    };
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t k = digits(i);
    bool anyDigit = k > i;
    if (k < word.size() && word[k] == '.') {
        const std::size_t afterPoint = digits(k + 1);
        anyDigit = anyDigit || afterPoint > k + 1;
        k = afterPoint;
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (k < word.size() && (word[k] == 'e' || word[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < word.size() && (word[e] == '+' || word[e] == '-')) {
            ++e;
        }
        const std::size_t expEnd = digits(e);
        if (expEnd > e) {
            k = expEnd;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data() + mantissaStart, word.data() + k, value);
    if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Reads the words of a tow file and reports malformed content as
// "Malformed tow file <path>: <fault>".
// `what` is any callable giving the text of what is expected; it is called only for a failure.
class TowFileScanner {
public:
    TowFileScanner(std::istream& in, const std::string& path) : m_words(in), m_path(path) {}

    // The next word; at the end of the stream fails naming what was expected.
    template <class Describe>
    std::string word(const Describe& what) {
        std::string w;
        if (!next_word(w)) {
            fail(std::string("the file ends where ") + what() + " was expected.", __LINE__);
        }
        return w;
    }

    // The next word as a whole integer in [low, high].
    template <class Describe>
    long long integer(const Describe& what, long long low, long long high) {
        const std::string w = word(what);
        const auto value = parse_integer(w);
        if (!value) {
            fail(at_line() + what() + " must be an integer, found " + quote_word(w) + ".", __LINE__);
        }
        if (*value < low || *value > high) {
            fail(at_line() + what() + " must lie in [" + std::to_string(low) + ", " + std::to_string(high) +
                     "], found " + quote_word(w) + ".",
                 __LINE__);
        }
        return *value;
    }

    // The next word as a whole finite number: a coordinate, within kMaxTowCoordinateMagnitude.
    template <class Describe>
    double coordinate(const Describe& what) {
        const std::string w = word(what);
        const auto value = parse_number(w);
        if (!value) {
            fail(at_line() + what() + " must be a finite number, found " + quote_word(w) + ".", __LINE__);
        }
        check_within_reach(*value, what, w);
        return *value;
    }

    // The next word as a coordinate by its numeric prefix (0 without one); the word itself is returned
    // too. An infinity or a not-a-number ("inf", "nan" in any case, signed or not) is refused as not
    // finite, a prefix beyond the range of a double as out of range, a value beyond
    // kMaxTowCoordinateMagnitude as far beyond the cell.
    template <class Describe>
    double coordinate_prefix(const Describe& what, std::string& w) {
        w = word(what);
        if (begins_not_finite(w)) {
            fail(at_line() + what() + " must be a finite number, found " + quote_word(w) + ".", __LINE__);
        }
        const auto value = parse_number_prefix(w);
        if (!value) {
            fail(at_line() + what() + " is out of the range of a double, found " + quote_word(w) + ".",
                 __LINE__);
        }
        check_within_reach(*value, what, w);
        return *value;
    }

    // The next word, false at the end of the stream; fails on a word longer than WordReader::kMaxWord
    // and on a stream that cannot be read.
    bool next_word(std::string& w) {
        bool found = false;
        try {
            found = m_words.next(w);
        } catch (const std::exception& error) {
            fail("reading failed after line " + std::to_string(m_words.word_line()) + " (" + error.what() +
                     ").",
                 __LINE__);
        }
        if (m_words.too_long()) {
            fail(at_line() + "a word longer than " + std::to_string(WordReader::kMaxWord) +
                     " bytes, which starts " + quote_word(w.substr(0, 80)) +
                     "; no word of a tow file is that long.",
                 __LINE__);
        }
        return found;
    }

    std::string at_line() const { return "line " + std::to_string(m_words.word_line()) + ": "; }

    // Refuses a coordinate whose magnitude exceeds kMaxTowCoordinateMagnitude.
    static_assert(kMaxTowCoordinateMagnitude == 1e100, "the message below names the bound");
    template <class Describe>
    void check_within_reach(double value, const Describe& what, const std::string& w) const {
        if (std::fabs(value) > kMaxTowCoordinateMagnitude) {
            fail(at_line() + what() + " is " + quote_word(w) +
                     ", far beyond any unit cell: a coordinate's magnitude must not exceed 1e100, beyond "
                     "which the cell's arithmetic overflows.",
                 __LINE__);
        }
    }

    [[noreturn]] void fail(const std::string& fault, int line) const {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Malformed tow file " + m_path + ": " + fault,
                    .function = "read_qyv_file", .line = line);
    }

private:
    WordReader m_words;
    const std::string& m_path;
};

std::string item(const char* what, long long index, long long count) {
    return std::string(what) + " " + std::to_string(index) + " of " + std::to_string(count) +
           " (counted from 0)";
}

} // namespace

std::int32_t tow_direction_of(const std::vector<double>& first, const std::vector<double>& last) {
    const std::vector<double> d = subtract_vec(last, first);
    if (d.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must be 3.");
    }
    const double x = std::fabs(d[0]);
    const double y = std::fabs(d[1]);
    const double z = std::fabs(d[2]);
    if (x > y && x > z) {
        return 0;
    }
    if (y > z) {
        return 1;
    }
    return 2;
}

SurfPolyGeom::SurfPolyGeom(SurfPolyGeom&& other) noexcept : SurfPolyGeom() {
    *this = std::move(other);
}

SurfPolyGeom& SurfPolyGeom::operator=(SurfPolyGeom&& other) noexcept {
    if (this != &other) {
        m_mesh = std::move(other.m_mesh);
        m_medials = std::move(other.m_medials);
        m_fileName = std::move(other.m_fileName);
        m_materialId = other.m_materialId;
        m_towDirection = other.m_towDirection;
        m_polygonsRead = other.m_polygonsRead;
        other.m_medials.clear();
        other.m_fileName.clear();
    }
    return *this;
}

void SurfPolyGeom::read_qyv_file(const std::string& path) {
    m_fileName = path;
    std::ifstream in;
    std::error_code ec;
    const bool directory = std::filesystem::is_directory(path, ec);
    int error = 0;
    if (!directory) {
        errno = 0;
        in.open(path);
        error = errno;
    }
    if (!in.is_open()) {
        // A file that is not there, and one that is there but cannot be read, are told apart.
        std::string message = "Cannot find file " + path;
        if (directory) {
            message = "Cannot read file " + path + ": it is a directory, not a tow file.";
        } else if (error != ENOENT && error != ENOTDIR) {
            message = "Cannot read file " + path +
                      (error != 0 ? " (" + std::string(std::strerror(error)) + ")." : std::string("."));
        }
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, message, .file = kFixedSource,
                    .function = "read_qyv_file", .line = kOpenFailureLine);
    }
    read_qyv_stream(in, path);
}

void SurfPolyGeom::read_qyv_stream(std::istream& in, const std::string& path) {
    m_fileName = path;
    TowFileScanner scan(in, path);
    constexpr long long kInt32Max = 2147483647LL;
    constexpr long long kInt32Min = -kInt32Max - 1;
    constexpr long long kUInt32Max = 4294967295LL;

    // 1-2: header words and material id.
    for (int w = 1; w <= 3; ++w) {
        scan.word([w] { return "header word " + std::to_string(w) + " of 3"; });
    }
    m_materialId =
        static_cast<std::int32_t>(scan.integer([] { return "the material id"; }, kInt32Min, kInt32Max));

    // 3-5: nodes.
    scan.word([] { return "the word before the node count"; });
    const long long nodeCount = scan.integer([] { return "the node count"; }, 0, kInt32Max);
    for (long long k = 0; k < nodeCount; ++k) {
        scan.integer([&] { return "the id of " + item("node", k, nodeCount); }, kInt32Min, kInt32Max);
        std::vector<double> coords(3);
        static const char* const kAxes[] = {"the x coordinate of ", "the y coordinate of ",
                                            "the z coordinate of "};
        for (int i = 0; i < 3; ++i) {
            coords[i] = scan.coordinate([&] { return kAxes[i] + item("node", k, nodeCount); });
        }
        NodeTopology* node = m_mesh.add_node(std::move(coords));
        node->set_number(static_cast<std::uint32_t>(k));
        node->set_local_number(static_cast<std::uint32_t>(k));
    }
    m_mesh.build_vectors();

    // 6-8: polygons.
    std::string currentWord = scan.word([] { return "the word before the polygon count"; });
    const long long polygonCount = scan.integer([] { return "the polygon count"; }, 0, kInt32Max);
    if (polygonCount == 0) {
        scan.fail("the file has no polygons; a tow surface needs at least one.", __LINE__);
    }
    // Marks of the nodes the polygon being read lists so far (by position), cleared after each.
    std::vector<char> listed(static_cast<std::size_t>(nodeCount), 0);
    std::vector<std::size_t> references;
    std::vector<NodeTopology*> nodes;
    for (long long j = 0; j < polygonCount; ++j) {
        scan.integer([&] { return "the id of " + item("polygon", j, polygonCount); }, kInt32Min, kInt32Max);
        const long long n = scan.integer(
            [&] { return "the node count of " + item("polygon", j, polygonCount); }, kInt32Min, kInt32Max);
        if (n < 3) {
            scan.fail(scan.at_line() + item("polygon", j, polygonCount) + " has " + std::to_string(n) +
                          " nodes; a polygon needs at least 3.",
                      __LINE__);
        }
        nodes.clear();
        references.clear();
        for (long long i = 0; i < n; ++i) {
            const auto what = [&] {
                return "node reference " + std::to_string(i) + " of " + item("polygon", j, polygonCount);
            };
            const long long reference = scan.integer(what, 0, kUInt32Max);
            if (reference >= nodeCount) {
                scan.fail(scan.at_line() + what() + " is " + std::to_string(reference) +
                              ", but the file has " + std::to_string(nodeCount) +
                              " nodes (references count node positions from 0).",
                          __LINE__);
            }
            NodeTopology* node = m_mesh.get_node(static_cast<std::uint32_t>(reference));
            if (listed[static_cast<std::size_t>(reference)] != 0) {
                scan.fail(scan.at_line() + item("polygon", j, polygonCount) + " lists node " +
                              std::to_string(reference) + " twice.",
                          __LINE__);
            }
            listed[static_cast<std::size_t>(reference)] = 1;
            references.push_back(static_cast<std::size_t>(reference));
            nodes.push_back(node);
        }
        for (const std::size_t reference : references) {
            listed[reference] = 0;
        }
        ElementTopology* element = m_mesh.add_element(std::make_unique<ElementTopology>());
        element->initialize(GeomType::POLYGON, nodes, false, false);
        element->set_number(static_cast<std::uint32_t>(j));
    }
    m_polygonsRead = true;

    // 9: skip to the medial marker (the word read before the polygon count is the first candidate).
    while (currentWord != kMedialMarker) {
        if (!scan.next_word(currentWord)) {
            ORVIK_THROW(
                OrvikErrorCode::ERR_GENERAL,
                "EOF reached before the medials data was found.  Looking for: *Medials: in tow file " + path,
                .file = kFixedSource, .function = "read_qyv_file", .line = kNoMarkerLine);
        }
    }

    // 10-11: medial points.
    const long long medialCount = scan.integer([] { return "the medial count"; }, 0, kUInt32Max);
    static const char* const kPlaces[] = {"coordinate 1 of ", "coordinate 2 of ", "coordinate 3 of "};
    for (long long k = 0; k < medialCount; ++k) {
        scan.integer([&] { return "the id of " + item("medial point", k, medialCount); }, 0, kUInt32Max);
        std::vector<double> point(3);
        bool undefined = false;
        for (int i = 0; i < 3; ++i) {
            std::string w;
            point[i] =
                scan.coordinate_prefix([&] { return kPlaces[i] + item("medial point", k, medialCount); }, w);
            undefined = undefined || equals_ignore_case(w, kUndefinedWord);
        }
        if (!undefined) {
            m_medials.push_back(std::move(point));
        }
    }
    if (m_medials.empty()) {
        scan.fail("no medial point was kept (" + std::to_string(medialCount) +
                      " announced, every one of them undefined); the tow direction needs at least one.",
                  __LINE__);
    }
    update_tow_direction();
}

void SurfPolyGeom::get_segment_length_statistics(double& meanLength, double& standardDeviation) const {
    std::vector<double> segmentLengths;
    for (const auto& element : m_mesh.get_elements()) {
        const auto& nodes = element->get_connectivity();
        const std::size_t n = nodes.size();
        if (n == 0) {
            continue;
        }
        for (std::size_t i = 0; i + 1 < n; ++i) {
            segmentLengths.push_back(distance(nodes[i]->get_coords(), nodes[i + 1]->get_coords()));
        }
        segmentLengths.push_back(distance(nodes[n - 1]->get_coords(), nodes[0]->get_coords()));
    }
    meanLength = mean(segmentLengths);
    standardDeviation = standard_deviation(segmentLengths);
}

void SurfPolyGeom::adjust_nodes_to_lie_on_extent(const std::vector<double>& minCoords,
                                                 const std::vector<double>& maxCoords) {
    if (minCoords.size() != 3 || maxCoords.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must be 3.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    const auto clipFailure = [this] {
        ORVIK_THROW(ERR_GENERAL, "Something went wrong while detecting clip plane for the polygons.",
                    .file = kFixedSource, .className = class_name_of(*this),
                    .function = "adjust_nodes_to_lie_on_extent", .line = kClipPlaneLine);
    };
    for (auto& element : m_mesh.get_elements()) {
        const auto& nodes = element->get_connectivity();
        if (nodes.size() <= 10) {
            continue;
        }
        const std::vector<double>& p0 = nodes[0]->get_coords();
        const std::vector<double> a = subtract_vec(nodes[1]->get_coords(), p0);
        const std::vector<double> c = subtract_vec(element->get_centroid(), p0);
        std::vector<double> normal = cross_product(a, c);
        const double length = magnitude(normal);
        if (!(length > 0.0) || !std::isfinite(length)) {
            clipFailure();
        }
        for (double& v : normal) {
            v /= length;
        }
        int axis = -1;
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(normal[i]) > 0.8) {
                axis = i;
            }
        }
        if (axis < 0) {
            clipFailure();
        }
        const double x0 = p0[axis];
        const double dMin = std::fabs(x0 - minCoords[axis]);
        const double dMax = std::fabs(x0 - maxCoords[axis]);
        const double target = dMax > dMin ? minCoords[axis] : maxCoords[axis];
        for (NodeTopology* node : nodes) {
            node->get_coords()[axis] = target;
        }
    }
}

void SurfPolyGeom::collapse_short_segments(double factor) {
    double lengthMean = 0.0;
    double lengthStdDev = 0.0;
    get_segment_length_statistics(lengthMean, lengthStdDev);
    const double threshold = factor * lengthMean;

    m_mesh.renumber();
    m_mesh.update_parents();
    std::map<NodeTopology*, NodeTopology*> nodeReplacements;

    const auto largeParents = [this](NodeTopology* node) {
        int count = 0;
        for (const ElementTopology* parent : m_mesh.get_parent_elements_of_node(node)) {
            if (parent->get_num_nodes() > 6) {
                ++count;
            }
        }
        return count;
    };
    const auto removeFirst = [](ElementTopology* element, NodeTopology* node) {
        std::vector<NodeTopology*> nodes = element->get_connectivity();
        const auto found = std::find(nodes.begin(), nodes.end(), node);
        if (found != nodes.end()) {
            nodes.erase(found);
        }
        element->initialize(GeomType::POLYGON, nodes, false, false);
    };

    // A node that has taken the place of another stays where it is: were it removed in turn, the nodes
    // it stands for would go to a node farther away than the threshold, and on sides that are all short
    // one way (closely spaced cross-sections) whole rings would slide along the tow one after another
    // until the tube is a line. Only the membership of a node is asked of the set.
    std::set<const NodeTopology*> kept;
    const auto survivorFirst = [&](NodeTopology*& node1, NodeTopology*& node2) {
        const int large1 = largeParents(node1);
        const int large2 = largeParents(node2);
        if (large2 > large1 || (large2 == large1 && kept.count(node2) != 0 && kept.count(node1) == 0)) {
            std::swap(node1, node2);
        }
        return kept.count(node2) == 0;
    };

    for (auto& owned : m_mesh.get_elements()) {
        ElementTopology* element = owned.get();
        while (true) {
            auto& sides = element->get_edges();
            if (sides.size() < 3) {
                break;
            }
            NodeTopology* node1 = nullptr;
            NodeTopology* node2 = nullptr;
            for (const auto& side : sides) {
                if (side->get_length() < threshold) {
                    NodeTopology* a = side->get_connectivity()[0];
                    NodeTopology* b = side->get_connectivity()[1];
                    if (a == b || survivorFirst(a, b)) {
                        node1 = a;
                        node2 = b;
                        break;
                    }
                }
            }
            if (node1 == nullptr) {
                break;
            }
            if (node1 == node2) {
                // A node listed twice in a row: drop the repetition, nothing to merge.
                removeFirst(element, node2);
                continue;
            }
            kept.insert(node1);
            nodeReplacements[node2] = node1;
            removeFirst(element, node2);
            const auto parentsOfRemoved = m_mesh.get_parent_elements_of_node(node2);
            for (ElementTopology* parent : parentsOfRemoved) {
                if (parent->has_node(node1) && parent->has_node(node2)) {
                    removeFirst(parent, node2);
                } else {
                    parent->replace_node(node2, node1);
                }
            }
            m_mesh.adjust_parents_for_node_removal(node2, node1);
        }
    }

    m_mesh.clear_derived_data();
    std::set<NodeTopology*> removed;
    for (const auto& entry : nodeReplacements) {
        removed.insert(entry.first);
    }
    m_mesh.remove_nodes(std::move(removed));
    m_mesh.remove_element_if([](const auto& e) { return e->get_num_nodes() <= 2; });
}

void SurfPolyGeom::refine_long_segments(unsigned int k) {
    double lengthMean = 0.0;
    double lengthStdDev = 0.0;
    get_segment_length_statistics(lengthMean, lengthStdDev);
    const double threshold = lengthMean + static_cast<double>(k) * lengthStdDev;

    // A side is the unordered pair of its end nodes (the same key from both polygons).
    using SideKey = std::pair<NodeTopology*, NodeTopology*>;
    const auto keyOf = [](NodeTopology* a, NodeTopology* b) { return a < b ? SideKey(a, b) : SideKey(b, a); };
    std::map<SideKey, std::vector<NodeTopology*>> refinedSegments;
    std::map<SideKey, NodeTopology*> refinementStartNode;

    const auto insertAfter = [](ElementTopology* element, NodeTopology* node1,
                                const std::vector<NodeTopology*>& newNodes) {
        std::vector<NodeTopology*> nodes = element->get_connectivity();
        auto position = std::find(nodes.begin(), nodes.end(), node1);
        if (position != nodes.end()) {
            ++position;
        }
        nodes.insert(position, newNodes.begin(), newNodes.end());
        element->initialize(GeomType::POLYGON, nodes, false, false);
    };

    for (auto& owned : m_mesh.get_elements()) {
        ElementTopology* element = owned.get();
        const auto sides = element->get_edges_shared();
        for (const auto& side : sides) {
            const double length = side->get_length();
            if (!(length > threshold)) {
                continue;
            }
            NodeTopology* node1 = side->get_connectivity()[0];
            NodeTopology* node2 = side->get_connectivity()[1];
            const SideKey key = keyOf(node1, node2);
            const auto stored = refinedSegments.find(key);
            if (stored != refinedSegments.end()) {
                std::vector<NodeTopology*> newNodes = stored->second;
                if (refinementStartNode[key] != node1) {
                    std::reverse(newNodes.begin(), newNodes.end());
                }
                insertAfter(element, node1, newNodes);
                continue;
            }
            const int numSubSegments = static_cast<int>((length + 0.5 * lengthMean) / lengthMean);
            const auto points = linspace(node1->get_coords(), node2->get_coords(), numSubSegments);
            std::vector<NodeTopology*> newNodes;
            for (std::size_t p = 1; p + 1 < points.size(); ++p) {
                newNodes.push_back(m_mesh.add_node(points[p]));
            }
            insertAfter(element, node1, newNodes);
            refinedSegments[key] = newNodes;
            refinementStartNode[key] = node1;
        }
    }
}

void SurfPolyGeom::shrink_towards_medial(int axis, double min, double max, double fraction) {
    if (axis < 0 || axis > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The shrink axis must be 0, 1 or 2.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    std::vector<double> values;
    values.reserve(m_medials.size());
    for (const auto& point : m_medials) {
        values.push_back(point.at(axis));
    }
    const double m = mean(values);
    const double tol = NodeTopology::get_tolerance();
    for (auto& node : m_mesh.get_nodes()) {
        double& x = node->get_coords()[axis];
        if (std::fabs(x - min) > tol && std::fabs(x - max) > tol) {
            x = x - fraction * (x - m);
        }
    }
}

void SurfPolyGeom::update_tow_direction() {
    if (m_medials.empty()) {
        m_towDirection = 2;
        return;
    }
    m_towDirection = tow_direction_of(m_medials.front(), m_medials.back());
}

void SurfPolyGeom::refresh_mesh() {
    m_mesh.renumber();
    m_mesh.clear_vectors();
    m_mesh.clear_element_faces_and_edges();
}

void SurfPolyGeom::reverse_element_connectivity() {
    for (auto& element : m_mesh.get_elements()) {
        std::vector<NodeTopology*> nodes = element->get_connectivity();
        std::reverse(nodes.begin(), nodes.end());
        element->initialize(element->get_type(), nodes, false, false);
    }
    m_polygonsRead = !m_polygonsRead;
}

} // namespace OrvikMesh
