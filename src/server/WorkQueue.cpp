/*
 * Runs callers' work on a fixed set of threads in the order it was asked for, with the caller
 * blocked until it ends. run queues a Job that points at the caller's function and waits on that
 * job's condition variable, under the one mutex, while a loop thread moves it from Queued to
 * Running to Finished and hands back any exception. A job not started within patience is marked
 * Abandoned and dropped when a thread reaches it. The destructor raises m_stop and joins every
 * thread.
 */
#include "server/WorkQueue.h"

struct WorkQueue::Job {
    // Not owned: run waits until the job is Finished, and an Abandoned job is never called, so the
    // function is never called after run returns.
    const std::function<void()> *work;
    enum State { Queued, Running, Finished, Abandoned } state = Queued;
    std::exception_ptr error;
    std::condition_variable changed;
};

WorkQueue::WorkQueue(int threads, int maxWaiting) : m_maxWaiting(maxWaiting)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { loop(); });
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

WorkQueue::Result WorkQueue::run(const std::function<void()> &work, std::chrono::milliseconds patience)
{
    auto job = std::make_shared<Job>();
    job->work = &work;
    std::unique_lock lock(m_mutex);
    // Abandoned jobs still sit in m_jobs and count toward this limit until a thread pops them.
    if (int(m_jobs.size()) >= m_maxWaiting)
        return Full;
    m_jobs.push_back(job);
    m_wake.notify_one();
    // The state is read under the same mutex the threads take jobs with, so once this times out no
    // thread can start the job.
    if (!job->changed.wait_for(lock, patience, [&] { return job->state != Job::Queued; })) {
        job->state = Job::Abandoned; // the thread that takes it skips it
        return TimedOut;
    }
    // Once started it runs to its end (drawing holds to its own limits): wait for it.
    job->changed.wait(lock, [&] { return job->state == Job::Finished; });
    if (job->error)
        std::rethrow_exception(job->error);
    return Done;
}

void WorkQueue::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        std::shared_ptr<Job> job = m_jobs.front();
        m_jobs.pop_front();
        if (job->state == Job::Abandoned)
            continue;
        job->state = Job::Running;
        job->changed.notify_all();
        // Unlocked while the work runs, so other callers can queue and other threads can take
        // jobs.
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job->work)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        job->error = error;
        job->state = Job::Finished;
        job->changed.notify_all();
    }
}
