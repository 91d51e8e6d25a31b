// The tow files of the textile tow stage (see meshcreationtextile/towwrites.h).
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"

namespace OrvikMesh::detail {

namespace {

// The file and lines the table's failures name (they began in the run's file).
constexpr const char* kRunFile = "source/algorithms/meshcreationtextile_run";
constexpr int kTableCreateLine = 94;
constexpr int kTableWriteLine = 188;

} // namespace

void TowWriteGate::open() {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        OrvikPlatform::open_output(m_table, "TowAreas.txt", std::ios::out | std::ios::trunc);
        if (!m_table) {
            try {
                ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file TowAreas.txt", .file = kRunFile,
                            .line = kTableCreateLine);
            } catch (...) {
                m_tableFailure = std::current_exception();
            }
        }
        m_state = State::opened;
    }
    m_changed.notify_all();
}

void TowWriteGate::close() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        m_state = State::closed;
    }
    m_changed.notify_all();
}

bool TowWriteGate::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::waiting; });
    if (m_tableFailure) {
        std::rethrow_exception(m_tableFailure);
    }
    return m_state == State::opened;
}

bool TowWriteGate::closed() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::closed;
}

void TowWriteGate::close_table() {
    m_table.close();
    if (!m_table) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file TowAreas.txt", .file = kRunFile,
                    .line = kTableWriteLine);
    }
}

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

struct TowFileQueue::Impl {
    struct Turn {
        FMMesh* mesh = nullptr;
        std::string baseName;
        TextileMeshParameters params;
        std::function<void()> finish; // empty: the mesh is finished when pushed
        std::string tableBlock;
        const bool* volumeFailed = nullptr;
        bool withheld = false; // the gate was closed or its table failed: nothing written
        std::ostringstream printed;
        std::exception_ptr failure;
        bool finished = false; // the finishing step is over (or skipped)
        bool done = false;
    };

    // Guards every member below but the threads; a turn's mesh, name, flags and finishing step are
    // only used by the threads, its results written by them before `finished` and `done`.
    TowWriteGate* gate = nullptr;
    bool gatePassed = false; // the writer's thread only
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Turn>> turns; // pushed and not taken, oldest first
    std::size_t nextFinish = 0;              // the first turn in `turns` whose step has not begun
    std::size_t nextWrite = 0;               // the first turn in `turns` whose writes have not begun
    bool stopping = false;
    bool finishingStopped = false; // a turn's step or writes failed: no later step is begun
    bool writesStopped = false;    // a turn's step or writes failed: no later tow's files are written
    std::thread finisher;          // the finishing steps, in turn order
    std::thread writer;            // the writes, in turn order, each once its turn's step is over

    void finish_turns() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || nextFinish < turns.size(); });
            if (stopping) {
                return;
            }
            Turn& turn = *turns[nextFinish++];
            if (!finishingStopped && turn.finish) {
                lock.unlock();
                try {
                    turn.finish();
                } catch (...) {
                    turn.failure = std::current_exception();
                }
                lock.lock();
                if (turn.failure != nullptr) {
                    finishingStopped = true;
                }
            }
            turn.finished = true;
            changed.notify_all();
        }
    }

    void write_turns() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] {
                return stopping || (nextWrite < turns.size() && turns[nextWrite]->finished);
            });
            if (stopping) {
                return;
            }
            Turn& turn = *turns[nextWrite++];
            if (!writesStopped && !gatePassed && gate != nullptr) {
                lock.unlock();
                bool opened = false;
                try {
                    opened = gate->wait();
                } catch (...) {
                }
                lock.lock();
                gatePassed = true;
                if (!opened) {
                    writesStopped = true;
                    finishingStopped = true;
                    turn.withheld = true;
                }
            }
            if (writesStopped && gate != nullptr) {
                turn.withheld = true;
            }
            if (!writesStopped) {
                lock.unlock();
                try {
                    const bool volumeMade = turn.volumeFailed == nullptr || !*turn.volumeFailed;
                    if (gate != nullptr && volumeMade && !turn.tableBlock.empty()) {
                        gate->table() << turn.tableBlock;
                        gate->table().flush();
                    }
                    if (turn.failure == nullptr) {
                        write_tow_files(*turn.mesh, turn.baseName, turn.params, turn.printed);
                    }
                } catch (...) {
                    turn.failure = std::current_exception();
                }
                lock.lock();
            }
            if (turn.failure != nullptr) {
                writesStopped = true;
                finishingStopped = true;
            }
            turn.done = true;
            changed.notify_all();
        }
    }
};

TowFileQueue::TowFileQueue(TowWriteGate* gate) : m_impl(std::make_unique<Impl>()) {
    m_impl->gate = gate;
}

TowFileQueue::~TowFileQueue() {
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    if (m_impl->finisher.joinable()) {
        m_impl->finisher.join();
    }
    if (m_impl->writer.joinable()) {
        m_impl->writer.join();
    }
}

void TowFileQueue::push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params) {
    push(towMesh, std::move(baseName), params, {});
}

void TowFileQueue::push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params,
                        std::function<void()> finish, std::string tableBlock, const bool* volumeFailed) {
    auto turn = std::make_unique<Impl::Turn>();
    turn->mesh = &towMesh;
    turn->baseName = std::move(baseName);
    turn->params = params;
    turn->finish = std::move(finish);
    turn->tableBlock = std::move(tableBlock);
    turn->volumeFailed = volumeFailed;
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->turns.push_back(std::move(turn));
    }
    m_impl->changed.notify_all();
    if (!m_impl->finisher.joinable()) {
        m_impl->finisher = std::thread([impl = m_impl.get()] { impl->finish_turns(); });
        m_impl->writer = std::thread([impl = m_impl.get()] { impl->write_turns(); });
    }
}

bool TowFileQueue::take_next(std::ostream& progress) {
    std::unique_ptr<Impl::Turn> turn;
    {
        std::unique_lock<std::mutex> lock(m_impl->mutex);
        if (m_impl->turns.empty()) {
            ORVIK_THROW(ERR_GENERAL, "No tow's files are queued.");
        }
        m_impl->changed.wait(lock, [this] { return m_impl->turns.front()->done; });
        turn = std::move(m_impl->turns.front());
        m_impl->turns.pop_front();
        --m_impl->nextFinish;
        --m_impl->nextWrite;
    }
    if (turn->withheld) {
        return false;
    }
    progress << turn->printed.str() << std::flush;
    if (turn->failure) {
        std::rethrow_exception(turn->failure);
    }
    return true;
}

} // namespace OrvikMesh::detail
