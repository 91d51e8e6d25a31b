// Internals of the legacy VTK writer (meshio_vtk.h), namespace OrvikMesh::detail: its text pieces, the number
// formatting, the block that gathers the text before it goes to the stream, and the pointer set that
// checks elements' nodes. Used by meshio_vtk.cpp (and its tests); callers use write_VTK_mesh_file.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/platform/parallel.h"
#include "source/topology/geomtypes.h"

namespace OrvikMesh {
class NodeTopology;
} // namespace OrvikMesh

namespace OrvikMesh::detail {

// printf "%.6g" of value (the stream's default formatting of a double in the classic locale) at out,
// which has room for 32 characters; returns the end of the text. Normal values are scaled to six
// digits with one rounding and written directly; zero, values outside 1e-15..1e22, NaN, infinities and
// values within a millionth of a digit of a rounding tie go through std::to_chars, which rounds exactly.
inline char* format_VTK_real(double value, char* out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(value);
    if (a >= 1e-15 && a < 1e22) {
        // Decimal exponent e of the leading digit: estimated from the binary exponent, then corrected
        // until the value scaled by 10^(5 - e) has six digits before the point.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &a, sizeof bits);
        const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
        int e = (binaryExponent * 1233) >> 12;
        double y = 0.0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int k = 5 - e;
            if (k > 22 || k < -22) {
                y = 0.0;
                break;
            }
            y = k >= 0 ? a * kPow10[k] : a / kPow10[-k]; // one rounding: error below 1.2e-10
            if (y < 1e5) {
                --e;
            } else if (y >= 1e6) {
                ++e;
            } else {
                break;
            }
        }
        const double whole = std::floor(y);
        const double fraction = y - whole;
        if (y >= 1e5 && y < 1e6 && std::fabs(fraction - 0.5) > 1e-6) {
            auto m = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
            if (m == 1000000u) {
                m = 100000u;
                ++e;
            }
            char digits[6];
            for (int i = 5; i >= 0; --i) {
                digits[i] = static_cast<char>('0' + m % 10);
                m /= 10;
            }
            int last = 5; // the last digit that is not a trailing zero
            while (last > 0 && digits[last] == '0') {
                --last;
            }
            char* p = out;
            if (value < 0) {
                *p++ = '-';
            }
            if (e >= -4 && e < 6) {
                if (e >= 0) {
                    for (int i = 0; i <= e; ++i) {
                        *p++ = digits[i];
                    }
                    if (last > e) {
                        *p++ = '.';
                        for (int i = e + 1; i <= last; ++i) {
                            *p++ = digits[i];
                        }
                    }
                } else {
                    *p++ = '0';
                    *p++ = '.';
                    for (int i = 0; i < -e - 1; ++i) {
                        *p++ = '0';
                    }
                    for (int i = 0; i <= last; ++i) {
                        *p++ = digits[i];
                    }
                }
            } else {
                *p++ = digits[0];
                if (last > 0) {
                    *p++ = '.';
                    for (int i = 1; i <= last; ++i) {
                        *p++ = digits[i];
                    }
                }
                *p++ = 'e';
                *p++ = e < 0 ? '-' : '+';
                const int x = e < 0 ? -e : e; // at most 22 here: two digits
                *p++ = static_cast<char>('0' + x / 10);
                *p++ = static_cast<char>('0' + x % 10);
            }
            return p;
        }
    }
    return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
}

// Text gathered in a fixed block and written to a stream in large pieces. Numbers come out as the
// stream's default formatting in the classic locale writes them: doubles as printf "%.6g"
// (format_VTK_real), integers in plain decimal.
class VTKTextBlock {
public:
    explicit VTKTextBlock(std::ostream& stream) : out(stream) {}
    VTKTextBlock(const VTKTextBlock&) = delete;
    VTKTextBlock& operator=(const VTKTextBlock&) = delete;

    VTKTextBlock& put(char c) {
        room(1);
        block[used++] = c;
        return *this;
    }
    VTKTextBlock& put(std::string_view text) {
        if (text.size() > kSize - used) {
            flush();
            if (text.size() > kSize) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                return *this;
            }
        }
        std::memcpy(block + used, text.data(), text.size());
        used += text.size();
        return *this;
    }
    VTKTextBlock& put_real(double value) {
        room(kNumberRoom);
        used = static_cast<std::size_t>(format_VTK_real(value, block + used) - block);
        return *this;
    }
    template <class T>
    requires std::is_integral_v<T> VTKTextBlock& put_integer(T value) {
        room(kNumberRoom);
        used = static_cast<std::size_t>(std::to_chars(block + used, block + kSize, value).ptr - block);
        return *this;
    }
    void flush() {
        if (used > 0) {
            out.write(block, static_cast<std::streamsize>(used));
            used = 0;
        }
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    static constexpr std::size_t kNumberRoom = 32; // longer than any "%.6g" text or 64-bit integer

    void room(std::size_t n) {
        if (kSize - used < n) {
            flush();
        }
    }

    std::ostream& out;
    std::size_t used = 0;
    char block[kSize];
};

// A stream buffer that appends what is written to a string (the text of one chunk of items).
class VTKStringBuffer : public std::streambuf {
public:
    explicit VTKStringBuffer(std::string& text) : m_text(text) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            m_text.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        m_text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string& m_text;
};

// Puts the text of items 0, 1, ..., count - 1 (put(i, block, state) each, in that order; `state` is a
// State made for each run of consecutive items, e.g. a cache of type tables) into `text`. A section large
// enough to cut into parts (OrvikPlatform::parts_for) is formatted side by side in chunks of
// OrvikPlatform::min_part_items() items: in rounds of OrvikPlatform::held_parts() consecutive chunks,
// each chunk into a string of its own, written in order once the round is done (so at most that many
// chunks of text are held at once). The text is the same either way; a failure of put is rethrown, the
// first in item order, after the round's chunks before it are written.
template <class State, class Put>
void put_VTK_items(VTKTextBlock& text, std::size_t count, const Put& put) {
    if (OrvikPlatform::parts_for(count) == 1) {
        State state;
        for (std::size_t i = 0; i < count; ++i) {
            put(i, text, state);
        }
        return;
    }
    const std::size_t chunkItems = OrvikPlatform::min_part_items();
    const std::size_t round = std::min(OrvikPlatform::held_parts(), (count + chunkItems - 1) / chunkItems);
    std::vector<std::string> chunks(round);
    std::vector<std::exception_ptr> failures(round);
    for (std::size_t begin = 0; begin < count; begin += round * chunkItems) {
        const std::size_t used = std::min(round, (count - begin + chunkItems - 1) / chunkItems);
        OrvikPlatform::parallel_for(used, [&](std::size_t chunk) {
            const std::size_t first = begin + chunk * chunkItems;
            try {
                chunks[chunk].clear();
                VTKStringBuffer buffer(chunks[chunk]);
                std::ostream stream(&buffer);
                VTKTextBlock block(stream);
                State state;
                for (std::size_t i = first; i < std::min(count, first + chunkItems); ++i) {
                    put(i, block, state);
                }
                block.flush();
            } catch (...) {
                failures[chunk] = std::current_exception();
            }
        });
        for (std::size_t chunk = 0; chunk < used; ++chunk) {
            if (failures[chunk]) {
                std::rethrow_exception(failures[chunk]);
            }
            text.put(std::string_view(chunks[chunk]));
        }
    }
}

// The text write_VTK_mesh_file writes of a mesh it has checked and renumbered, to `out` (sections
// formatted side by side as put_VTK_items). Instantiated for StandardMesh and FMMesh.
template <class MeshT>
void write_VTK_mesh_text(MeshT& mesh, std::ostream& out, bool writePartitions, bool writeOrientations);

// Writes to `path` the file write_VTK_mesh_file(joined, path, false, false) writes of the mesh `joined`
// that appending the meshes in order to an empty mesh makes (append_mesh), without making it. Returns
// false, touching no file, when a mesh's nodes are not numbered 0, 1, 2, ... in list order or a mesh
// fails write_VTK_mesh_file's checks (the joined mesh then has to be made and written). Throws
// write_VTK_mesh_file's refusals of the file. Nothing is renumbered. Instantiated for StandardMesh and
// FMMesh.
template <class MeshT>
bool write_VTK_joined_meshes_file(const std::vector<const MeshT*>& meshes, const std::string& path);

// Writes to `path` the file write_VTK_mesh_file(mesh, path, false, false) writes of the mesh whose nodes
// are copies of `points`, in that order, and whose elements, all of domain 0, are the cells: cell i of type
// types[i] on the points at cellPoints[cellStarts[i]] up to cellPoints[cellStarts[i + 1]] (positions in
// `points`), in the type's node order; without making that mesh. Returns false, touching no file, where
// making or checking that mesh could refuse (a cell of the polygon type or whose node count is not its
// type's, a point of no or more than three coordinates, a position outside the points, lists that do not
// fit together): the mesh then has to be made and written. Throws write_VTK_mesh_file's refusals of the
// file.
bool write_VTK_cells_file(const std::vector<const NodeTopology*>& points, const std::vector<GeomType>& types,
                          const std::vector<std::uint32_t>& cellStarts,
                          const std::vector<std::uint32_t>& cellPoints, const std::string& path);

// A set of at most `expected` pointers in one flat table (open addressing); the pointers are never
// followed.
class VTKPointerSet {
public:
    explicit VTKPointerSet(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected) {
            size *= 2;
        }
        slots.assign(size, nullptr);
        mask = size - 1;
    }
    void insert(const void* p) {
        for (std::size_t i = slot_of(p);; i = (i + 1) & mask) {
            if (slots[i] == p) {
                return;
            }
            if (slots[i] == nullptr) {
                slots[i] = p;
                return;
            }
        }
    }
    bool contains(const void* p) const {
        if (p == nullptr) {
            return false;
        }
        for (std::size_t i = slot_of(p);; i = (i + 1) & mask) {
            if (slots[i] == p) {
                return true;
            }
            if (slots[i] == nullptr) {
                return false;
            }
        }
    }

private:
    std::size_t slot_of(const void* p) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    }

    std::vector<const void*> slots;
    std::size_t mask = 0;
};

} // namespace OrvikMesh::detail
