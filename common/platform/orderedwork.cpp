// Work done side by side, committed and taken in queue order (see orderedwork.h).
#include "common/platform/orderedwork.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include "common/platform/parallel.h"

namespace OrvikPlatform {

// What is printed on std::cout, std::cerr and std::clog while held work runs: pieces of text, each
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

struct OrderedWork::Item {
    std::function<void(std::ostream&)> compute;
    std::function<void(std::ostream&)> commit; // empty: nothing to commit
    std::ostringstream printed;
    std::exception_ptr failure;
    bool computed = false; // the compute is over (or skipped)
    bool done = false;     // the commit is over (or skipped): the item can be taken
    bool withheld = false; // skipped: nothing of it ran to the end, nothing is taken
};

OrderedWork::OrderedWork(std::size_t threads, Streams streams)
    : m_threadLimit(std::min(threads, thread_budget() - 1)) {
    if (streams == Streams::held) {
        // What the streams hold already stays in their own buffers, ahead of what is held back.
        m_held = std::make_unique<HeldOutput>();
    }
}

OrderedWork::~OrderedWork() {
    try {
        stop();
    } catch (...) {
    }
}

void OrderedWork::stop() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_threads.empty()) {
            while (run_next_step(lock)) {
            }
        }
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    if (m_held) {
        m_held->restore();
        m_held->replay();
        m_held.reset();
    }
}

void OrderedWork::hold_commits(std::function<bool()> open) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_open = std::move(open);
}

void OrderedWork::push(std::function<void(std::ostream&)> compute,
                       std::function<void(std::ostream&)> commit) {
    auto item = std::make_unique<Item>();
    item->compute = std::move(compute);
    item->commit = std::move(commit);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(item));
        ++m_end;
    }
    m_changed.notify_all();
    if (!m_threadsFailed && m_threads.size() < m_threadLimit) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The threads that did start take every item; with none, take_next runs them.
            m_threadsFailed = true;
        }
    }
}

// Runs step(item.printed) with the lock released, keeping its failure in the item.
void OrderedWork::run_step(std::unique_lock<std::mutex>& lock, const std::function<void(std::ostream&)>& step,
                           Item& item) {
    lock.unlock();
    try {
        step(item.printed);
    } catch (...) {
        item.failure = std::current_exception();
    }
    lock.lock();
}

// Makes the item at `index` the first failed one when it failed before any earlier item did.
void OrderedWork::note_failure(std::size_t index, const Item& item) {
    if (item.failure != nullptr && index < m_failedAt) {
        m_failedAt = index;
    }
}

// Runs one step, the lock held on entry and on return (released while the step runs): the next commit
// when its item is computed and no commit runs, else the next compute. False when there is none.
bool OrderedWork::run_next_step(std::unique_lock<std::mutex>& lock) {
    if (!m_stopping && !m_committing && m_nextCommit < m_end && item(m_nextCommit).computed) {
        const std::size_t index = m_nextCommit;
        Item& next = item(index);
        m_committing = true;
        if (index > m_failedAt || m_withheld) {
            next.withheld = true;
        } else if (next.failure == nullptr && next.commit) {
            if (m_open && !m_opened) {
                m_opened = true;
                lock.unlock();
                bool opened = false;
                try {
                    opened = m_open();
                } catch (...) {
                }
                lock.lock();
                m_withheld = !opened;
            }
            if (m_withheld) {
                next.withheld = true;
            } else {
                run_step(lock, next.commit, next);
            }
        }
        note_failure(index, next);
        next.done = true;
        ++m_nextCommit;
        m_committing = false;
        m_changed.notify_all();
        return true;
    }
    if (m_nextCompute < m_end) {
        const std::size_t index = m_nextCompute++;
        Item& next = item(index);
        if (index > m_failedAt) {
            next.withheld = true;
        } else {
            run_step(lock, next.compute, next);
            note_failure(index, next);
        }
        next.computed = true;
        m_changed.notify_all();
        return true;
    }
    return false;
}

void OrderedWork::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!run_next_step(lock)) {
            if (m_stopping) {
                return;
            }
            m_changed.wait(lock);
        }
    }
}

bool OrderedWork::take_next(std::ostream& out) {
    std::unique_ptr<Item> taken;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.empty()) {
            throw std::logic_error("No queued work is left to take.");
        }
        if (m_threads.empty()) {
            // No worker: this thread runs the steps up to the oldest item's commit.
            while (!m_items.front()->done && run_next_step(lock)) {
            }
        }
        m_changed.wait(lock, [this] { return m_items.front()->done; });
        taken = std::move(m_items.front());
        m_items.pop_front();
        ++m_first;
    }
    if (taken->withheld) {
        return false;
    }
    const std::string text = taken->printed.str();
    if (!text.empty()) {
        out << text << std::flush;
    }
    if (taken->failure) {
        std::rethrow_exception(taken->failure);
    }
    return true;
}

void OrderedWork::finish() {
    if (m_finished) {
        throw std::logic_error("The ordered work has already been finished.");
    }
    m_finished = true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_threads.empty()) {
            while (run_next_step(lock)) {
            }
        }
        m_changed.wait(lock, [this] { return m_items.empty() || m_items.back()->done; });
    }
    stop();
    while (!m_items.empty()) {
        take_next(std::cout);
    }
}

} // namespace OrvikPlatform
