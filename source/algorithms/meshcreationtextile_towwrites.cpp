// The tow files of the textile tow stage (see meshcreationtextile_towwrites.h).
#include "source/algorithms/meshcreationtextile_towwrites.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"

namespace OrvikMesh::detail {

// Each progress line goes out before its write, so when a write throws, the last line printed
// names the step that failed and the closing blank line is missing. The work loop below passes the
// turn's own buffer as the stream, which keeps this text apart from the caller's output until the
// turn is taken.
void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress) {
    if (params.writeVolumeVTK) {
        progress << "  Writing tow mesh to a VTK file." << std::endl;
        write_VTK_mesh_file(towMesh, baseName + ".vtk", true, true);
    }
    if (params.writeTowTRELFiles) {
        progress << "  Writing tow mesh to a TREL file." << std::endl;
        write_textile_trel_files(towMesh, baseName);
    }
    // The suffix keeps the two sets apart: with both flags set, a base name Tow0 gives Tow0 and
    // Tow0_Quadratic, while the quadratic set alone takes the plain name Tow0.
    if (params.writeQuadraticTowTRELFiles) {
        progress << "  Writing tow mesh to a TREL file." << std::endl;
        FMMesh quadraticMesh;
        quadraticMesh.append_mesh(towMesh);
        make_mesh_quadratic(quadraticMesh);
        write_textile_trel_files(quadraticMesh,
                                 params.writeTowTRELFiles ? baseName + "_Quadratic" : baseName);
    }
    progress << std::endl;
}

// One worker handles the turns in push order. Those before index `next` are begun or done, the
// rest wait. With three turns pushed and the second being written, `next` is 2; taking the first
// lowers it to 1, which still points at the third.
struct TowFileQueue::Impl {
    struct Turn {
        FMMesh* mesh = nullptr;
        std::string baseName;
        TextileMeshParameters params;
        std::function<void()> finish; // empty: the mesh is finished when pushed
        std::ostringstream printed;
        std::exception_ptr failure;
        bool done = false;
    };

    // Guards every member below but the thread; a turn's mesh, name, flags and finishing step are only
    // used by the worker, its results written by it before `done`.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Turn>> turns; // pushed and not taken, oldest first
    std::size_t next = 0;                    // the first turn in `turns` the worker has not begun
    bool stopping = false;
    // Set by the first turn that throws and never cleared, since later turns skip the block that
    // assigns it.
    bool failed = false;
    std::thread worker;

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // `stopping` is looked at before the next turn, so destroying the queue drops turns
            // not yet begun, while one in progress runs to its end.
            changed.wait(lock, [this] { return stopping || next < turns.size(); });
            if (stopping) {
                return;
            }
            Turn& turn = *turns[next++];
            // After a failure, later turns are only marked done. Taking one prints nothing and
            // throws nothing, so the caller must stop at the first exception.
            if (!failed) {
                // The lock is released for the slow work so that push and take_next can go on
                // meanwhile.
                lock.unlock();
                try {
                    if (turn.finish) {
                        turn.finish();
                    }
                    write_tow_files(*turn.mesh, turn.baseName, turn.params, turn.printed);
                } catch (...) {
                    // An exception leaving the thread's function would end the program, so it is
                    // kept for take_next to rethrow.
                    turn.failure = std::current_exception();
                }
                lock.lock();
                failed = turn.failure != nullptr;
            }
            turn.done = true;
            changed.notify_all();
        }
    }
};

TowFileQueue::TowFileQueue() : m_impl(std::make_unique<Impl>()) {}

TowFileQueue::~TowFileQueue() {
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    if (m_impl->worker.joinable()) {
        m_impl->worker.join();
    }
}

void TowFileQueue::push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params) {
    push(towMesh, std::move(baseName), params, {});
}

void TowFileQueue::push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params,
                        std::function<void()> finish) {
    auto turn = std::make_unique<Impl::Turn>();
    // Only the address is kept, so the mesh must neither move nor be destroyed until its turn is
    // taken or the queue is gone. The parameters are copied.
    turn->mesh = &towMesh;
    turn->baseName = std::move(baseName);
    turn->params = params;
    turn->finish = std::move(finish);
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->turns.push_back(std::move(turn));
    }
    m_impl->changed.notify_all();
    if (!m_impl->worker.joinable()) {
        m_impl->worker = std::thread([impl = m_impl.get()] { impl->work(); });
    }
}

void TowFileQueue::take_next(std::ostream& progress) {
    std::unique_ptr<Impl::Turn> turn;
    {
        std::unique_lock<std::mutex> lock(m_impl->mutex);
        if (m_impl->turns.empty()) {
            ORVIK_THROW(ERR_GENERAL, "No tow's files are queued.");
        }
        m_impl->changed.wait(lock, [this] { return m_impl->turns.front()->done; });
        turn = std::move(m_impl->turns.front());
        m_impl->turns.pop_front();
        // The removed turn was done and so already counted in `next`, which therefore cannot drop
        // below zero here.
        --m_impl->next;
    }
    // The text printed up to a failure is passed on before the exception.
    progress << turn->printed.str() << std::flush;
    if (turn->failure) {
        std::rethrow_exception(turn->failure);
    }
}

} // namespace OrvikMesh::detail
