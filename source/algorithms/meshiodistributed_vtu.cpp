/*
 * Turns a mesh and its text result files into a VTK file set: one .vtu piece per element domain
 * and a .pvtu summary that names the pieces. write_analysis_vtu_files first checks the lists and
 * the mesh, then reads the result arrays, builds the grids in memory and only then touches the
 * output. Array rows are addressed by node and element number, so the numbering rules that
 * check_mesh enforces must hold before build_piece runs. Pieces from 1 on go through serial
 * writers, and SummaryWriter comes last with piece 0 and the summary, so a failure on the way
 * leaves no summary of a partial set.
 */
#include "source/algorithms/meshiodistributed_vtu.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkErrorCode.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPUnstructuredGridWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "common/utility/scriptreader/scriptreader.h"
#include "source/vtk_helpers/vtkhelpers.h"

namespace OrvikMesh::detail {

namespace {

// The exceptions thrown by the helpers carry this name too, so a caller sees the entry point and
// not the helper that failed.
constexpr const char* kFunction = "write_analysis_vtu_files";
// The file that the fixed-line failures of this output name.
constexpr const char* kFixedFile = "source/algorithms/meshiodistributed";
// A std::string and not a char pointer, so that + with a literal concatenates.
const std::string kMessageHead = "Error! Mesh::write_analysis_vtu_files: ";

// The values of one data array. NodalData: N rows of c values; ElementData: M rows; NodalByElementData:
// for each element (rowStart[k]) one row per node.
struct DataArray {
    // An int, because the kinds arrive as plain ints from the caller; read_arrays stores only
    // values that is_known_kind accepts.
    int kind = NodalData;
    int components = 1;
    std::string name;
    // Flat, row after row: component j of row k is at k * components + j. With 3 components, row 2
    // begins at index 6.
    std::vector<double> values;
    // Counts rows, not values, so it must be multiplied by components before it indexes values.
    // Elements with 3, 4 and 3 nodes give 0, 3, 7. Stays empty for the other two kinds.
    std::vector<std::size_t> rowStart;
};

// Reads the records of a text data file after its header, field by field, and names the file, the
// record and the field in every failure.
class RecordReader {
public:
    // Keeps references to the stream and the path, so both must outlive the reader.
    RecordReader(std::istream& in, const std::string& path, std::size_t numRecords)
        : m_in(in), m_path(path), m_numRecords(numRecords) {}

    // Sets the zero-based record that messages quote; it does not move the stream, so call it
    // before the fields of that record are read.
    void start_record(std::size_t record) { m_record = record; }

    // Accepts a token only when the whole of it parses as an int: "12.5" stops at the point and is
    // refused, and so is a number outside the range of int.
    int read_int(const char* field) {
        const std::string token = next_token(field);
        const char* begin = skip_plus(token);
        int value = 0;
        // from_chars ignores the locale, so a file reads the same on every system setting. It also
        // rejects a leading plus sign, hence skip_plus.
        const auto [end, ec] = std::from_chars(begin, token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size() || begin == end) {
            malformed(__LINE__,
                      std::string(field) + " \"" + shown(token) + "\" is not an integer" + in_record());
        }
        return value;
    }

    // Works like read_int, for doubles. from_chars accepts "inf" and "nan", which is why
    // finiteness is tested separately; a number too large for a double, such as 1e999, already
    // fails through ec.
    double read_value(const char* field) {
        const std::string token = next_token(field);
        const char* begin = skip_plus(token);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(begin, token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size() || begin == end ||
            !std::isfinite(value)) {
            malformed(__LINE__,
                      std::string(field) + " \"" + shown(token) + "\" is not a finite number" + in_record());
        }
        return value;
    }

    // Refuses anything but white space after the last record.
    void expect_end() {
        // At the end of the data std::ws leaves eofbit set, also when the last token had reached
        // the end already, so eof() tells trailing blanks from further data.
        m_in >> std::ws;
        // Must come before the eof test: a failed read does not set eofbit and would otherwise be
        // reported as surplus records.
        if (m_in.bad()) {
            malformed(__LINE__, "reading failed after the last record");
        }
        if (!m_in.eof()) {
            malformed(__LINE__,
                      "it holds more than the expected " + std::to_string(m_numRecords) + " records");
        }
    }

private:
    // Splits at white space of whatever kind, line breaks included, so a record may run over
    // several lines and several records may share one.
    std::string next_token(const char* field) {
        std::string token;
        if (!(m_in >> token)) {
            // Tells a read error from a file that is too short; both make the extraction fail.
            if (m_in.bad()) {
                malformed(__LINE__, "reading failed in record " + std::to_string(m_record));
            }
            malformed(__LINE__, "it ends in record " + std::to_string(m_record) + " of " +
                                    std::to_string(m_numRecords) + " before its " + field);
        }
        return token;
    }

    // Returns a pointer into token, valid only while token lives unchanged. "+5" is read as "5",
    // while "+-5", "++5" and a lone "+" are left whole so that from_chars refuses them.
    const char* skip_plus(const std::string& token) const {
        const char* begin = token.data();
        if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') {
            ++begin;
        }
        return begin;
    }

    std::string in_record() const { return " (record " + std::to_string(m_record) + ")"; }

    // A token as messages quote it: at most 40 characters.
    static std::string shown(const std::string& token) {
        return token.size() <= 40 ? token : token.substr(0, 40) + "...";
    }

    // The caller passes its own __LINE__, so the exception points at the check that failed and not
    // here. Since this does not return, the read functions reach their return statement only with
    // a parsed value.
    [[noreturn]] void malformed(int line, const std::string& what) const {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    kMessageHead + "Malformed data file " + m_path + ": " + what + ".", .function = kFunction,
                    .line = line);
    }

    std::istream& m_in;
    const std::string& m_path;
    std::size_t m_numRecords;
    std::size_t m_record = 0;
};

// Reads one text data array into array (sized by the caller). headerLine is the fixed line of the
// kind's missing-header failure.
void read_text_array(DataArray& array, const std::string& path, const AnalysisMeshView& mesh,
                     int headerLine) {
    // The header has to be taken before get_top_stream, so that the stream stands at the first
    // record. Its tokens are not used further: the component count comes from the caller, not from
    // the file.
    ScriptReader reader(path);
    std::vector<std::string> header;
    if (!reader.get_next_tokens(header)) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, kMessageHead + "Something wrong opening " + path,
                    .file = kFixedFile, .function = kFunction, .line = headerLine);
    }
    // A file whose header is its last line has left the reader's stack: its data part is empty.
    std::shared_ptr<std::ifstream> stream;
    try {
        stream = reader.get_top_stream();
    } catch (const OrvikException&) {
        stream.reset();
    }
    std::istringstream empty;
    // The casts give both branches one type. With the empty stream a mesh with records to read
    // fails with "it ends in record 0", while a count of zero records passes expect_end.
    std::istream& in = stream ? static_cast<std::istream&>(*stream) : static_cast<std::istream&>(empty);

    const std::size_t c = static_cast<std::size_t>(array.components);
    switch (array.kind) {
    case NodalData: {
        RecordReader records(in, path, mesh.nodes.size());
        for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
            records.start_record(k);
            // The index must be an integer but is not compared with k: values are assigned by
            // position, the first record to node 0.
            records.read_int("node index");
            for (std::size_t j = 0; j < c; ++j) {
                array.values[k * c + j] = records.read_value("value");
            }
        }
        records.expect_end();
        break;
    }
    case NodalByElementData: {
        RecordReader records(in, path, mesh.elements.size());
        for (std::size_t k = 0; k < mesh.elements.size(); ++k) {
            records.start_record(k);
            const int number = records.read_int("element number");
            // Both sides are widened to 64 bits so that a negative number in the file stays
            // negative; in a 32-bit unsigned comparison -1 would equal 4294967295. As check_mesh
            // has made numbers equal to positions, the records must come in element order.
            if (static_cast<std::int64_t>(number) !=
                static_cast<std::int64_t>(mesh.elements[k]->get_number())) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, kMessageHead + "Something wrong opening " + path,
                            .file = kFixedFile, .function = kFunction, .line = 554);
            }
            // Read to step over the field; the material written to the grid comes from the
            // element's domain.
            records.read_int("material number");
            // The length of a record depends on its element: 4 nodes with 3 components take 12
            // values, stored from rowStart[k] * 3 on.
            const std::size_t numValues = mesh.elements[k]->get_num_nodes() * c;
            for (std::size_t j = 0; j < numValues; ++j) {
                array.values[array.rowStart[k] * c + j] = records.read_value("value");
            }
        }
        records.expect_end();
        break;
    }
    // Records of this kind carry no leading number; they consist of the c values alone, in element
    // order.
    case ElementData: {
        RecordReader records(in, path, mesh.elements.size());
        for (std::size_t k = 0; k < mesh.elements.size(); ++k) {
            records.start_record(k);
            for (std::size_t j = 0; j < c; ++j) {
                array.values[k * c + j] = records.read_value("value");
            }
        }
        records.expect_end();
        break;
    }
    default:
        break;
    }
}

// Refuses a mesh that breaks the numbering, coordinate and membership rules of the output.
unsigned int check_mesh(const AnalysisMeshView& mesh) {
    // The first node sets the dimension that the others must share. Without nodes 3 is used, which
    // passes the range test below.
    const unsigned int dimension = mesh.nodes.empty() ? 3U : mesh.nodes.front()->get_dimension();
    if (dimension < 1 || dimension > 3) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The first node has " + std::to_string(dimension) +
                        " coordinates; a VTK point takes 1 to 3.",
                    .function = kFunction);
    }
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
        const NodeTopology* node = mesh.nodes[k];
        // build_piece uses the node number directly as the row of a NodalData array, so a number
        // other than the position would pick another node's values.
        if (node->get_number() != k) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Node at list position " + std::to_string(k) + " has number " +
                            std::to_string(node->get_number()) + "; renumber the mesh first.",
                        .function = kFunction);
        }
        if (node->get_dimension() != dimension) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Node " + std::to_string(k) + " has " + std::to_string(node->get_dimension()) +
                            " coordinates; the first node has " + std::to_string(dimension) + ".",
                        .function = kFunction);
        }
    }
    for (std::size_t k = 0; k < mesh.elements.size(); ++k) {
        const ElementTopology* element = mesh.elements[k];
        // The same rule for elements: their numbers index rowStart and the rows of ElementData
        // arrays.
        if (element->get_number() != k) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Element at list position " + std::to_string(k) + " has number " +
                            std::to_string(element->get_number()) + "; renumber the mesh first.",
                        .function = kFunction);
        }
        for (const NodeTopology* node : element->get_connectivity()) {
            // The order of the tests matters: null before the number is asked for, the range
            // before the list is indexed. The pointer comparison catches a node of another mesh
            // whose number happens to be in range here.
            if (node == nullptr || node->get_number() >= mesh.nodes.size() ||
                mesh.nodes[node->get_number()] != node) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                            "Element " + std::to_string(k) + " names a node that is not in the mesh.",
                            .function = kFunction);
            }
        }
    }
    return dimension;
}

// The five lists are parallel, with entry a of each describing array a. Later code indexes them
// all with one counter, so equal lengths must be established first.
void check_array_lists(const std::vector<int>& dataKinds, const std::vector<int>& dataFormats,
                       const std::vector<int>& numComponents, const std::vector<std::string>& names,
                       const std::vector<std::string>& paths) {
    const std::size_t n = paths.size();
    if (dataKinds.size() != n || dataFormats.size() != n || numComponents.size() != n || names.size() != n) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
                    "The data lists differ in length: " + std::to_string(n) + " paths, " +
                        std::to_string(dataKinds.size()) + " kinds, " + std::to_string(dataFormats.size()) +
                        " formats, " + std::to_string(numComponents.size()) + " component counts, " +
                        std::to_string(names.size()) + " names.",
                    .function = kFunction);
    }
}

// An unknown kind is not an error: through is_read its array is skipped.
bool is_known_kind(int kind) {
    return kind == NodalData || kind == NodalByElementData || kind == ElementData;
}

// Output components of an array: NodalData and ElementData pairs become 3-vectors.
int output_components(const DataArray& array) {
    // VTK treats 3-component arrays as vectors, so a plane pair gets a third component, which
    // set_row fills with 0. Counts such as 1, 3 or 6 stay as they are, and so do pairs of
    // NodalByElementData.
    return array.kind != NodalByElementData && array.components == 2 ? 3 : array.components;
}

// OrvikBinary counts as read although read_arrays refuses it: such an array must raise an error,
// whereas one of another format is passed over.
bool is_read(int kind, int format) {
    return is_known_kind(kind) && (format == Text || format == OrvikBinary);
}

// Refuses, before any file is read, a component count below 1 and two arrays of one attribute set
// under one name (VTK would keep only the last).
void check_read_arrays(const std::vector<int>& dataKinds, const std::vector<int>& dataFormats,
                       const std::vector<int>& numComponents, const std::vector<std::string>& names) {
    // Shared by NodalData and NodalByElementData, since both end up in the point data of the grid.
    // One name may still occur once here and once among the cell data.
    std::set<std::string> pointNames;
    // Starts with the name of the array that build_piece adds to the cell data itself, so a result
    // array cannot replace it.
    std::set<std::string> cellNames = {"MaterialNumber"};
    for (std::size_t a = 0; a < names.size(); ++a) {
        // Arrays that will not be read are exempt: they claim no name and their component count
        // does not matter.
        if (!is_read(dataKinds[a], dataFormats[a])) {
            continue;
        }
        if (numComponents[a] < 1) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Data array \"" + names[a] + "\" has " + std::to_string(numComponents[a]) +
                            " components; it needs at least 1.",
                        .function = kFunction);
        }
        const bool cellData = dataKinds[a] == ElementData;
        std::set<std::string>& used = cellData ? cellNames : pointNames;
        if (!used.insert(names[a]).second) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Two result arrays of the " + std::string(cellData ? "cell" : "point") +
                            " data are named \"" + names[a] + "\".",
                        .function = kFunction);
        }
    }
}

// Reads the arrays for the whole mesh, not per domain; build_piece later picks the rows of its
// piece. Names and counts are checked for the full list first, so a clash in the last entry is
// found before the first file is opened.
std::vector<DataArray> read_arrays(const AnalysisMeshView& mesh, const std::vector<int>& dataKinds,
                                   const std::vector<int>& dataFormats, const std::vector<int>& numComponents,
                                   const std::vector<std::string>& names,
                                   const std::vector<std::string>& paths) {
    check_read_arrays(dataKinds, dataFormats, numComponents, names);
    std::vector<DataArray> arrays;
    for (std::size_t a = 0; a < paths.size(); ++a) {
        const int kind = dataKinds[a];
        const int format = dataFormats[a];
        if (!is_read(kind, format)) {
            continue;
        }
        if (format == OrvikBinary) {
            switch (kind) {
            case NodalData:
                ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                            kMessageHead + "NodalData OrvikBinary not implementej yet.", .file = kFixedFile,
                            .function = kFunction, .line = 520);
            case NodalByElementData:
                ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                            kMessageHead + "NodalByElementData OrvikBinary not implemented yet.",
                            .file = kFixedFile, .function = kFunction, .line = 570);
            // is_read has let only the three known kinds through, so what remains is ElementData;
            // the same holds for the default case further down.
            default:
                ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                            kMessageHead + "ElementData OrvikBinary not implemented yet.", .file = kFixedFile,
                            .function = kFunction, .line = 602);
            }
        }
        DataArray array;
        array.kind = kind;
        array.components = numComponents[a];
        array.name = names[a];
        const std::size_t c = static_cast<std::size_t>(array.components);
        int headerLine = 0;
        switch (kind) {
        case NodalData:
            // read_text_array writes by index and does not grow the vector, so it must have its
            // full size here. 5 nodes with 2 components need 10 values.
            array.values.assign(mesh.nodes.size() * c, 0.0);
            headerLine = 501;
            break;
        case NodalByElementData: {
            // Running count of element-node rows, stored before it is advanced. Elements with 3
            // and 4 nodes give rowStart 0, 3 and end at 7 rows; with 2 components that makes 14
            // values.
            std::size_t rows = 0;
            array.rowStart.reserve(mesh.elements.size());
            for (const ElementTopology* element : mesh.elements) {
                array.rowStart.push_back(rows);
                rows += element->get_num_nodes();
            }
            array.values.assign(rows * c, 0.0);
            headerLine = 537;
            break;
        }
        default:
            array.values.assign(mesh.elements.size() * c, 0.0);
            headerLine = 586;
            break;
        }
        read_text_array(array, paths[a], mesh, headerLine);
        arrays.push_back(std::move(array));
    }
    return arrays;
}

// The component count must be set before the tuple count, because the storage is sized as their
// product. The new values are not initialised, so the caller has to fill every tuple.
vtkSmartPointer<vtkDoubleArray> make_array(const std::string& name, int components, vtkIdType tuples) {
    auto result = vtkSmartPointer<vtkDoubleArray>::New();
    result->SetName(name.c_str());
    result->SetNumberOfComponents(components);
    result->SetNumberOfTuples(tuples);
    return result;
}

// Copies row `row` of array into tuple `tuple` of out, widening pairs to 3-vectors.
void set_row(vtkDoubleArray* out, vtkIdType tuple, const DataArray& array, std::size_t row) {
    // row counts over the whole mesh and tuple within the piece; the callers translate between
    // them. A pair (1.5, 2) becomes (1.5, 2, 0) when out has 3 components.
    const std::size_t c = static_cast<std::size_t>(array.components);
    const int outComponents = out->GetNumberOfComponents();
    for (int j = 0; j < outComponents; ++j) {
        const double value =
            static_cast<std::size_t>(j) < c ? array.values[row * c + static_cast<std::size_t>(j)] : 0.0;
        out->SetComponent(tuple, j, value);
    }
}

// The grid of one domain with its material number and result arrays.
vtkSmartPointer<vtkUnstructuredGrid> build_piece(const std::vector<const ElementTopology*>& elements,
                                                 std::uint16_t domain, unsigned int dimension,
                                                 const std::vector<DataArray>& arrays) {
    // The set makes a node shared by several elements one point. It is ordered by address and not
    // by node number, so no code may assume a point order; pointIndex and pointNode carry the
    // mapping.
    std::set<const NodeTopology*> nodeSet;
    for (const ElementTopology* element : elements) {
        nodeSet.insert(element->get_connectivity().begin(), element->get_connectivity().end());
    }
    // Maps a node number to its point in this piece, and pointNode maps back. If the set yields
    // nodes 7, 4, 9, pointNode is {7, 4, 9} and pointIndex[4] is 1.
    std::map<int, int> pointIndex;
    std::vector<std::uint32_t> pointNode;
    pointNode.reserve(nodeSet.size());
    auto points = vtkSmartPointer<vtkPoints>::New();
    // VTK points hold floats by default, which would round the coordinates. The type is chosen
    // before the size, because changing it replaces the storage.
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(static_cast<vtkIdType>(nodeSet.size()));
    for (const NodeTopology* node : nodeSet) {
        const int index = static_cast<int>(pointNode.size());
        pointIndex[static_cast<int>(node->get_number())] = index;
        pointNode.push_back(node->get_number());
        // Coordinates the mesh does not have stay 0, so a plane node (1, 2) becomes the point (1,
        // 2, 0).
        double xyz[3] = {0.0, 0.0, 0.0};
        for (unsigned int i = 0; i < dimension; ++i) {
            xyz[i] = node->get_coord(i);
        }
        points->SetPoint(index, xyz);
    }

    // cells, types and cellElement grow together in the loop below, so entry j of each belongs to
    // the same cell. SetCells relies on this for the first two, the ElementData loop for the
    // third.
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    auto types = vtkSmartPointer<vtkUnsignedCharArray>::New();
    std::vector<std::uint32_t> cellElement;
    cellElement.reserve(elements.size());
    for (const ElementTopology* element : elements) {
        int cellType = -1;
        // pointIndex is handed over because the cell has to refer to points of this piece and not
        // to node numbers of the mesh.
        const vtkSmartPointer<vtkCell> cell = get_VTK_cell(*element, pointIndex, cellType);
        cells->InsertNextCell(cell);
        types->InsertNextValue(static_cast<unsigned char>(cellType));
        cellElement.push_back(element->get_number());
    }

    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    grid->SetCells(types, cells);

    const auto numCells = static_cast<vtkIdType>(elements.size());
    const auto numPoints = static_cast<vtkIdType>(pointNode.size());
    auto material = make_array("MaterialNumber", 1, numCells);
    // One value serves the whole piece, because the caller groups elements by domain.
    material->Fill(static_cast<double>(domain));
    grid->GetCellData()->AddArray(material);

    for (const DataArray& array : arrays) {
        if (array.kind != NodalData) {
            continue;
        }
        auto out = make_array(array.name, output_components(array), numPoints);
        for (vtkIdType p = 0; p < numPoints; ++p) {
            // The node number serves as the row index, which check_mesh has made valid.
            set_row(out, p, array, pointNode[static_cast<std::size_t>(p)]);
        }
        grid->GetPointData()->AddArray(out);
    }
    for (const DataArray& array : arrays) {
        if (array.kind != NodalByElementData) {
            continue;
        }
        const std::size_t c = static_cast<std::size_t>(array.components);
        // Averages the element values at each point over the elements of this domain only. If two
        // of them give 2 and 4 at a node, the point gets 3; a value from a neighbouring domain
        // does not enter, so a jump across the border between domains is kept.
        std::vector<double> sums(pointNode.size() * c, 0.0);
        std::vector<int> counts(pointNode.size(), 0);
        for (const ElementTopology* element : elements) {
            // rowStart covers the whole mesh, so it is indexed by element number and not by the
            // position within this domain.
            const std::size_t first = array.rowStart[element->get_number()];
            const auto& connectivity = element->get_connectivity();
            for (std::size_t n = 0; n < connectivity.size(); ++n) {
                // The lookup succeeds for these nodes, since pointIndex was built from the
                // connectivity of the same elements.
                const auto p =
                    static_cast<std::size_t>(pointIndex.at(static_cast<int>(connectivity[n]->get_number())));
                for (std::size_t j = 0; j < c; ++j) {
                    sums[p * c + j] += array.values[(first + n) * c + j];
                }
                ++counts[p];
            }
        }
        auto out = make_array(array.name, array.components, numPoints);
        for (std::size_t p = 0; p < pointNode.size(); ++p) {
            for (std::size_t j = 0; j < c; ++j) {
                // counts[p] is at least 1: a point exists only because an element of this piece
                // names its node.
                out->SetComponent(static_cast<vtkIdType>(p), static_cast<int>(j),
                                  sums[p * c + j] / counts[p]);
            }
        }
        grid->GetPointData()->AddArray(out);
    }
    for (const DataArray& array : arrays) {
        if (array.kind != ElementData) {
            continue;
        }
        auto out = make_array(array.name, output_components(array), numCells);
        for (vtkIdType j = 0; j < numCells; ++j) {
            // Cell j of the piece takes the row of its element in the mesh. If the piece holds
            // elements 2 and 5, cell 1 takes row 5.
            set_row(out, j, array, cellElement[static_cast<std::size_t>(j)]);
        }
        grid->GetCellData()->AddArray(out);
    }
    return grid;
}

// Collects the error messages VTK reports for one writer instead of printing them.
class VtkErrorLog {
public:
    // The callback keeps the address of m_text, so the log must stay where it is and outlive the
    // calls on source that can report errors.
    explicit VtkErrorLog(vtkObject* source) {
        m_callback->SetClientData(&m_text);
        // VTK takes a plain function pointer, so the lambda may not capture anything and gets the
        // text through clientData.
        m_callback->SetCallback([](vtkObject*, unsigned long, void* clientData, void* callData) {
            auto* text = static_cast<std::string*>(clientData);
            if (callData == nullptr) {
                return;
            }
            // For an ErrorEvent callData is the message as a C string. "ERROR: In x.cxx\nCannot
            // open\n\n" is kept as "Cannot open", and further messages are appended after a space.
            std::string message = static_cast<const char*>(callData);
            // VTK puts its own source position on the first line; keep what it says.
            const std::size_t lineEnd = message.find('\n');
            if (message.rfind("ERROR: In ", 0) == 0 && lineEnd != std::string::npos) {
                message.erase(0, lineEnd + 1);
            }
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                message.pop_back();
            }
            if (!text->empty()) {
                *text += " ";
            }
            *text += message;
        });
        source->AddObserver(vtkCommand::ErrorEvent, m_callback);
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    vtkNew<vtkCallbackCommand> m_callback;
};

// The parallel writer of VTK 9 lists in its summary only the pieces it wrote itself; here it writes
// piece 0 while pieces 1..n-1 were written before by serial writers, so the summary lists them all
// (piece 0 only when the writer managed to write it).
class SummaryWriter : public vtkXMLPUnstructuredGridWriter {
public:
    static SummaryWriter* New();
    vtkTypeMacro(SummaryWriter, vtkXMLPUnstructuredGridWriter);

protected:
    SummaryWriter() = default;
    ~SummaryWriter() override = default;

    // The base class runs first so that it cannot change the flags set here. The loop starts at 1
    // to leave the writer's own result for piece 0 alone; with a single piece it does nothing.
    void PrepareSummaryFile() override {
        vtkXMLPUnstructuredGridWriter::PrepareSummaryFile();
        for (int i = 1; i < this->NumberOfPieces; ++i) {
            this->PieceWrittenFlags[i] = static_cast<unsigned char>(0x1);
        }
    }

private:
    SummaryWriter(const SummaryWriter&) = delete;
    void operator=(const SummaryWriter&) = delete;
};
vtkStandardNewMacro(SummaryWriter);

// Creates (or empties) the file, so that a path that cannot be written fails before VTK is asked; a
// link at the path is replaced by the file first, so VTK then writes there and not to its target.
void check_creatable(int line, const std::string& path) {
    // The stream closes when the function returns, before VTK opens the path. An empty file
    // remains, so its existence later says nothing about VTK's success; the callers therefore also
    // test Write and GetErrorCode.
    std::ofstream probe;
    OrvikPlatform::open_output(probe, path, std::ios::out | std::ios::trunc);
    if (!probe) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + path,
                    .function = kFunction, .line = line);
    }
}

// The error_code overload does not throw: a path that cannot be examined counts as missing.
bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A file that does not exist is no error, and a failed removal is ignored, so this can also run
// while another failure is being reported.
void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The VTK text is added in parentheses only when there is some, so the message does not end in an
// empty pair.
[[noreturn]] void fail_write(int line, const std::string& what, const std::string& vtkText) {
    const std::string detail = vtkText.empty() ? "" : " (" + vtkText + ")";
    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Could not write file " + what + detail, .function = kFunction,
                .line = line);
}

} // namespace

// Returns the summary's name without outputPrefix, or an empty string when there are no elements.
// outputPrefix is put in front as it stands, so a directory has to bring its own separator.
std::string write_analysis_vtu_files(const AnalysisMeshView& mesh, const std::string& baseName,
                                     const std::vector<int>& dataKinds, const std::vector<int>& dataFormats,
                                     const std::vector<int>& numComponents,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& paths, const std::string& outputPrefix,
                                     int timeStep, int part) {
    std::string base = baseName;
    // A negative step or part is left out of the name. "run" with step 3 and part 0 gives
    // "run_t3_p0", while step -1 and part 0 give "run_p0".
    if (timeStep >= 0) {
        base += "_t" + std::to_string(timeStep);
    }
    if (part >= 0) {
        base += "_p" + std::to_string(part);
    }
    check_array_lists(dataKinds, dataFormats, numComponents, names, paths);
    // Comes after the list check, so lists of unequal length are refused even for an empty mesh.
    // No file is touched here, and an earlier summary stays.
    if (mesh.elements.empty()) {
        return "";
    }
    const unsigned int dimension = check_mesh(mesh);

    // The map sorts by domain, which fixes the piece numbers: domains 2, 5 and 9 become pieces 0,
    // 1 and 2. Within a domain the elements keep their list order.
    std::map<std::uint16_t, std::vector<const ElementTopology*>> domains;
    for (const ElementTopology* element : mesh.elements) {
        domains[element->get_domain()].push_back(element);
    }

    // Done before any output is removed or created, so a malformed data file leaves the results of
    // an earlier run as they were.
    const std::vector<DataArray> arrays =
        read_arrays(mesh, dataKinds, dataFormats, numComponents, names, paths);

    // Holds the grids of all domains at once; an element that cannot be turned into a cell thus
    // fails before the first file is written.
    std::vector<vtkSmartPointer<vtkUnstructuredGrid>> pieces;
    pieces.reserve(domains.size());
    for (const auto& [domain, elements] : domains) {
        pieces.push_back(build_piece(elements, domain, dimension, arrays));
    }

    // The summary of an earlier run would name pieces that this run replaces.
    const std::string summaryPath = outputPrefix + base + ".pvtu";
    remove_file(summaryPath);

    // Piece 0 is left to SummaryWriter. The names must follow the pattern the parallel writer puts
    // into the summary, which is the summary's base name, an underscore and the piece index.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string piecePath = outputPrefix + base + "_" + std::to_string(i) + ".vtu";
        check_creatable(__LINE__, piecePath);
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        const VtkErrorLog log(writer);
        writer->SetInputData(pieces[i]);
        writer->SetFileName(piecePath.c_str());
        if (writer->Write() == 0 || writer->GetErrorCode() != vtkErrorCode::NoError ||
            !file_exists(piecePath)) {
            fail_write(__LINE__, piecePath, log.text());
        }
    }

    const std::string firstPiecePath = outputPrefix + base + "_0.vtu";
    check_creatable(__LINE__, firstPiecePath);
    check_creatable(__LINE__, summaryPath);
    vtkNew<SummaryWriter> writer;
    const VtkErrorLog log(writer);
    writer->SetFileName(summaryPath.c_str());
    // The writer's piece range stays at its default of 0 to 0, so it writes piece 0 alone while
    // the summary covers the full count.
    writer->SetNumberOfPieces(static_cast<int>(pieces.size()));
    writer->SetInputData(pieces.front());
    if (writer->Write() == 0 || writer->GetErrorCode() != vtkErrorCode::NoError ||
        !file_exists(summaryPath) || !file_exists(firstPiecePath)) {
        // A summary that failed half way must not remain, as it could name pieces that are
        // incomplete. The pieces themselves are left in place.
        remove_file(summaryPath);
        fail_write(__LINE__, summaryPath + " with its piece " + firstPiecePath, log.text());
    }
    return base + ".pvtu";
}

} // namespace OrvikMesh::detail
