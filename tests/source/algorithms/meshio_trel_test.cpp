// Native file sets written from a mesh and read back part by part: a mesh of every element type with
// domains, orientations, groups and seven element arrays; which companions exist; sets written into
// another directory; geometrically partitioned boxes read part by part; what the writer refuses; and
// malformed sets that the reader refuses.
#include "common/platform/parallel.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "source/trel/trelnativelibinterface.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"
#include "trel/source/treldatareader.h"
#include "trel/source/treldatawriter.h"
#include "trel/source/trelgroupreader.h"
#include "trel/source/trelgroupwriter.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmeshwriter.h"
#include "trel/source/trelmetareader.h"
#include "trel/source/trelmetawriter.h"

using namespace OrvikMesh;
using OrvikTest::read_text;
using TRELNativeInterface::DataMetaData;
using TRELNativeInterface::DataType;

// The callback types are spelled with the element class of each mesh form, since a callback
// receives a pointer to that class. The extern declarations leave the instantiation to the
// library, so these signatures must match its own.
extern template void OrvikMesh::write_trel_files(StandardMesh&, const std::string&, std::vector<DataMetaData>,
                                                 ElementDataCallback<ElementTopology>,
                                                 NodalByElementDataCallback<ElementTopology>);
extern template void OrvikMesh::write_trel_files(FMMesh&, const std::string&, std::vector<DataMetaData>,
                                                 ElementDataCallback<FMElementTopology>,
                                                 NodalByElementDataCallback<FMElementTopology>);
extern template void OrvikMesh::write_trel_files(StandardMesh&, const std::string&);
extern template void OrvikMesh::write_trel_files(FMMesh&, const std::string&);
extern template void OrvikMesh::read_trel_partition(StandardMesh&, const std::string&, int, int);
extern template void OrvikMesh::read_trel_partition(FMMesh&, const std::string&, int, int);

namespace {

namespace fs = std::filesystem;
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;

// Sets both the number of arrays that seven_arrays() declares and the length of Values, so an
// array id is always a valid index into an element's values.
constexpr int kArrays = 7;
using Values = std::array<double, kArrays>;

// Seven "Element" arrays of one component, as the textile pipeline writes them.
std::vector<DataMetaData> seven_arrays() {
    // Ids run from 0 and equal the position in Values, which is what lets the callback of Expected
    // index by id.
    std::vector<DataMetaData> meta;
    for (int id = 0; id < kArrays; ++id) {
        meta.emplace_back(id, DataType::Element, 1, "array" + std::to_string(id),
                          std::vector<std::string>{"v"});
    }
    return meta;
}

// Gives a quaternion with four different components that are not round numbers. For a = 0 it is
// the identity; otherwise the scalar part 1/n falls below 1, about 0.875 for a = 0.5, so that the
// writer has an orientation worth a file.
Rotation rotation(double a) {
    Rotation r;
    const double n = std::sqrt(1.0 + a * a + 2.0 * a * a / 9.0);
    r.set_quaternion(1.0 / n, a / n, -a / (3.0 * n), std::sqrt(2.0) * a / (3.0 * n));
    return r;
}

// What the test remembers of the mesh it wrote, by element pointer (pointers outlive renumbering).
template <class MeshT>
struct Expected {
    using ElementT = typename MeshT::ElementType;
    // Keyed by pointer because the writer may change element numbers, while the element objects
    // stay where they are.
    std::map<const ElementT*, Values> values;
    // The returned function holds this, so the Expected object must outlive each write that uses
    // it. An element without an entry makes at() throw instead of yielding a made-up value.
    ElementDataCallback<ElementT> callback() const {
        return [this](int id, ElementT* e) {
            return std::vector<double>{values.at(e)[static_cast<std::size_t>(id)]};
        };
    }
};

// One element of each of the eighteen types the native files know, each with its own nodes at
// coordinates with endless binary expansions; domains 0..3; orientations none, one per element, or
// one per node; node groups "corners" and "emptyNodes", element groups "solids" and "emptyElements".
template <class MeshT>
void make_every_type_mesh(MeshT& mesh, Expected<MeshT>& expected) {
    // The order matters: positions 0 to 7 are the line and plane types, and from 8 (T3D4N) on come
    // the solids, which the group test below depends on.
    const std::vector<GeomType> types = {L1D2N, L1D3N, T2D3N, Q2D4N, C2D4N,  T2D6N,  Q2D8N,  C2D6N,  T3D4N,
                                         W3D6N, H3D8N, P3D5N, C3D8N, T3D10N, W3D15N, H3D20N, P3D13N, C3D16N};
    // Groups are created before they get members. Two of them are never filled, so that empty
    // groups also have to pass through the files.
    mesh.add_node_group("corners");
    mesh.add_node_group("emptyNodes");
    mesh.add_element_group("solids");
    mesh.add_element_group("emptyElements");
    int counter = 0;
    // The counter runs on across the elements, so no node is shared and each one has its own
    // coordinates; a mixed-up reference therefore shows.
    for (std::size_t t = 0; t < types.size(); ++t) {
        std::vector<NodeTopology*> nodes;
        for (int k = 0; k < get_num_nodes(types[t]); ++k, ++counter) {
            nodes.push_back(mesh.add_node(
                std::vector<double>{counter / 3.0, std::sqrt(2.0) * counter, -std::exp(0.1 * counter)}));
        }
        mesh.add_node_to_group("corners", nodes.front());
        auto* e = mesh.add_element();
        e->initialize(types[t], nodes, false, false);
        e->set_domain(static_cast<std::uint16_t>(t % 4));
        // The position modulo 3 picks the storage: 0 leaves the element without orientations, 1
        // allocates a single one and 2 one per node. L1D3N at position 1 gets rotation(1.1), and
        // T2D3N at position 2 gets three different ones.
        if (t % 3 == 1) {
            e->allocate_orientations(true);
            e->get_orientations()[0] = rotation(0.1 + t);
        } else if (t % 3 == 2) {
            e->allocate_orientations(false);
            for (std::size_t k = 0; k < e->get_orientations().size(); ++k) {
                e->get_orientations()[k] = rotation(std::sqrt(3.0) * (t + 1) + k / 7.0);
            }
        }
        if (t >= 8) {
            mesh.add_element_to_group("solids", e);
        }
        Values v{};
        for (int id = 0; id < kArrays; ++id) {
            // The value depends on both the element and the array, so swapped arrays or shifted
            // elements do not compare equal. For t = 0 and id = 2 it is sin(1).
            v[static_cast<std::size_t>(id)] = std::sin(1.0 + t) * (id + 1) / 3.0;
        }
        expected.values[e] = v;
    }
}

// Compares the bytes and not with ==, which would take 0.0 and -0.0 as equal and a NaN as
// different from itself. The files are expected to give back the very same double.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Nodes, elements (numbers, partitions, domains, types, connectivity by node number, orientations bit
// by bit) and groups (member numbers) of two meshes, in list order.
template <class MeshA, class MeshB>
void expect_same_mesh(const MeshA& a, MeshB& b, const std::string& label) {
    // A failed ASSERT leaves this helper only, not the test that called it. The equal counts are
    // needed because the second mesh is walked in step with the first without an end test.
    ASSERT_EQ(a.get_num_nodes(), b.get_num_nodes()) << label;
    ASSERT_EQ(a.get_num_elements(), b.get_num_elements()) << label;
    auto nb = b.get_nodes().begin();
    std::uint32_t position = 0;
    for (const auto& na : a.get_nodes()) {
        EXPECT_EQ(na->get_number(), (*nb)->get_number()) << label;
        EXPECT_EQ(na->get_partition(), (*nb)->get_partition()) << label;
        // The local number is compared with the list position and not with the other mesh, so this
        // part also proves that the mesh read back is numbered in order.
        EXPECT_EQ((*nb)->get_local_number(), position++) << label;
        ASSERT_EQ(na->get_coords().size(), (*nb)->get_coords().size()) << label;
        for (std::size_t i = 0; i < na->get_coords().size(); ++i) {
            EXPECT_TRUE(same_bits(na->get_coords()[i], (*nb)->get_coords()[i])) << label;
        }
        ++nb;
    }
    auto eb = b.get_elements().begin();
    position = 0;
    for (const auto& ea : a.get_elements()) {
        const auto& other = **eb;
        const std::string at = label + ", element " + std::to_string(ea->get_number());
        EXPECT_EQ(ea->get_number(), other.get_number()) << at;
        EXPECT_EQ(other.get_local_number(), position++) << at;
        EXPECT_EQ(ea->get_partition(), other.get_partition()) << at;
        EXPECT_EQ(ea->get_domain(), other.get_domain()) << at;
        EXPECT_EQ(ea->get_type(), other.get_type()) << at;
        ASSERT_EQ(ea->get_num_nodes(), other.get_num_nodes()) << at;
        for (std::size_t k = 0; k < ea->get_num_nodes(); ++k) {
            // The two meshes own different node objects, so nodes are matched by number; pointers
            // could never be equal.
            EXPECT_EQ(ea->get_connectivity()[k]->get_number(), other.get_connectivity()[k]->get_number())
                << at;
        }
        ASSERT_EQ(ea->get_orientations().size(), other.get_orientations().size()) << at;
        for (std::size_t k = 0; k < ea->get_orientations().size(); ++k) {
            // All four components are compared bit by bit, so normalising a quaternion again on
            // the way would be noticed.
            const auto qa = ea->get_orientations()[k].get_quaternion();
            const auto qb = other.get_orientations()[k].get_quaternion();
            for (int c = 0; c < 4; ++c) {
                EXPECT_TRUE(same_bits(qa[c], qb[c])) << at << " orientation " << k;
            }
        }
        ++eb;
    }
    EXPECT_EQ(a.get_node_group_names(), b.get_node_group_names()) << label;
    EXPECT_EQ(a.get_element_group_names(), b.get_element_group_names()) << label;
    // The groups are fetched through a non-const reference. They are only read here, and the
    // meshes passed in by the tests are not const objects themselves.
    auto& writable = const_cast<MeshA&>(a);
    for (const auto& name : a.get_node_group_names()) {
        // Members are gathered as sets of numbers because a group holds pointers, whose order says
        // nothing about the order of the elements or nodes.
        std::set<std::uint32_t> na;
        std::set<std::uint32_t> nb2;
        for (const auto* n : writable.get_node_group(name)) {
            na.insert(n->get_number());
        }
        for (const auto* n : b.get_node_group(name)) {
            nb2.insert(n->get_number());
        }
        EXPECT_EQ(na, nb2) << label << " node group " << name;
    }
    for (const auto& name : a.get_element_group_names()) {
        std::set<std::uint32_t> ea;
        std::set<std::uint32_t> eb2;
        for (const auto* e : writable.get_element_group(name)) {
            ea.insert(e->get_number());
        }
        for (const auto* e : b.get_element_group(name)) {
            eb2.insert(e->get_number());
        }
        EXPECT_EQ(ea, eb2) << label << " element group " << name;
    }
}

// Array id of part p of a data file: one value per element in block order.
std::vector<double> read_array(const std::string& path, int part, int id) {
    // Goes through the native data reader, so the stored arrays are checked without the mesh
    // reader in between.
    TRELNativeInterface::DataReader reader;
    reader.open(path);
    std::vector<std::vector<double>> values;
    reader.read_part_unique_data(part, id, values);
    std::vector<double> flat;
    for (const auto& tuple : values) {
        // The size is checked with EXPECT and the value taken with at(), so an empty tuple ends in
        // an exception and not in a read past the end.
        EXPECT_EQ(tuple.size(), 1u);
        flat.push_back(tuple.at(0));
    }
    return flat;
}

template <class MeshT>
class TrelFileSet : public ::testing::Test {};
TYPED_TEST_SUITE(TrelFileSet, MeshForms);

// The broadest round trip: one part, every companion file, and a comparison of mesh and arrays
// down to the bit.
TYPED_TEST(TrelFileSet, EveryElementTypeWithEverythingReadsBackEqual) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh;
    Expected<TypeParam> expected;
    make_every_type_mesh(mesh, expected);
    const std::string base = (dir.path() / "m").string();
    // The last argument, the callback for values per element node, may stay empty because none of
    // the seven arrays is of that type.
    write_trel_files(mesh, base, seven_arrays(), expected.callback(), {});

    // This mesh has orientations, groups and arrays, so all companions are due: meta, mesh,
    // orientation, group and data file.
    for (const char* ext : {".trelx", ".trelm", ".trelo", ".trelg", ".treld"}) {
        EXPECT_TRUE(fs::exists(base + ext)) << ext;
    }
    // Renumbered in list order.
    std::uint32_t i = 0;
    // The check is on the mesh that was written: the writer numbers the caller's own nodes in list
    // order.
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_number(), i++);
    }

    TypeParam back;
    // The reader takes the path of the meta file and finds the companions through it. The two
    // zeros are the part and the time step.
    read_trel_partition(back, base + ".trelx", 0, 0);
    expect_same_mesh(mesh, back, "every type");
    // The lookup vectors exist because this set has a group file; the orientation test below shows
    // the opposite for a set without one.
    EXPECT_TRUE(back.vectors_built());

    for (int id = 0; id < kArrays; ++id) {
        const auto values = read_array(base + ".treld", 0, id);
        ASSERT_EQ(values.size(), mesh.get_num_elements());
        std::size_t k = 0;
        // Values stand in the file in the order of the element list, so the k-th value belongs to
        // the k-th element.
        for (const auto& e : mesh.get_elements()) {
            EXPECT_TRUE(same_bits(values[k++], expected.values.at(e.get())[static_cast<std::size_t>(id)]))
                << "array " << id << " element " << e->get_number();
        }
    }
}

// A set carries an orientation file when at least one orientation differs from the identity.
// Merely allocated identity orientations produce neither the file nor an entry in the meta file.
TYPED_TEST(TrelFileSet, OrientationFileOnlyWhenSomeOrientationIsNotTheIdentity) {
    struct Case {
        const char* name;
        double w; // scalar part of the one orientation that is not left at the identity
        bool file;
    };
    // Only w decides: (1, 0.3, 0, 0) counts as the identity.
    for (const Case& c : {Case{"identity", 1.0, false}, Case{"w just below 1", 0.9999, true}}) {
        OrvikTest::ScratchDir dir;
        TypeParam mesh;
        OrvikTest::make_hex_grid(mesh, 2, 1, 1);
        for (auto& e : mesh.get_elements()) {
            e->allocate_orientations(false);
        }
        // Touches one node of the last element alone. A writer that looked at the first element,
        // or at the first orientation of each, would miss it and leave the file out.
        mesh.get_last_element()->get_orientations()[3].set_quaternion(c.w, 0.3, 0.0, 0.0);
        const std::string base = (dir.path() / "o").string();
        write_trel_files(mesh, base);
        EXPECT_EQ(fs::exists(base + ".trelo"), c.file) << c.name;
        // File and meta entry have to go together, as the reader follows the meta file.
        EXPECT_EQ(read_text(base + ".trelx").find("\"orientation\"") != std::string::npos, c.file) << c.name;
        EXPECT_FALSE(fs::exists(base + ".treld")) << c.name;
        EXPECT_FALSE(fs::exists(base + ".trelg")) << c.name;
        TypeParam back;
        read_trel_partition(back, base + ".trelx", 0, 0);
        EXPECT_FALSE(back.vectors_built()) << c.name << ": no group files, no lookup vectors";
        const auto* last = back.get_last_element();
        if (c.file) {
            ASSERT_EQ(last->get_orientations().size(), 8u) << c.name;
            EXPECT_EQ(last->get_orientations()[3].get_quaternion(),
                      (std::array<double, 4>{c.w, 0.3, 0.0, 0.0}));
            // Once the file exists it holds the orientations of all elements: the first one is all
            // identity and still comes back with one per node, eight for a hexahedron.
            EXPECT_EQ(back.get_first_element()->get_orientations().size(), 8u);
        } else {
            // Here the round trip is not literal. Eight identity orientations were allocated, none
            // was written, and the element read back has an empty list.
            EXPECT_TRUE(last->get_orientations().empty()) << c.name;
        }
    }
}

// A one-part set renumbers its mesh in list order and drops the lookup vectors, whether the numbers
// were in place already or one of them was off; the files are the same either way.
TYPED_TEST(TrelFileSet, OnePartSetNumbersItsMeshInListOrder) {
    // Steps through the list from its beginning and hands out the raw pointer; the mesh keeps
    // ownership.
    const auto node_at = [](TypeParam& mesh, std::size_t k) {
        return std::next(mesh.get_nodes().begin(), k)->get();
    };
    const auto element_at = [](TypeParam& mesh, std::size_t k) {
        return std::next(mesh.get_elements().begin(), k)->get();
    };
    // Each case after the first spoils a single field, so each kind of number has to trigger the
    // renumbering on its own. Setting the number of element 1 to 0, for example, duplicates that
    // of element 0.
    const struct Case {
        const char* name;
        std::function<void(TypeParam&)> disturb;
    } cases[] = {
        {"in place", [](TypeParam&) {}},
        {"a node's number", [&](TypeParam& m) { node_at(m, 3)->set_number(40); }},
        {"a node's local number", [&](TypeParam& m) { node_at(m, 0)->set_local_number(7); }},
        {"an element's number", [&](TypeParam& m) { element_at(m, 1)->set_number(0); }},
        {"an element's local number", [&](TypeParam& m) { element_at(m, 0)->set_local_number(1); }},
    };
    OrvikTest::ScratchDir dir;
    // Filled by the first case, whose numbers are already in place, and then the reference for the
    // later ones.
    std::string inPlaceBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        OrvikTest::make_hex_grid(mesh, 2, 1, 1);
        // Numbers and lookup vectors are put in order first. That the vectors are gone afterwards
        // is then the work of the writer, even in the case where nothing was disturbed.
        mesh.renumber();
        mesh.build_vectors();
        c.disturb(mesh);
        const std::string base = (dir.path() / "n").string();
        write_trel_files(mesh, base);
        EXPECT_FALSE(mesh.vectors_built());
        EXPECT_TRUE(mesh.numbered_in_list_order());
        const std::string bytes = read_text(base + ".trelm");
        if (inPlaceBytes.empty()) {
            inPlaceBytes = bytes;
        }
        // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
        EXPECT_TRUE(bytes == inPlaceBytes);
    }
}

// The meta file has to name its companions relative to itself. Names relative to the working
// directory of the writer would break as soon as the reader runs elsewhere.
TYPED_TEST(TrelFileSet, SetWrittenIntoAnotherDirectoryReadsFromAnyWorkingDirectory) {
    OrvikTest::ScratchDir dir;
    dir.make_dir("out");
    dir.make_dir("elsewhere");
    TypeParam mesh;
    Expected<TypeParam> expected;
    make_every_type_mesh(mesh, expected);
    {
        // The guard covers this block, in which the relative base "out/m" is resolved against the
        // scratch directory.
        OrvikTest::WorkingDirGuard here(dir.path());
        write_trel_files(mesh, "out/m", seven_arrays(), expected.callback(), {});
    }
    const std::string meta = read_text(dir.path() / "out" / "m.trelx");
    // Bare file names are required. With "out/m.trelm" in the meta file a reader would look for
    // out/out/m.trelm.
    EXPECT_NE(meta.find("\"mesh\": \"m.trelm\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("\"m.trelg\""), std::string::npos) << meta;
    EXPECT_EQ(meta.find("out/"), std::string::npos) << meta;

    // Reads from a sibling directory, where the path is ../out/m.trelx, and from the directory of
    // the set itself, where it is just m.trelx.
    for (const fs::path& cwd : {dir.path() / "elsewhere", dir.path() / "out"}) {
        OrvikTest::WorkingDirGuard there(cwd);
        TypeParam back;
        const std::string metaPath = fs::relative(dir.path() / "out" / "m.trelx", cwd).string();
        read_trel_partition(back, metaPath, 0, 0);
        expect_same_mesh(mesh, back, "read from " + cwd.string());
    }
}

// Writes a partitioned box, reads every part and checks that part p holds exactly the elements with a
// node of partition p, each with its nodes, coordinates, orientation, data and group memberships.
template <class MeshT>
void check_partitioned_box(const std::string& base, const std::string& metaPath, const fs::path* workDir) {
    // The base handed to the writer may be relative to workDir, while metaPath must be valid from
    // the working directory in which the parts are read.
    MeshT mesh;
    OrvikTest::make_hex_grid(mesh, 4, 4, 2, 2.0, 2.0, 1.0);
    // Break the ties at x = 1 and y = 1 so the expected parts do not hinge on the tree's choice.
    for (auto& n : mesh.get_nodes()) {
        // x moves by an amount that grows with the old y, and y by one that grows with z. Nodes on
        // the plane x = 1 end up between 1.0005 at y = 0 and 1.0025 at y = 2, so they no longer
        // tie. The x line has to come first to use the unshifted y.
        n->get_coord(0) += 1e-3 * (n->get_coord(1) + 0.5);
        n->get_coord(1) += 1e-3 * (n->get_coord(2) + 0.5);
    }
    mesh.add_node_group("bottom");
    mesh.add_element_group("odd");
    for (auto& n : mesh.get_nodes()) {
        // Exact comparison works because z is left untouched by the shift above.
        if (n->get_coord(2) == 0.0) {
            mesh.add_node_to_group("bottom", n.get());
        }
    }
    Expected<MeshT> expected;
    int k = 0;
    for (auto& e : mesh.get_elements()) {
        e->allocate_orientations(true);
        // k is raised before use, so the first element has k = 1 and belongs to "odd". The group
        // test below and the array values use the same k.
        e->get_orientations()[0] = rotation(0.01 * ++k);
        if (k % 2 == 1) {
            mesh.add_element_to_group("odd", e.get());
        }
        Values v{};
        for (int id = 0; id < kArrays; ++id) {
            v[static_cast<std::size_t>(id)] = k + id / 7.0;
        }
        expected.values[e.get()] = v;
    }
    // Two by two by one gives four parts. The counts are nodes per part, so they must add up to
    // the node count of the mesh.
    const auto counts = partition_geometric(mesh, 2, 2, 1);
    ASSERT_EQ(counts.size(), 4u);
    std::uint32_t total = 0;
    for (const auto c : counts) {
        EXPECT_GT(c, 0u);
        total += c;
    }
    EXPECT_EQ(total, mesh.get_num_nodes());
    // Elements read back are different objects from the keys of expected, so the values are also
    // kept by number. The map is filled after the partitioning, to match the numbers that go into
    // the files.
    std::map<std::uint32_t, Values> valuesByNumber;
    for (const auto& e : mesh.get_elements()) {
        valuesByNumber[e->get_number()] = expected.values.at(e.get());
    }
    {
        // A pointer makes the guard optional. It ends with this block, so the working directory is
        // back before the parts are read.
        std::unique_ptr<OrvikTest::WorkingDirGuard> guard;
        if (workDir != nullptr) {
            guard = std::make_unique<OrvikTest::WorkingDirGuard>(*workDir);
        }
        write_trel_files(mesh, base, seven_arrays(), expected.callback(), {});
    }

    std::size_t elementsInParts = 0;
    for (int p = 0; p < 4; ++p) {
        MeshT part;
        read_trel_partition(part, metaPath, p, 0);
        const std::string label = "part " + std::to_string(p);
        std::map<std::uint32_t, typename MeshT::ElementType*> byNumber;
        // An index by number, since a part holds a selection of the elements and their positions
        // differ from those in the full mesh.
        for (auto& e : part.get_elements()) {
            byNumber[e->get_number()] = e.get();
        }
        std::set<std::uint32_t> partNodes;
        std::size_t inPart = 0;
        for (const auto& e : mesh.get_elements()) {
            bool touches = false;
            for (const auto* n : e->get_connectivity()) {
                // Membership follows the nodes: an element belongs to each part that owns at least
                // one of them. An element across a cut is therefore expected in several parts.
                touches = touches || n->get_partition() == p;
            }
            if (!touches) {
                // An element that does not touch the part must be absent; without this check a
                // part holding too much would surface only in the totals.
                EXPECT_EQ(byNumber.count(e->get_number()), 0u) << label;
                continue;
            }
            ++inPart;
            const auto found = byNumber.find(e->get_number());
            ASSERT_NE(found, byNumber.end()) << label << " lacks element " << e->get_number();
            auto* r = found->second;
            EXPECT_EQ(r->get_partition(), e->get_partition()) << label;
            ASSERT_EQ(r->get_num_nodes(), e->get_num_nodes());
            for (std::size_t i = 0; i < e->get_num_nodes(); ++i) {
                const auto* a = e->get_connectivity()[i];
                const auto* b = r->get_connectivity()[i];
                EXPECT_EQ(a->get_number(), b->get_number()) << label;
                // Nodes keep their owning partition even when it is another part, so a part can
                // tell its own nodes from those it holds for the sake of its elements.
                EXPECT_EQ(a->get_partition(), b->get_partition()) << label;
                EXPECT_EQ(a->get_coords(), b->get_coords()) << label;
                // The set drops repeats from shared nodes. Its size is compared below with the
                // node count of the part, which rules out missing nodes as well as unused ones.
                partNodes.insert(a->get_number());
            }
            ASSERT_EQ(r->get_orientations().size(), 1u) << label;
            EXPECT_EQ(r->get_orientations()[0].get_quaternion(), e->get_orientations()[0].get_quaternion())
                << label;
            // Both counts are 0 or 1, so the line checks membership and absence at once.
            EXPECT_EQ(part.get_element_group("odd").count(r), mesh.get_element_group("odd").count(e.get()))
                << label << " element " << e->get_number();
        }
        EXPECT_EQ(part.get_num_elements(), inPart) << label;
        // Adds up the elements over the parts. The sum has to exceed the element count of the
        // mesh, since those on the cuts are counted more than once.
        elementsInParts += inPart;
        EXPECT_EQ(part.get_num_nodes(), partNodes.size()) << label;
        // Bottom nodes of the part, and nothing else, are in "bottom".
        std::size_t bottom = 0;
        for (const auto& n : part.get_nodes()) {
            const bool isBottom = n->get_coord(2) == 0.0;
            bottom += isBottom ? 1 : 0;
            // Checks each node both ways, while the size comparison after the loop would reveal
            // members that are not nodes of this part.
            EXPECT_EQ(part.get_node_group("bottom").count(n.get()), isBottom ? 1u : 0u) << label;
        }
        EXPECT_EQ(part.get_node_group("bottom").size(), bottom) << label;
        // Data aligned with the element block.
        const fs::path dataPath = fs::path(metaPath).replace_extension(".treld");
        // The order of the values must be that of the elements in the part, which is not the order
        // of the whole mesh; the number of each element leads back to the value written for it.
        for (int id = 0; id < kArrays; ++id) {
            const auto values = read_array(dataPath.string(), p, id);
            ASSERT_EQ(values.size(), part.get_num_elements()) << label;
            std::size_t i = 0;
            for (const auto& r : part.get_elements()) {
                EXPECT_TRUE(
                    same_bits(values[i++], valuesByNumber.at(r->get_number())[static_cast<std::size_t>(id)]))
                    << label << " array " << id << " element " << r->get_number();
            }
        }
    }
    EXPECT_GT(elementsInParts, mesh.get_num_elements())
        << "elements on the cuts are written in several parts";
}

TYPED_TEST(TrelFileSet, PartitionedBoxReadsBackPartByPart) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "box").string();
    // An absolute base works from any working directory, so no guard is needed.
    check_partitioned_box<TypeParam>(base, base + ".trelx", nullptr);
}

TYPED_TEST(TrelFileSet, PartitionedBoxWrittenIntoAnotherDirectory) {
    OrvikTest::ScratchDir dir;
    dir.make_dir("sets/box");
    // The writer gets a relative base two directories deep and runs in the scratch directory,
    // while the reader gets the absolute path of the meta file.
    check_partitioned_box<TypeParam>("sets/box/b", (dir.path() / "sets/box/b.trelx").string(), &dir.path());
}

// ---- what the writer refuses, and the sets at its edges ----

TEST(TrelFileSetWriter, UnsupportedArrayTypesAreRefusedAndLeaveNoMetaFile) {
    struct Case {
        const char* name;
        // A plain integer, cast to DataType below, so that a value without an enumerator can be
        // tried too. For that one the message ends without a type name.
        int type;
        bool partitioned;
        const char* typeName;
        // The number differs between the one-part and the partitioned write, which shows that each
        // of the two paths makes the refusal itself.
        int line;
    };
    const Case cases[] = {{"QuadPoint, one part", 7, false, "QuadPoint", 355},
                          {"Orientation, one part", 9, false, "Orientation", 355},
                          {"no such type, one part", 3, false, "", 355},
                          {"QuadPoint, two parts", 7, true, "QuadPoint", 404}};
    for (const Case& c : cases) {
        OrvikTest::ScratchDir dir;
        StandardMesh mesh;
        OrvikTest::make_hex_grid(mesh, 2, 1, 1);
        if (c.partitioned) {
            partition_geometric(mesh, 2, 1, 1);
        }
        const std::string base = (dir.path() / "u").string();
        // A meta file left by an earlier run must not survive a failed write, or it would describe
        // companions that have been replaced or removed since.
        dir.write_file("u.trelx", "{\"left\": \"from an earlier run\"}");
        std::vector<DataMetaData> meta = seven_arrays();
        // The refused array comes last, behind seven valid ones, so the valid arrays in front of
        // it must not cause a data file to be left behind.
        meta.emplace_back(7, static_cast<DataType>(c.type), 1, "odd", std::vector<std::string>{"v"});
        const auto values = [](int, ElementTopology*) { return std::vector<double>{1.0}; };
        try {
            write_trel_files(mesh, base, meta, values, {});
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_TRUE(OrvikTest::has_text(
                e,
                std::string(
                    "Writing this type of data is not supported yet in the write_trel_files method: ") +
                    c.typeName,
                "ERR_GENERAL", "source/algorithms/meshiodistributed", "", "write_trel_files"))
                << c.name;
            EXPECT_NE(std::string(e.what()).find(":" + std::to_string(c.line) + " in"), std::string::npos)
                << c.name << "\n"
                << e.what();
        }
        EXPECT_FALSE(fs::exists(base + ".trelx")) << c.name << ": no meta file may claim an unfinished set";
        EXPECT_FALSE(fs::exists(base + ".treld")) << c.name << ": no unfinished data file is left";
    }
}

TEST(TrelFileSetWriter, ArraysNeedTheirCallbackAndTuplesOfTheirSize) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "c").string();
    StandardMesh mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    // One orientation off the identity makes an orientation file due, so that its removal after a
    // failure can be tested.
    mesh.get_first_element()->allocate_orientations(true);
    mesh.get_first_element()->get_orientations()[0] = rotation(0.5);
    // Calling an empty std::function throws bad_function_call. The writer lets it through, yet
    // still has to clean up on the way out.
    EXPECT_THROW(write_trel_files(mesh, base, seven_arrays(), {}, {}), std::bad_function_call);
    EXPECT_FALSE(fs::exists(base + ".trelx"));
    // The mesh file stays after the failure; the checks around it show that meta and orientation
    // file do not.
    EXPECT_TRUE(fs::exists(base + ".trelm"));
    EXPECT_FALSE(fs::exists(base + ".trelo")) << "the orientation file was written before the failure";
    // An array of this type takes its values from the last callback, so leaving that one empty has
    // to fail in the same way.
    const std::vector<DataMetaData> byElement = {
        DataMetaData(0, DataType::NodalByElement, 1, "n", std::vector<std::string>{"v"})};
    EXPECT_THROW(write_trel_files(mesh, base, byElement, {}, {}), std::bad_function_call);
    // Two values for arrays declared with one component. Here the failure is raised by the native
    // library and not by the callback, and the same files have to be gone afterwards.
    const auto pair = [](int, ElementTopology*) { return std::vector<double>{1.0, 2.0}; };
    try {
        write_trel_files(mesh, base, seven_arrays(), pair, {});
        ADD_FAILURE() << "a tuple of two values for a one-component array was written";
    } catch (const TRELNativeInterface::MsgException& e) {
        EXPECT_EQ(e.get_code(), TRELNativeInterface::MsgErrorCode::ERR_PARAMETER_WRONG_SIZE) << e.what();
    }
    EXPECT_FALSE(fs::exists(base + ".trelx"));
    EXPECT_FALSE(fs::exists(base + ".treld"));
    EXPECT_FALSE(fs::exists(base + ".trelo"));
}

TEST(TrelFileSetWriter, MetaFileThatCannotBeWrittenFailsTheCallAndNamesIt) {
    // The meta file is written last; when that fails the call throws (it does not return as if the set
    // were written), the message names the meta file, and the companions that need it are removed.
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& metaPath);
    };
    // The two cases differ in what a plain remove would do: it deletes an empty directory but
    // fails on one with a file in it. In both the directory must still be there after the call.
    const Case cases[] = {
        {"a directory in its place", [](const fs::path& p) { fs::create_directory(p); }},
        {"a directory with a file in its place",
         [](const fs::path& p) {
             fs::create_directory(p);
             std::ofstream(p / "keep.txt") << "kept";
         }},
    };
    for (const Case& c : cases) {
        OrvikTest::ScratchDir dir;
        const std::string base = (dir.path() / "m").string();
        c.prepare(base + ".trelx");
        StandardMesh mesh;
        OrvikTest::make_hex_grid(mesh, 1, 1, 1);
        // With an orientation and seven arrays, both companions that have to be removed are due in
        // this write.
        mesh.get_first_element()->allocate_orientations(true);
        mesh.get_first_element()->get_orientations()[0] = rotation(0.5);
        const auto values = [](int, ElementTopology*) { return std::vector<double>{1.0}; };
        // Capturing starts before the write and must be ended by GetCapturedStderr in the same
        // pass, because googletest allows one capture at a time.
        testing::internal::CaptureStderr();
        try {
            write_trel_files(mesh, base, seven_arrays(), values, {});
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const TRELNativeInterface::MsgException& e) {
            EXPECT_EQ(e.get_code(), TRELNativeInterface::MsgErrorCode::ERR_COULDNT_OPEN_STREAM) << e.what();
            EXPECT_NE(std::string(e.what()).find("meta file " + base + ".trelx"), std::string::npos)
                << c.name << "\n"
                << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": the exception alone reports it";
        EXPECT_TRUE(fs::is_directory(base + ".trelx")) << c.name << ": what stood there is not the writer's";
        EXPECT_FALSE(fs::exists(base + ".trelo")) << c.name;
        EXPECT_FALSE(fs::exists(base + ".treld")) << c.name;
        // Two entries are left: the directory named m.trelx and the mesh file m.trelm. One more
        // would be a leftover temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << c.name << ": only the directory and the mesh file, no temporary file";
    }
}

TEST(TrelFileSetWriter, BaseNameWithoutFileNameIsRefusedBeforeAnyFile) {
    OrvikTest::ScratchDir dir;
    StandardMesh mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    // The empty string and a path ending in a slash both leave nothing to put in front of the
    // extensions.
    for (const std::string& base : {std::string(""), (dir.path() / "sub").string() + "/"}) {
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { write_trel_files(mesh, base); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
            "The base name \"" + base + "\" of a native file set has no file name.",
            "source/algorithms/meshiodistributed", "write_trel_files"))
            << base;
    }
    // The refusal comes before any work on disk, so not even the directory "sub" is created.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Without nodes there is no dimension to take over, so 0 is stored. The set still has part 0,
// which is why it can be read back as an empty mesh instead of failing for an unknown part.
TEST(TrelFileSetWriter, EmptyMeshIsOnePartOfDimensionZero) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "e").string();
    StandardMesh mesh;
    write_trel_files(mesh, base);
    TRELNativeInterface::MeshReader reader;
    reader.open(base + ".trelm");
    EXPECT_EQ(reader.get_dimension(), 0);
    EXPECT_EQ(reader.get_part_ids(), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(reader.get_num_nodes(), 0);
    StandardMesh back;
    read_trel_partition(back, base + ".trelx", 0, 0);
    EXPECT_EQ(back.get_num_nodes(), 0u);
    EXPECT_EQ(back.get_num_elements(), 0u);
}

// The number of parts follows from the highest partition in use, here 3, which makes four parts.
// Part 2 owns no node, yet needs its blocks in the mesh, orientation, group and data files so that
// it can be read like the others.
TEST(TrelFileSetWriter, PartitionWithoutNodesGetsEmptyBlocksAndPayloads) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "g").string();
    StandardMesh mesh;
    OrvikTest::make_hex_grid(mesh, 3, 1, 1);
    for (auto& n : mesh.get_nodes()) {
        const double x = n->get_coord(0);
        // The nodes stand at x = 0, 1/3, 2/3 and 1. The first falls under 0.2, the second under
        // 0.5, and the last two go to partition 3.
        n->set_partition(x < 0.2 ? 0 : (x < 0.5 ? 1 : 3)); // partitions 0, 1 and 3: part 2 is empty
    }
    for (auto& e : mesh.get_elements()) {
        e->allocate_orientations(true);
        e->get_orientations()[0] = rotation(0.5);
    }
    mesh.add_element_group("all");
    for (auto& e : mesh.get_elements()) {
        mesh.add_element_to_group("all", e.get());
    }
    const auto one = [](int id, ElementTopology* e) {
        return std::vector<double>{id + 0.5 * e->get_number()};
    };
    write_trel_files(mesh, base, seven_arrays(), one, {});
    std::size_t total = 0;
    for (int p = 0; p < 4; ++p) {
        StandardMesh part;
        read_trel_partition(part, base + ".trelx", p, 0);
        // The last array is read for each part, the empty one included: there the array must exist
        // and hold no value.
        EXPECT_EQ(read_array(base + ".treld", p, 6).size(), part.get_num_elements()) << p;
        EXPECT_EQ(part.get_element_group("all").size(), part.get_num_elements()) << p;
        if (p == 2) {
            EXPECT_EQ(part.get_num_nodes(), 0u);
            EXPECT_EQ(part.get_num_elements(), 0u);
        }
        // Summed over the parts, an element on a cut counts twice: 2 + 2 + 1 for the three
        // hexahedra.
        total += part.get_num_elements();
    }
    // The three hexes lie in parts {0, 1}, {1, 3} and {3}.
    EXPECT_EQ(total, 5u);
}

TEST(TrelFileSetWriter, OneEmptyElementGroupMakesTheGroupFile) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "eg").string();
    StandardMesh mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    // A single group without members, and no node group beside it, is the least that can ask for a
    // group file. The name itself is information that must not be lost.
    mesh.add_element_group("nothing");
    write_trel_files(mesh, base);
    TRELNativeInterface::GroupReader reader;
    reader.open(base + ".trelg");
    std::vector<std::string> nodeGroups;
    std::vector<std::string> elementGroups;
    // Reads the names with the native reader, so the file is checked apart from the mesh reader
    // used below.
    reader.get_group_names(nodeGroups, elementGroups);
    EXPECT_TRUE(nodeGroups.empty());
    EXPECT_EQ(elementGroups, (std::vector<std::string>{"nothing"}));
    StandardMesh back;
    read_trel_partition(back, base + ".trelx", 0, 0);
    EXPECT_EQ(back.get_element_group_names(), (std::vector<std::string>{"nothing"}));
    EXPECT_TRUE(back.get_element_group("nothing").empty());
}

TEST(TrelFileSetWriter, NodalAndNodalByElementArrays) {
    OrvikTest::ScratchDir dir;
    const std::string base = (dir.path() / "n").string();
    StandardMesh mesh;
    OrvikTest::make_tet_grid(mesh, 1, 1, 1);
    // The ids 4 and 2 are neither consecutive nor in rising order, so the arrays have to be found
    // by id and not by their position in this list.
    const std::vector<DataMetaData> meta = {
        DataMetaData(4, DataType::NodalByElement, 2, "perNode", std::vector<std::string>{"a", "b"}),
        DataMetaData(2, DataType::Nodal, 1, "nodal", std::vector<std::string>{"v"})};
    const auto element = [](int id, ElementTopology* e) {
        return std::vector<double>{id + e->get_number() / 3.0};
    };
    // Returns one tuple per node of the element, in connectivity order, each with the two
    // components that the array declares.
    const auto perNode = [](int id, ElementTopology* e) {
        std::vector<std::vector<double>> values;
        for (const auto* n : e->get_connectivity()) {
            values.push_back({static_cast<double>(id), n->get_number() / 7.0});
        }
        return values;
    };
    write_trel_files(mesh, base, meta, element, perNode);
    TRELNativeInterface::DataReader reader;
    reader.open(base + ".treld");
    std::vector<std::vector<std::vector<double>>> byElement;
    // The result is nested by element, then node, then component, the same shape that the callback
    // returns for one element.
    reader.read_part_by_elem_data(0, 4, byElement);
    ASSERT_EQ(byElement.size(), mesh.get_num_elements());
    std::size_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(byElement[k++], perNode(4, e.get()));
    }
    // A "Nodal" array takes one element value per element.
    const auto nodal = read_array(base + ".treld", 0, 2);
    ASSERT_EQ(nodal.size(), mesh.get_num_elements());
    // Array 2 at element 5 holds 2 + 5/3, a value from the element callback, not from the one for
    // element nodes.
    EXPECT_EQ(nodal[5], 2 + 5 / 3.0);
}

// The appending callback form and the form with one call per array write the same files as the
// returning form, with one part and with several (a tuple is what one call appended, its length checked
// the same way; for the array form the call's total).
TEST(TrelFileSetWriter, AppendingCallbackWritesTheSameFiles) {
    OrvikTest::ScratchDir dir;
    FMMesh mesh;
    OrvikTest::make_tet_grid(mesh, 3, 2, 2);
    int k = 0;
    for (auto& e : mesh.get_elements()) {
        // One orientation per node, with k counting on through all elements. The area takes the
        // value that k has reached, so it differs from element to element: 4/3 for the first
        // tetrahedron, 8/3 for the second.
        e->allocate_orientations(false);
        for (auto& orientation : e->get_orientations()) {
            orientation = rotation(0.01 * ++k);
        }
        e->set_area(k / 3.0);
    }
    const std::vector<DataMetaData> meta = {
        DataMetaData(3, DataType::Element, 2, "pair", std::vector<std::string>{"a", "b"}),
        DataMetaData(1, DataType::Nodal, 1, "nodal", std::vector<std::string>{"v"})};
    // The tuple length has to follow the array: two values for id 3 and one for id 1.
    const auto returning = [](int id, FMElementTopology* e) {
        std::vector<double> tuple{e->get_area() + id};
        if (id == 3) {
            tuple.push_back(-e->get_area());
        }
        return tuple;
    };
    // Built on the returning form, so both supply the same numbers. The tuple goes to the end of
    // the vector, leaving what is already in it untouched.
    const auto appending = [&](int id, FMElementTopology* e, std::vector<double>& values) {
        const std::vector<double> tuple = returning(id, e);
        values.insert(values.end(), tuple.begin(), tuple.end());
    };
    // Records one entry per call, so its length shows how often the writer asked.
    std::vector<std::size_t> arrayCalls;
    const auto byArray = [&](int id, const std::vector<FMElementTopology*>& elements,
                             std::vector<double>& values) {
        arrayCalls.push_back(elements.size());
        for (FMElementTopology* e : elements) {
            appending(id, e, values);
        }
    };
    // The run with one part comes first, because the partitioning changes the mesh and is not
    // undone.
    for (const bool partitioned : {false, true}) {
        if (partitioned) {
            partition_geometric(mesh, 2, 1, 2);
        }
        const std::string a = (dir.path() / "returning").string();
        const std::string b = (dir.path() / "appending").string();
        const std::string c = (dir.path() / "byarray").string();
        write_trel_files(mesh, a, meta, returning, {});
        write_trel_files(mesh, b, meta, appending, {});
        arrayCalls.clear();
        write_trel_files_by_array(mesh, c, meta, byArray, {});
        // One call per array and part. With two arrays that makes 2 calls for the one-part set and
        // 8 for the four parts.
        EXPECT_EQ(arrayCalls.size(), meta.size() * static_cast<std::size_t>(get_num_partitions(mesh)));
        // The meta file is not compared: the three sets have different base names, and the meta
        // file spells out the names of its companions.
        for (const char* extension : {".trelm", ".trelo", ".treld"}) {
            EXPECT_EQ(read_text(b + extension), read_text(a + extension)) << extension << partitioned;
            EXPECT_EQ(read_text(c + extension), read_text(a + extension)) << extension << partitioned;
        }
    }
    const std::string base = (dir.path() / "short").string();
    // The write is refused with ERR_PARAMETER_WRONG_SIZE.
    const auto expect_wrong_size = [](const auto& write, const char* what) {
        try {
            write();
            ADD_FAILURE() << what << " was written";
        } catch (const TRELNativeInterface::MsgException& e) {
            EXPECT_EQ(e.get_code(), TRELNativeInterface::MsgErrorCode::ERR_PARAMETER_WRONG_SIZE) << e.what();
        }
    };
    // Appends nothing, so the length of the tuple is 0 where the first array asks for 2.
    const auto nothing = [](int, FMElementTopology*, std::vector<double>&) {};
    expect_wrong_size([&] { write_trel_files(mesh, base, meta, nothing, {}); },
                      "an empty tuple for a two-component array");
    EXPECT_FALSE(fs::exists(base + ".trelx"));
    // An empty callback of the appending type must fail just as an empty one of the returning type
    // does.
    EXPECT_THROW(write_trel_files(mesh, base, meta, ElementDataAppendCallback<FMElementTopology>(), {}),
                 std::bad_function_call);
    // One value per element for the two-component array: refused, and no set is left.
    const auto oneEach = [](int, const std::vector<FMElementTopology*>& elements,
                            std::vector<double>& values) {
        // The total is checked for this form: n elements need 2n values for array 3, and n are
        // given.
        values.insert(values.end(), elements.size(), 1.0);
    };
    expect_wrong_size([&] { write_trel_files_by_array(mesh, base, meta, oneEach, {}); },
                      "one value per element for a two-component array");
    EXPECT_FALSE(fs::exists(base + ".trelx"));
    EXPECT_FALSE(fs::exists(base + ".treld"));
}

// A one-part set whose orientation and data files are written on threads beside the mesh file (four
// threads, parts of one element) is the set written one file after the other (a thread budget of 1):
// the same files, byte for byte, and, when something fails, the same failure and the same files
// left behind. Failures: the mesh file refuses an element type while the data arrays fail too (the mesh
// file's failure is the one thrown), the data arrays alone fail (wrong length, the callback's own
// exception), a directory stands where the data file goes. A set of more elements than one stretch of the
// mesh file's element records and several of the orientation file's (each put together on several
// threads) is written both ways too, with the unknown type in its last stretch.
TEST(TrelFileSetWriter, SideBySideFilesAreThoseOfTheSerialOrder) {
    using ByArray = ElementArrayAppendCallback<FMElementTopology>;
    // Values derive from array id and element number, so the serial and the threaded write can
    // compute them independently and still agree.
    const ByArray values = [](int id, const std::vector<FMElementTopology*>& elements,
                              std::vector<double>& out) {
        for (const FMElementTopology* e : elements) {
            out.push_back(id + e->get_number() / 3.0);
        }
    };
    // Half a value per element, so the total falls short of the one value per element that the
    // arrays declare.
    const ByArray tooFew = [](int, const std::vector<FMElementTopology*>& elements,
                              std::vector<double>& out) { out.insert(out.end(), elements.size() / 2, 1.0); };
    const ByArray throwing = [](int id, const std::vector<FMElementTopology*>&, std::vector<double>&) {
        if (id == 3) {
            throw std::runtime_error("array 3 cannot be made");
        }
    };
    struct Case {
        const char* name;
        bool unknownType; // a Q3D4N element, which the native files do not know
        const ByArray* arrays;
        // Null leaves the folder empty. Otherwise a directory with this name is put there before
        // the write, with a file inside so that it cannot simply be removed.
        const char* blocked; // a directory in the place of this companion
        bool large = false;  // a grid of more tetrahedra than detail::kTrelElementStretch
    };
    // The arrays member points at one of the three callbacks above, and the expectation on
    // failures below compares against that address. A new callback that works would need to be
    // added there.
    const Case cases[] = {
        {"every type, groups, orientations, seven arrays", false, &values, nullptr},
        {"unknown element type and short arrays", true, &tooFew, nullptr},
        {"short arrays", false, &tooFew, nullptr},
        {"the callback throws", false, &throwing, nullptr},
        {"a directory in place of the data file", false, &values, "s.treld"},
        {"several stretches of elements", false, &values, nullptr, true},
        {"several stretches of elements, unknown type last", true, &values, nullptr, true},
    };
    // What a write left: the failure (type and message, the folder's name taken out) and every file.
    const auto outcome = [](const fs::path& folder, const std::function<void()>& write) {
        std::string failure;
        try {
            write();
        } catch (const std::exception& e) {
            failure = typeid(e).name() + std::string(": ") + e.what();
            // The two writes go to different folders, and messages may quote the path. Each
            // occurrence is replaced; the loop ends because the replacement does not contain the
            // path.
            for (std::size_t at; (at = failure.find(folder.string())) != std::string::npos;) {
                failure.replace(at, folder.string().size(), "<folder>");
            }
        }
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // A directory is recorded by a marker alone, so its presence is compared but not what
            // is inside.
            files[entry.path().filename().string()] =
                entry.is_directory() ? std::string("<directory>") : read_text(entry.path());
        }
        return std::make_pair(failure, files);
    };
    for (const Case& c : cases) {
        OrvikTest::ScratchDir dir;
        FMMesh mesh;
        // Needed to build the mesh but not used afterwards; the values come from the callbacks of
        // the case.
        Expected<FMMesh> expected;
        make_every_type_mesh(mesh, expected);
        if (c.large) {
            OrvikTest::make_tet_grid(mesh, 20, 20, 20);
            // More than twice the stretch length means at least three stretches, for the mesh
            // file's elements and for the orientations alike. The assertions keep the case
            // meaningful should those constants grow.
            ASSERT_GT(mesh.get_num_elements(), 2 * detail::kTrelElementStretch) << c.name;
            ASSERT_GT(mesh.get_num_elements(), 2 * detail::kTrelOrientationStretch) << c.name;
        } else {
            OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        }
        if (c.unknownType) {
            std::vector<NodeTopology*> nodes;
            for (int k = 0; k < 4; ++k) {
                nodes.push_back(mesh.add_node(std::vector<double>{k / 3.0, 1.0, 2.0}));
            }
            // Added after the grid and so last in the list: with many stretches, the refused
            // element is met in the final one.
            mesh.add_element()->initialize(Q3D4N, nodes, false, false);
        }
        const auto write_into = [&](const char* folder, std::size_t threads) {
            // The named object holds the thread budget until the lambda returns, so each write
            // runs under its own setting: 1 for the serial order, 4 for files side by side.
            const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
            const fs::path path = dir.make_dir(folder);
            if (c.blocked != nullptr) {
                fs::create_directory(path / c.blocked);
                std::ofstream(path / c.blocked / "kept.txt") << "kept";
            }
            // The blocking directory is already in place at this point, and the folder is listed
            // after the write, also when it threw.
            return outcome(path, [&] {
                write_trel_files_by_array(mesh, (path / "s").string(), seven_arrays(), *c.arrays, {});
            });
        };
        const auto serial = write_into("serial", 1);
        const auto sideBySide = write_into("side", 4);
        EXPECT_EQ(sideBySide.first, serial.first) << c.name;
        // Two writes that fail alike would pass the comparison above. This line also demands
        // success where the callback works, nothing blocks and all types are known, and a failure
        // in the other cases.
        EXPECT_EQ(serial.first.empty(), c.arrays == &values && c.blocked == nullptr && !c.unknownType)
            << c.name << serial.first;
        ASSERT_EQ(sideBySide.second.size(), serial.second.size()) << c.name;
        // With equal file counts, finding each serial file with the same bytes on the other side
        // is enough to show that both folders match.
        for (const auto& [file, bytes] : serial.second) {
            EXPECT_TRUE(sideBySide.second.count(file) == 1 && sideBySide.second.at(file) == bytes)
                << c.name << ": " << file;
        }
    }
}

// ---- malformed sets the reader refuses ----

// A hand-made set "h": one step (or two), one part, written through the native writers directly.
struct HandSet {
    // The defaults describe a valid triangle with the corners (0, 0, 0), (1, 0, 0) and (0, 1, 0).
    // A test changes just the field it is about, so a refusal can be traced to that field.
    TRELNativeInterface::NodePartData nodes{{0, 1, 2}, {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    TRELNativeInterface::ElementPartData elements{
        {0}, {0}, {0}, {TRELNativeInterface::ElemGeomType::T2D3N}, {{0, 1, 2}}};
    std::vector<std::vector<std::array<double, 4>>> orientations; // empty: no orientation file
    struct Group {
        bool node;
        std::string name;
        std::vector<std::uint64_t> ids;
        // True when the ids are positions within the part, false when they are global numbers,
        // which the mesh reader refuses.
        bool local;
    };
    std::vector<Group> groups;
    // A second step at time 1.0 whose mesh has the nodes moved by +10 in x and whose orientation file
    // holds these instead.
    std::vector<std::vector<std::array<double, 4>>> secondStepOrientations;

    // Writes straight through the native writers, so a set can hold values that a mesh could never
    // produce. The fields are taken as they stand, and the path of the meta file is returned.
    std::string write(const fs::path& dir) const {
        using namespace TRELNativeInterface;
        const std::string metaPath = (dir / "h.trelx").string();
        MetaWriter meta(metaPath, "Hand");
        // Writes one time step: mesh file first, then orientations if there are any. The step has
        // to be started before its writers are fetched from the meta writer.
        const auto step = [&](int id, const std::string& stem, const NodePartData& n,
                              const std::vector<std::vector<std::array<double, 4>>>& q) {
            meta.start_new_time_step(id, id);
            auto mesh = meta.get_mesh_writer(stem + ".trelm");
            // The counts come from the arrays themselves, so header and blocks agree even in a
            // spoiled set and the reader gets as far as the bad value.
            mesh->write_header_info(static_cast<std::int64_t>(n.ids.size()),
                                    static_cast<std::int64_t>(elements.ids.size()), 3, {0}, 1, {0});
            mesh->write_part_nodal(0, n);
            mesh->write_part_element(0, elements);
            mesh->close();
            if (!q.empty()) {
                auto orient = meta.get_orient_writer(stem + ".trelo");
                orient->start_buffered_data({0}, {get_orientation_meta()});
                // The nesting is element, then orientation within the element, then the four
                // quaternion components.
                orient->write_part_orientation_data(0, 0, q);
                orient->finalize_streams();
            }
        };
        step(0, "h", nodes, orientations);
        if (!groups.empty()) {
            // The header lists all group names, split by kind, before any members follow, hence
            // the two passes over the groups.
            std::vector<std::string> nodeNames;
            std::vector<std::string> elementNames;
            for (const auto& g : groups) {
                (g.node ? nodeNames : elementNames).push_back(g.name);
            }
            auto writer = meta.get_group_writer("h.trelg");
            writer->write_header_info({0}, nodeNames, elementNames);
            for (const auto& g : groups) {
                if (g.node) {
                    writer->write_part_node_group(0, g.name, g.ids, g.local);
                } else {
                    writer->write_part_elem_group(0, g.name, g.ids, g.local);
                }
            }
            writer->close();
        }
        if (!secondStepOrientations.empty()) {
            // A copy, so step 0 and the defaults stay as they are. The shift of 10 makes the two
            // steps easy to tell apart by a coordinate.
            NodePartData moved = nodes;
            for (auto& c : moved.coords) {
                c[0] += 10.0;
            }
            step(1, "h1", moved, secondStepOrientations);
        }
        // Finishing comes last, once the writers of the steps and groups are done; the path is of
        // use to a reader only after this.
        meta.finish();
        return metaPath;
    }
};

// The steps hold different orientations and different node positions. Asking for step 1 gives the
// moved nodes but the quaternion of step 0, so orientations that change over time do not come
// through this reader.
TEST(TrelPartitionReader, OrientationsComeFromStepZeroMeshAndGroupsFromTheStepAsked) {
    OrvikTest::ScratchDir dir;
    HandSet set;
    set.orientations = {{{0.5, 0.5, 0.5, 0.5}}};
    set.secondStepOrientations = {{{0.0, 1.0, 0.0, 0.0}}};
    const std::string meta = set.write(dir.path());
    StandardMesh mesh;
    read_trel_partition(mesh, meta, 0, 1);
    // The first node stood at the origin and was moved by 10 for step 1, which proves that the
    // mesh came from the step asked for.
    EXPECT_EQ(mesh.get_first_node()->get_coords(), (std::vector<double>{10.0, 0.0, 0.0}));
    ASSERT_EQ(mesh.get_first_element()->get_orientations().size(), 1u);
    EXPECT_EQ(mesh.get_first_element()->get_orientations()[0].get_quaternion(),
              (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
}

TEST(TrelPartitionReader, RefusesWhatTheFilesOrTheMeshCannotHold) {
    using Code = OrvikErrorCode;
    struct Case {
        const char* name;
        // Changes the valid default set just before it is written, touching only what the case
        // needs.
        std::function<void(HandSet&)> spoil;
        Code code;
        const char* message; // a part of the message
    };
    using TRELNativeInterface::ElemGeomType;
    // The values sit right at the limits: node 3 where 0 to 2 exist, id 2^32 = 4294967296 as the
    // first beyond 32 bits, partition 65536 as the first beyond 16 bits, and element 1 where 0 is
    // the only one.
    const Case cases[] = {
        {"node outside the part's block", [](HandSet& s) { s.elements.connectivity[0][2] = 3; },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "names node 3; part 0 has 3 nodes."},
        {"negative node reference", [](HandSet& s) { s.elements.connectivity[0][0] = -1; },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "names node -1"},
        {"node id past 32 bits", [](HandSet& s) { s.nodes.ids[1] = std::int64_t{1} << 32; },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "Node at position 1 has id 4294967296"},
        {"element id negative", [](HandSet& s) { s.elements.ids[0] = -5; }, Code::ERR_GENERAL_PROBLEM_IN_FILE,
         "Element at position 0 has id -5"},
        {"node partition past 16 bits", [](HandSet& s) { s.nodes.partitions[2] = 65536; },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "Node at position 2 has partition 65536"},
        {"negative domain", [](HandSet& s) { s.elements.domains[0] = -1; }, Code::ERR_GENERAL_PROBLEM_IN_FILE,
         "Element at position 0 has domain -1"},
        {"type without a mesh-library partner",
         [](HandSet& s) {
             // The connectivity is changed along with the type so that its four entries fit a
             // four-node element; the refusal is then about the type and not about the length.
             s.elements.types[0] = ElemGeomType::Q3D4N;
             s.elements.connectivity[0] = {0, 1, 2, 0};
         },
         Code::ERR_PARAMETER_INVALID_VALUE, "has type 36"},
        {"orientations of another element count",
         [](HandSet& s) {
             s.orientations = {{{1, 0, 0, 0}}, {{1, 0, 0, 0}}};
         },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "has orientations for 2 elements; the mesh file has 1."},
        {"more orientations than nodes",
         [](HandSet& s) { s.orientations = {std::vector<std::array<double, 4>>(4)}; },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "has 4 orientations and 3 nodes."},
        {"node group member outside the part",
         [](HandSet& s) {
             s.groups = {{true, "far", {0, 3}, true}};
         },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "node group \"far\" of part 0 names node 3"},
        {"element group member outside the part",
         [](HandSet& s) {
             s.groups = {{false, "far", {1}, true}};
         },
         Code::ERR_GENERAL_PROBLEM_IN_FILE, "element group \"far\" of part 0 names element 1"},
    };
    // Each case gets its own directory, set and mesh, so nothing spoiled carries over to the next.
    for (const Case& c : cases) {
        OrvikTest::ScratchDir dir;
        HandSet set;
        c.spoil(set);
        // Writing stands outside the expectation and has to succeed: the native writers let these
        // values pass, which leaves the refusal to the mesh reader.
        const std::string meta = set.write(dir.path());
        StandardMesh mesh;
        SCOPED_TRACE(c.name);
        OrvikTest::expect_orvik_error([&] { read_trel_partition(mesh, meta, 0, 0); }, c.code, {c.message});
    }
}

TEST(TrelPartitionReader, GroupsStoredByGlobalNumbersAreRefused) {
    struct Case {
        bool node;
        int line;
    };
    // Node and element groups are refused at separate places, which the two line numbers tell
    // apart.
    for (const Case c : {Case{true, 367}, Case{false, 380}}) {
        OrvikTest::ScratchDir dir;
        HandSet set;
        // Id 0 would be a valid member either way, so the flag for global numbering is the sole
        // reason for the refusal.
        set.groups = {{c.node, "global", {0}, false}};
        const std::string meta = set.write(dir.path());
        StandardMesh mesh;
        try {
            read_trel_partition(mesh, meta, 0, 0);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_TRUE(OrvikTest::has_text(e,
                                            "Reading group info that uses global numbering has not been "
                                            "implemented yet.",
                                            "ERR_GENERAL", "source/algorithms/meshio", "",
                                            "read_trel_partition"));
            EXPECT_NE(std::string(e.what()).find("meshio:" + std::to_string(c.line) + " in"),
                      std::string::npos)
                << e.what();
        }
        // Nodes and elements are read before the groups, and the failure does not take them back
        // out of the mesh.
        EXPECT_EQ(mesh.get_num_elements(), 1u) << "what was read stays";
    }
}

TEST(TrelPartitionReader, RefusesAFilledMeshAndAnUnknownStep) {
    OrvikTest::ScratchDir dir;
    const std::string meta = HandSet().write(dir.path());
    StandardMesh filled;
    // A single node is enough to count as filled. The plt reader appends to such a mesh, whereas
    // this one refuses it.
    filled.add_node(std::vector<double>{0.0, 0.0, 0.0});
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { read_trel_partition(filled, meta, 0, 0); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                        "The mesh to fill with part 0 of " + meta + " is not empty.",
                                        "source/algorithms/meshio", "read_trel_partition"));
    // A new mesh for each attempt, so that the check for a filled mesh cannot be what refuses the
    // call. The set has step 0 alone, and step 4 is asked for.
    StandardMesh mesh;
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { read_trel_partition(mesh, meta, 0, 4); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        meta + " has no time step 4 with a mesh file.", "source/algorithms/meshio", "read_trel_partition"));
    StandardMesh other;
    // A part that does not exist is reported by the native library with its own exception type,
    // not as an OrvikException, so callers have to be ready for both.
    EXPECT_THROW(read_trel_partition(other, meta, 1, 0), TRELNativeInterface::MsgException) << "no part 1";
}

} // namespace
