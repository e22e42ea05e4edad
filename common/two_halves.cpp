#include "two_halves.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The second thread: waits for a task, runs it, says so, until the end.
class SecondThread {
public:
    ~SecondThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // False when there is no second thread; `task` has not run then.
    bool start(const std::function<void()>& task) {
        if (!started_) {
            started_ = true;
            try {
                thread_ = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        if (!thread_.joinable()) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
        }
        changed_.notify_all();
        return true;
    }

    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return task_ == nullptr; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || task_ != nullptr; });
            if (stopping_) return;
            lock.unlock();
            (*task_)();
            lock.lock();
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* task_ = nullptr;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
};

SecondThread& second_thread() {
    static SecondThread thread;
    return thread;
}

}  // namespace

void run_halves(const std::function<void()>& first, const std::function<void()>& second) {
    if (!second_thread().start(first)) {
        first();
        second();
        return;
    }
    second();
    second_thread().wait();
}

void run_beside(const std::function<void()>& beside, const std::function<void()>& main) {
    const bool started = second_thread().start(beside);
    main();
    if (started) second_thread().wait();
}
