// Steps of the textile run on a thread beside the caller (see meshcreationtextile/sidework.h).

#include "source/algorithms/meshcreationtextile/sidework.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation_quadratic.h"
#include "source/misc/stagetimer.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <utility>

namespace OrvikMesh::detail {

// What is printed on std::cout, std::cerr and std::clog while the side work runs: pieces of text, each
// with its stream and whether the stream was flushed after it. Installed as the three streams' buffers;
// the streams get their own back on restore().
class HeldOutput {
public:
    HeldOutput() : m_out(*this, 0), m_err(*this, 1), m_log(*this, 2) {
        m_saved[0] = std::cout.rdbuf(&m_out);
        m_saved[1] = std::cerr.rdbuf(&m_err);
        m_saved[2] = std::clog.rdbuf(&m_log);
    }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;
    ~HeldOutput() { restore(); }

    // Gives the streams their buffers back (once).
    void restore() {
        if (m_installed) {
            std::cout.rdbuf(m_saved[0]);
            std::cerr.rdbuf(m_saved[1]);
            std::clog.rdbuf(m_saved[2]);
            m_installed = false;
        }
    }

    // Prints the pieces on the restored streams, in order.
    void replay() {
        for (const Piece& piece : m_pieces) {
            std::ostream& stream = stream_of(piece.stream);
            stream.write(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
            // A stream with unitbuf (std::cerr) has flushed itself after the write.
            if (piece.flushed && (stream.flags() & std::ios_base::unitbuf) == 0) {
                stream.flush();
            }
        }
        m_pieces.clear();
    }

private:
    struct Piece {
        int stream = 0;
        std::string text;
        bool flushed = false;
    };

    class Buffer : public std::streambuf {
    public:
        Buffer(HeldOutput& owner, int stream) : m_owner(owner), m_stream(stream) {}

    protected:
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                const char ch = traits_type::to_char_type(c);
                m_owner.append(m_stream, &ch, 1);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* data, std::streamsize size) override {
            m_owner.append(m_stream, data, static_cast<std::size_t>(size));
            return size;
        }
        int sync() override {
            m_owner.flushed(m_stream);
            return 0;
        }

    private:
        HeldOutput& m_owner;
        int m_stream;
    };

    static std::ostream& stream_of(int stream) {
        return stream == 0 ? std::cout : stream == 1 ? std::cerr : std::clog;
    }

    void append(int stream, const char* data, std::size_t size) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pieces.empty() || m_pieces.back().stream != stream || m_pieces.back().flushed) {
            m_pieces.push_back(Piece{stream, std::string(), false});
        }
        m_pieces.back().text.append(data, size);
    }

    void flushed(int stream) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pieces.empty() && m_pieces.back().stream == stream && m_pieces.back().flushed) {
            return; // nothing printed since that stream's last flush
        }
        if (m_pieces.empty() || m_pieces.back().stream != stream || m_pieces.back().flushed) {
            m_pieces.push_back(Piece{stream, std::string(), false});
        }
        m_pieces.back().flushed = true;
    }

    Buffer m_out;
    Buffer m_err;
    Buffer m_log;
    std::streambuf* m_saved[3] = {nullptr, nullptr, nullptr};
    bool m_installed = true;
    std::mutex m_mutex;
    std::vector<Piece> m_pieces;
};

SideWork::SideWork(std::vector<std::function<void()>> steps) : m_steps(std::move(steps)) {
    // What the streams hold already stays in their own buffers, ahead of what is held back.
    m_output = std::make_unique<HeldOutput>();
    try {
        m_thread = std::thread([this] {
            try {
                for (const std::function<void()>& step : m_steps) {
                    step();
                }
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    } catch (...) {
        m_output.reset();
        throw;
    }
}

SideWork::~SideWork() {
    if (!m_finished) {
        try {
            stop();
        } catch (...) {
        }
    }
}

void SideWork::stop() {
    m_finished = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_output) {
        m_output->restore();
        m_output->replay();
        m_output.reset();
    }
}

void SideWork::finish() {
    if (m_finished) {
        ORVIK_THROW(ERR_GENERAL, "The side work has already been finished.");
    }
    stop();
    if (m_failure) {
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
}

void write_linear_and_make_quadratic(FMMesh& mesh, const std::string& baseName, bool writeBoundary) {
    std::vector<std::function<void()>> linearOutputs;
    if (writeBoundary) {
        linearOutputs.emplace_back([&mesh, &baseName] {
            StandardMesh boundaryMesh;
            create_external_face_mesh(boundaryMesh, mesh);
            write_VTK_mesh_file(boundaryMesh, baseName + "_Boundary", false, false);
        });
    }
    linearOutputs.emplace_back([&mesh, &baseName] {
        std::cout << "Finished making linear textile mesh." << std::endl;
        write_textile_trel_files(mesh, baseName + "_Linear");
    });
    mark_stage("quadratic plan");
    // The plan keys the edges by the node numbers, which the linear set's writing renumbers: done
    // here first, that renumbering changes no number while the plan reads them (the merge of
    // duplicate nodes left gaps in the numbers).
    mesh.renumber();
    QuadraticPlan<NodeTopology, FMElementTopology> plan;
    std::exception_ptr planFailure;
    {
        SideWork linearWrites(std::move(linearOutputs));
        try {
            plan = plan_mesh_quadratic(mesh);
        } catch (...) {
            planFailure = std::current_exception();
        }
        mark_stage("linear writes wait");
        linearWrites.finish();
    }
    if (planFailure) {
        std::rethrow_exception(planFailure);
    }
    mark_stage("quadratic conversion");
    apply_mesh_quadratic(mesh, std::move(plan));
}

} // namespace OrvikMesh::detail
