#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The server's drawing work (pages, finds, exports) runs on a few threads of its own, in
// the order asked: the work at once is bounded, and so is what each drawing thread keeps
// (Qt keeps its font caches per thread).
class WorkQueue
{
public:
    WorkQueue(int threads, int maxWaiting);
    ~WorkQueue();
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    enum Result { Done, Full, TimedOut };
    // Runs work on a queue thread and waits for it. Full: too much is waiting already;
    // TimedOut: it did not start within patience (and never will).
    Result run(const std::function<void()> &work, std::chrono::milliseconds patience);

private:
    struct Job;
    void loop();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_maxWaiting;
    bool m_stop = false;
};
